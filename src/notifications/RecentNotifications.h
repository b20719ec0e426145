#pragma once
// The notifications the desktop's notification service received, kept by
// the application itself (a Linux desktop keeps no database of them): the
// hub's list and the settings' list of senders read it.
//
// Guarantees:
// - At most `limit` items, newest first; each item's texts are cut to the
//   notification service's sizes when read back.
// - `load()` reads the file off the main thread (a regular file opened
//   without blocking, at most `maxFileBytes`, JSON through the capped
//   reader); items added before it is back stay in front of what it read.
//   A file that cannot be read counts as none and is replaced by the next
//   write.
// - Writes are atomic (a new file renamed over the old, mode 0600), encoded
//   and made off the main thread, at most one per `writeGap` however many
//   arrive; `flush()` writes what is pending at once (at quit).
// - Ids are the store's own, increasing across restarts, so "cleared
//   through" marks stay meaningful.
// - Main thread only, except the static codec, which is pure.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "notifications/NotificationMonitor.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"

namespace notifications {

class RecentNotifications {
public:
    static constexpr size_t limit = 100;
    static constexpr size_t maxFileBytes = 2 * 1024 * 1024;
    static constexpr rt::Duration writeGap = std::chrono::seconds(1);

    RecentNotifications(rt::MainLoop& loop, std::filesystem::path file);
    ~RecentNotifications();
    RecentNotifications(const RecentNotifications&) = delete;
    RecentNotifications& operator=(const RecentNotifications&) = delete;

    void load();
    bool loaded() const { return loaded_; }
    // Gives `item` the next id and keeps it, newest first.
    NotificationMonitor::Item add(NotificationMonitor::Item item);
    // Gives each of `items` (oldest first) the next id in turn and keeps
    // them, in one change; answers them with their ids.
    std::vector<NotificationMonitor::Item> add(std::vector<NotificationMonitor::Item> items);
    const std::vector<NotificationMonitor::Item>& items() const { return items_; }
    // The newest `count`, without those whose lower-case application id is
    // in `excluding`.
    std::vector<NotificationMonitor::Item> recent(int count, const std::set<std::string>& excluding) const;
    // Application ids, the most recent sender first, each once.
    std::vector<std::string> knownApps() const;
    void flush();
    // Published after each change of `items`.
    rt::Subject<rt::Unit> changed;

    static std::string encode(const std::vector<NotificationMonitor::Item>& items);
    static std::vector<NotificationMonitor::Item> decode(std::string_view data);

    const std::filesystem::path& file() const { return file_; }

private:
    void scheduleWrite();
    void write();

    rt::MainLoop& loop_;
    std::filesystem::path file_;
    std::vector<NotificationMonitor::Item> items_;
    int64_t lastID_ = 0;
    bool loaded_ = false;
    bool loading_ = false;
    bool dirty_ = false;
    rt::WorkItem writeWork_;
    rt::Lifetime lifetime_;
    std::unique_ptr<rt::SerialQueue> queue_;
};

}  // namespace notifications
