#pragma once
// The two diagnostic reports over the notification database, as the
// command-line modes "--notif-dump" and "--notif-db-watch" run them.
//
// Reports keep the notifications' contents out: each record's property list
// is reduced to its skeleton (`NotificationStore::skeleton`).
//
// Printed forms of scalar values in a skeleton line are ours, fixed here:
// `42 (Int)`, `0.5 (Double)` (a whole double keeps ".0": `3.0 (Double)`),
// `true (Bool)`, `2024-03-01T10:00:00Z (Date)` (UTC, whole seconds) and
// `7 (UID)`.
#include <optional>
#include <string>
#include <vector>

#include "notifications/NotificationStore.h"
#include "rt/MainLoop.h"

namespace notifications {

// Follows the records that arrive during a period, one round every 0.5 s on
// the loop, and rewrites the whole report after every round that read
// records, so the file is complete up to the latest one read at any moment.
// Main-thread object.
class SkeletonWatch {
public:
    SkeletonWatch(rt::MainLoop& loop, NotificationStore store, std::string path, double seconds);
    ~SkeletonWatch() { pending_.cancel(); }
    SkeletonWatch(const SkeletonWatch&) = delete;
    SkeletonWatch& operator=(const SkeletonWatch&) = delete;

    // Reads where the database stands and schedules the rounds. When the
    // database cannot be opened it writes nothing and finishes at once.
    void start();
    bool finished() const { return finished_; }
    const std::vector<std::string>& lines() const { return lines_; }

    static constexpr rt::Duration roundInterval = std::chrono::milliseconds(500);

private:
    void next();
    void round();
    void write() const;

    rt::MainLoop& loop_;
    NotificationStore store_;
    std::string path_;
    double seconds_;
    rt::MonoTime deadline_{};
    int64_t last_ = 0;
    std::vector<std::string> lines_;
    bool finished_ = false;
    rt::WorkItem pending_;
};

// Entry functions of the two command-line modes; each returns the process's
// exit status (always 0). `seconds` absent means the default of 300 s.
int runNotifDump(const NotificationStore& store, const std::string& outPath);
int runNotifDbWatch(const NotificationStore& store, const std::string& outPath,
                    std::optional<double> seconds);

}  // namespace notifications
