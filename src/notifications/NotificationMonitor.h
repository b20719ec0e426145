#pragma once
// New notifications of other applications, read from the system's
// notification database, and whether that database can be read at all
// (which is whether the application has Full Disk Access).
//
// Guarantees:
// - Main-thread object. `start()`, `stop()`, `recheck()`, every poll and
//   every delivery of `access` and `arrived` happen on the loop's thread.
// - While running it polls every 1.5 s (tolerance 0.5 s). A poll looks at the
//   modification times of the database and its "-wal" log first and reads
//   the database only when they changed (or while access is not granted).
// - The first read after `start()` only notes where the database stands:
//   records already there are never published. Later records are published
//   once each, in ascending id order, when they are less than 60 s old.
// - A record id is counted as seen only once its row has been read: a fetch
//   that stops early (the system daemon holding the database longer than the
//   busy time-out) publishes what it read and the next poll reads the rest.
// - `recent` and `knownApps` touch no monitor state and may run on any
//   thread; each opens and closes its own connection.
//
// On a Linux desktop the monitor reads the desktop's notification service
// instead (the second constructor): each batch the service hands over is
// kept in the recent store in one step and published at once on
// `arrivedTogether`, oldest first (less the ignored applications and empty
// ones); `arrived` stays silent there. `access` is granted while the service
// serves or watches (it is never denied: no permission stands in the way).
// There is no database to poll.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "notifications/NotificationStore.h"
#include "platform/NotificationServer.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace notifications {

class RecentNotifications;

class NotificationMonitor {
public:
    enum class Access { unknown, granted, denied };

    struct Item {
        int64_t id = 0;
        std::string bundleID;
        std::string title;
        std::string subtitle;
        std::string body;
        rt::WallTime date;
        std::optional<std::string> imagePath;
        // What the desktop's notification service received, for an item
        // that came from there (the application's name and icon, the
        // picture's pixels, the actions that can be answered).
        std::shared_ptr<const platform::DesktopNotification> desktop;
        friend bool operator==(const Item&, const Item&) = default;
    };

    using LogSink = std::function<void(const std::string&)>;

    // Writes its log lines to the application's log.
    NotificationMonitor(rt::MainLoop& loop, NotificationStore store);
    // `log` receives the log lines instead.
    NotificationMonitor(rt::MainLoop& loop, NotificationStore store, LogSink log);
    // Reads the desktop's notification service; `recentFile` keeps what it
    // received.
    NotificationMonitor(rt::MainLoop& loop, platform::NotificationServer& server,
                        std::filesystem::path recentFile);
    ~NotificationMonitor();
    NotificationMonitor(const NotificationMonitor&) = delete;
    NotificationMonitor& operator=(const NotificationMonitor&) = delete;

    rt::Published<Access> access{Access::unknown};
    rt::Subject<Item> arrived;
    // The desktop service's arrivals handed over together, oldest first,
    // never empty.
    rt::Subject<std::vector<Item>> arrivedTogether;

    void start();
    void stop();
    void recheck();
    bool isRunning() const { return timer_.isValid() || arrivals_.isActive(); }

    // The newest `limit` notifications, newest first, without those whose
    // lowercase bundle id is in `excluding`; none when the database cannot be
    // opened. `now` dates records that carry no date.
    static std::optional<std::vector<Item>> recent(const NotificationStore& store, int limit,
                                                   const std::set<std::string>& excluding,
                                                   rt::WallTime now);
    // Bundle ids of the applications that have posted, the most recently
    // active first; empty when the database cannot be opened.
    static std::vector<std::string> knownApps(const NotificationStore& store);
    // The database this monitor reads.
    const NotificationStore& store() const { return store_; }

    // The desktop's service, when the monitor reads one.
    platform::NotificationServer* server() const { return server_; }
    RecentNotifications* recentStore() const { return recent_.get(); }
    // Application ids that have sent, the most recent first: the service's
    // senders, or the database's.
    std::vector<std::string> knownApplications() const;
    // The desktop's item for one arrival of its service.
    static Item item(const platform::DesktopNotification& notification);

    // Lowercase bundle ids whose records are never published or listed.
    static const std::set<std::string>& ignoredApps();

    // One database row (rec_id, data) as an item, or none.
    static std::optional<Item> item(const SqlRow& row, rt::WallTime now);

    static constexpr rt::Duration pollInterval = std::chrono::milliseconds(1500);
    static constexpr rt::Duration pollTolerance = std::chrono::milliseconds(500);
    static constexpr rt::Duration freshness = std::chrono::seconds(60);

private:
    using Stamp = std::filesystem::file_time_type;

    void poll();
    void received(const std::vector<platform::DesktopNotification>& batch);
    void publishNewer(sqlite3* db, int64_t previous, int64_t last);

    rt::MainLoop& loop_;
    NotificationStore store_;
    LogSink log_;
    std::optional<int64_t> lastID_;
    std::optional<Stamp> lastStamp_;
    rt::Timer timer_;
    platform::NotificationServer* server_ = nullptr;
    std::unique_ptr<RecentNotifications> recent_;
    rt::Subscription arrivals_;
    rt::Subscription role_;
    rt::Lifetime lifetime_;
};

}  // namespace notifications
