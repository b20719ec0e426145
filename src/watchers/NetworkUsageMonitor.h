#pragma once
// Measures the bytes the Mac receives and sends on the network in use and
// keeps them per network and day in the ledger file "NetworkUsage.json".
// Every 10 s it reads the byte counters of the interface in use and adds the
// growth since the last reading to that network; the path tells which
// interface is in use, and Wi-Fi names come with the Location permission.
//
// Main thread only; the timer, the path updates and the permission
// callbacks hold the monitor weakly (their subscriptions end with it).
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Location.h"
#include "platform/NetworkInterfaces.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "watchers/NetworkUsageLedger.h"

namespace watchers {

class NetworkUsageMonitor {
public:
    using Access = platform::LocationAccess;

    static constexpr int keptDays = 90;
    // A sample this large in total is a counter glitch, not traffic.
    static constexpr uint64_t implausibleBytes = 20'000'000'000ULL;

    struct Platform {
        platform::InterfaceCounters& counters;
        platform::NetworkPaths& paths;
        platform::Location& location;
        platform::Workspace& workspace;
    };

    // Reads "NetworkUsage.json" from `directory` and prunes it; measures
    // nothing until `start()`.
    NetworkUsageMonitor(rt::MainLoop& loop, Platform platform,
                        const std::filesystem::path& directory,
                        UsageCalendar calendar = UsageCalendar::current());
    ~NetworkUsageMonitor();
    NetworkUsageMonitor(const NetworkUsageMonitor&) = delete;
    NetworkUsageMonitor& operator=(const NetworkUsageMonitor&) = delete;

    rt::Published<NetworkUsageLedger> ledger;
    rt::Published<std::optional<std::string>> current;
    rt::Published<Access> locationAccess{Access::unknown};

    void start();
    void stop();
    void clear();
    void requestLocation();
    // Shows sample data; starts and saves nothing.
    void override(NetworkUsageLedger sample, std::optional<std::string> network, Access access);
    // The application is quitting: count what is pending and write it.
    void applicationWillTerminate();

    bool isStarted() const { return timer_.isValid(); }
    const std::filesystem::path& file() const { return file_; }
    const UsageCalendar& calendar() const { return calendar_; }

private:
    struct Reading {
        std::string interface;
        uint64_t received = 0;
        uint64_t sent = 0;
    };
    void pathChanged(const platform::NetworkPath& path);
    void sample();
    void save();
    void authorizationChanged(platform::LocationAuthorization status);
    void becomeDelegate();
    NetworkUsageLedger::Network makeNetwork(const platform::NetworkPath::Interface& interface,
                                            bool expensive) const;
    std::optional<NetworkUsageLedger::Network> wifiNetwork(const std::string& interface,
                                                           NetworkUsageLedger::Kind kind) const;

    rt::MainLoop& loop_;
    Platform platform_;
    std::filesystem::path file_;
    UsageCalendar calendar_;
    rt::Timer timer_;
    rt::Subscription pathMonitor_;
    rt::Subscription delegate_;
    std::optional<NetworkUsageLedger::Network> network_;
    std::optional<std::string> interface_;
    std::optional<Reading> last_;
    bool dirty_ = false;
    rt::MonoTime lastSave_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
