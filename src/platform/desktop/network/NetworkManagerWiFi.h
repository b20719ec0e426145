#pragma once
// Wi-Fi from NetworkManager ("org.freedesktop.NetworkManager" on the system
// bus): the radio switch (WirelessEnabled), the first Wi-Fi device, the
// network it is joined to with its strength, the access points of its last
// scan, the saved Wi-Fi connections, and joining a network.
//
// Guarantees:
// - Nothing waits for the bus: reads answer what NetworkManager said last
//   (from any thread), `changes` fires on the main loop when that changed
//   and each time the bus tells whether NetworkManager runs (the first such
//   answer included, so "no service" read before it is read again), and scans and joins answer once on the main loop (`scanLater`,
//   `joinLater`); the blocking forms answer failure at once.
// - A scan answers with every access point NetworkManager lists by then:
//   reads of the list or of a point still under way are waited for (up to
//   `kScanWait`).
// - A strength (NetworkManager's 0...100) is given as the signal level it
//   stands for, in dBm (strength / 2 - 100, the inverse of its own mapping).
// - A network's name is its SSID's bytes; one that is not UTF-8 is mended.
// - Passwords stay with NetworkManager: a saved network is activated as it
//   is saved, a new one is added with the typed password, and a connection
//   added for a join that then fails is deleted again (it would hold the
//   wrong password). No password is logged or kept here.
// - Main thread only, except the reads.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/WiFi.h"
#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class NetworkManagerWiFi : public WiFi {
public:
    // How long a scan may take before the access points known then answer.
    static constexpr std::chrono::seconds kScanWait{8};
    // How long a join may take (association, the password, an address).
    static constexpr std::chrono::seconds kJoinWait{60};

    NetworkManagerWiFi(rt::MainLoop& loop, dbus::Bus& system);
    ~NetworkManagerWiFi() override;
    NetworkManagerWiFi(const NetworkManagerWiFi&) = delete;
    NetworkManagerWiFi& operator=(const NetworkManagerWiFi&) = delete;

    // --- WiFi
    bool hasInterface() override;
    bool powerOn() override;
    std::optional<std::string> setPower(bool on) override;
    std::optional<std::string> currentSSID() override;
    std::optional<int> currentRSSI() override;
    std::optional<std::vector<WiFiScanEntry>> scan() override { return std::nullopt; }
    std::vector<std::string> knownSSIDs() override;
    KeychainAnswer findPassword(const std::string&, KeychainDomain) override { return {}; }
    int associate(const std::string&, const std::optional<std::string>&) override { return kJoinFailed; }
    WiFiAbsence absence() override;
    bool answersLater() const override { return true; }
    void scanLater(ScanDone done) override;
    void joinLater(const std::string& ssid, std::optional<std::string> password, JoinDone done) override;
    bool keepsPasswords() const override { return true; }
    rt::Publisher<rt::Unit> changes() override { return changes_.publisher(); }

    // --- Pure parts
    static int dbmOf(int strength);
    // An access point's security flags → whether it needs no credentials.
    static bool isOpen(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags);
    // How an activation that ended says why (NetworkManager's active
    // connection state and reason) → a join code.
    static int joinCode(uint32_t state, uint32_t reason);

    struct AccessPoint {
        std::optional<std::string> ssid;
        int strength = 0;
        bool open = false;
        bool operator==(const AccessPoint&) const = default;
    };
    // An access point from its properties (an a{sv}), as NetworkManager
    // gives them: missing or wrong values read as none, the strength as 0...100.
    static AccessPoint accessPointFrom(const dbus::Value& properties);

private:
    struct Join;
    struct ReadDone;
    void ownerChanged(const std::string& owner);
    void readManager();
    void findDevice(std::vector<std::string> devices);
    void readDevice();
    void readAccessPoint(const std::string& path);
    void readActiveConnection(const std::string& path);
    void readConnection(const std::string& path);
    void readConnections();
    void onPropertiesChanged(const dbus::Signal& s);
    // Answers the waiting scans, once no access point is being read unless
    // `now`.
    void finishScan(bool now = false);
    void follow(std::shared_ptr<Join> join);
    void endJoin(const std::shared_ptr<Join>& join, int code);
    // Publishes what the reads see; `changes` fires when that differs, or
    // `always`.
    void changed(bool always = false);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    rt::Lifetime lifetime_;
    uint64_t generation_ = 0;
    std::vector<rt::Subscription> subscriptions_;
    rt::Subject<rt::Unit> changes_;

    // What NetworkManager said (main thread).
    bool present_ = false;
    bool wirelessEnabled_ = false;
    std::string device_;
    std::string activeAccessPoint_;
    std::string activeConnection_;
    std::string activeSpecificObject_;
    std::optional<int64_t> lastScan_;
    std::map<std::string, AccessPoint> accessPoints_;
    std::map<std::string, std::string> connections_;  // path → SSID

    // The scans asked for and not answered yet; one request serves them all.
    std::vector<ScanDone> scans_;
    rt::WorkItem scanTimeout_;
    // Reads of the access point list or of an access point under way.
    int accessPointReads_ = 0;
    bool scanWaitsForReads_ = false;
    std::set<std::shared_ptr<Join>> joins_;

    // What the reads from other threads see.
    struct Shared {
        bool present = false;
        bool hasDevice = false;
        bool on = false;
        std::optional<std::string> ssid;
        std::optional<int> rssi;
        std::vector<std::string> known;
    };
    mutable std::mutex mutex_;
    Shared shared_;
};

}  // namespace platform
