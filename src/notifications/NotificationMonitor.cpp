/*
 * Turns two kinds of source into notification items: database rows found by polling, and batches
 * pushed by a desktop service. With a database, start() notes the highest rec_id, and later polls
 * fetch the rows above it, decode their property lists and send the fresh ones on `arrived`;
 * `lastID_` and `lastStamp_` carry the position between polls. With a service, batches are
 * filtered, stored and sent on `arrivedTogether`, while `access` follows the server's role. The
 * static readers `recent` and `knownApps` open their own connection and share only the decoding
 * rules and the ignore list with the monitor.
 */
#include "notifications/NotificationMonitor.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "app/Log.h"
#include "notifications/NotificationSenders.h"
#include "notifications/RecentNotifications.h"
#include "notifications/ReferenceDate.h"
#include "rt/Text.h"

namespace notifications {

namespace {

// An aggregate without GROUP BY yields one row even for an empty table, so poll() can tell an
// empty table (one row holding NULL) from a failed query (no row).
constexpr std::string_view kLastRecordQuery = "SELECT max(rec_id) AS last FROM record";
// The ascending order is needed: publishNewer() resumes after the highest id it read, so rows
// missed by an interrupted fetch must all lie above it.
constexpr std::string_view newerQuery =
    "SELECT rec_id, data FROM record WHERE rec_id > ?1 ORDER BY rec_id";
constexpr std::string_view recentQuery =
    "SELECT rec_id, data FROM record ORDER BY rec_id DESC LIMIT ?1";
// The inner query picks the newest record of each app, so one decoded blob per app is enough, and
// the outer order ranks the apps by their latest activity.
constexpr std::string_view knownAppsQuery =
    "SELECT r.data FROM record r\n"
    "WHERE r.rec_id IN (SELECT max(rec_id) FROM record GROUP BY app_id) ORDER BY r.rec_id DESC";

// A file that is missing or cannot be examined has no time; that is ordinary for the "-wal" file,
// which need not exist.
std::optional<std::filesystem::file_time_type> modificationTime(const std::filesystem::path& p) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(p, ec);
    if (ec) return std::nullopt;
    return t;
}

std::string walPath(const std::filesystem::path& db) {
    return db.string() + "-wal";
}

bool isIgnored(const std::string& bundleID) {
    return NotificationMonitor::ignoredApps().contains(rt::lowercased(bundleID));
}

}  // namespace

NotificationMonitor::NotificationMonitor(rt::MainLoop& loop, NotificationStore store)
    : NotificationMonitor(loop, std::move(store),
                          [](const std::string& line) { app::Log::write(line); }) {}

NotificationMonitor::NotificationMonitor(rt::MainLoop& loop, NotificationStore store, LogSink log)
    : loop_(loop), store_(std::move(store)), log_(std::move(log)) {}

NotificationMonitor::NotificationMonitor(rt::MainLoop& loop, platform::NotificationServer& server,
                                         std::filesystem::path recentFile)
    : loop_(loop),
      // No database on this road.
      store_([] { return StorePlace{{0, 0, 0}, {}, std::nullopt}; }),
      log_([](const std::string& line) { app::Log::write(line); }),
      server_(&server),
      recent_(std::make_unique<RecentNotifications>(loop, std::move(recentFile))) {
    recent_->load();
    using Role = platform::NotificationServer::Role;
    // The log follows the role itself: watching another server and then
    // taking its name over keeps the access granted, and the log must still
    // say who serves now.
    role_ = server.role().publisher().sink(
        lifetime_.guard([this, last = std::make_shared<Role>(Role::none)](Role role) {
            const Access next = role == Role::none ? Access::unknown : Access::granted;
            if (next != access.value()) access = next;
            // `last` starts as none, so a first role of none logs nothing. A move from watcher to
            // server leaves `access` at granted but passes this test and is logged.
            if (role == *last) return;
            *last = role;
            if (log_ && role == Role::server) log_("bildirimler: bildirim sunucusu bu uygulama");
            if (log_ && role == Role::watcher) log_("bildirimler: başka bir bildirim sunucusu izleniyor");
        }));
}

// Defined here because the header only forward-declares RecentNotifications, and destroying the
// unique_ptr needs the complete type.
NotificationMonitor::~NotificationMonitor() = default;

// `desktop` holds a copy of the whole notification, so its actions and pictures outlive the batch
// it came in.
NotificationMonitor::Item NotificationMonitor::item(const platform::DesktopNotification& n) {
    Item out;
    out.id = n.id;
    out.bundleID = n.applicationID();
    out.title = n.summary;
    out.body = n.body;
    out.date = n.date;
    if (n.imagePath) out.imagePath = n.imagePath->string();
    out.desktop = std::make_shared<const platform::DesktopNotification>(n);
    return out;
}

void NotificationMonitor::received(const std::vector<platform::DesktopNotification>& batch) {
    std::vector<Item> items;
    items.reserve(batch.size());
    for (const auto& n : batch) {
        if (n.summary.empty() && n.body.empty()) continue;
        if (isIgnored(n.applicationID())) continue;
        NotificationSenders::remember(n);
        items.push_back(item(n));
    }
    // Subscribers of `arrivedTogether` are promised a non-empty list, so a batch made up only of
    // ignored or empty notifications ends here.
    if (items.empty()) return;
    // The store's ids, not the service's: the service numbers afresh with
    // every run, and the hub's "cleared through" mark outlives a run.
    arrivedTogether.send(recent_->add(std::move(items)));
}

std::vector<std::string> NotificationMonitor::knownApplications() const {
    if (recent_) return recent_->knownApps();
    return knownApps(store_);
}

const std::set<std::string>& NotificationMonitor::ignoredApps() {
    // Entries must be lower case: isIgnored() lower-cases the id and then looks for an exact
    // match.
    static const std::set<std::string> apps{"com.apple.music", "com.spotify.client",
                                            "app.velkanotch.velkanotch"};
    return apps;
}

// A second call while running changes nothing: the service branch checks its subscription, the
// database branch its timer.
void NotificationMonitor::start() {
    if (server_) {
        if (!arrivals_.isActive())
            arrivals_ = server_->arrived().sink(
                lifetime_.guard([this](const std::vector<platform::DesktopNotification>& batch) { received(batch); }));
        return;
    }
    if (timer_.isValid()) return;
    // Without a last id, the coming poll() takes the current maximum as its baseline and publishes
    // nothing.
    lastID_.reset();
    // The stamp goes too: a `recheck()` made while stopped leaves a stamp
    // behind, and keeping it would make this first poll skip, so the next
    // change of the database would be taken as the first read and its
    // records never published.
    lastStamp_.reset();
    // Polled at once rather than after the first interval, so records written during that interval
    // already lie above the baseline and are published.
    poll();
    timer_ = loop_.every(pollInterval, lifetime_.guard([this] { poll(); }), pollTolerance);
}

// `lastID_` is left for start() to clear; the new baseline taken there passes over records written
// while stopped.
void NotificationMonitor::stop() {
    arrivals_.cancel();
    timer_.invalidate();
    lastStamp_.reset();
}

// Dropping the stamp takes poll() past its unchanged-files test, so the database is really opened
// and `access` shows the present state.
void NotificationMonitor::recheck() {
    if (server_) return;
    lastStamp_.reset();
    poll();
}

void NotificationMonitor::poll() {
    const auto url = store_.databaseURL();
    if (!url) return;

    // The later of the two times counts: with write-ahead logging new rows reach the "-wal" file
    // first, and the main file may stay unchanged until a checkpoint.
    std::optional<Stamp> stamp;
    for (const auto& file : {url->string(), walPath(*url)}) {
        if (auto t = modificationTime(file); t && (!stamp || *t > *stamp)) stamp = t;
    }
    // While access is not granted, or neither file has a time, the database is tried on every
    // poll; that is how a permission given later gets noticed.
    if (stamp && stamp == lastStamp_ && access.value() == Access::granted) return;

    auto db = store_.open();
    if (!db) {
        // Published and logged only on the change to denied, so a lasting refusal does not add a
        // log line every 1.5 s.
        if (access.value() != Access::denied) {
            access = Access::denied;
            if (log_) log_("bildirimler: veritabanı açılamadı (Tam Disk Erişimi gerekli)");
        }
        return;
    }

    const auto maxRows = NotificationStore::rows(db.get(), kLastRecordQuery);
    if (maxRows.empty()) {
        access = Access::denied;
        return;
    }
    int64_t last = 0;
    if (const SqlValue* v = maxRows.front().find("last")) {
        const auto* i = std::get_if<int64_t>(v);
        if (!i) {
            access = Access::denied;
            return;
        }
        last = *i;
    }
    // A null maximum is an empty table: the database opened and answered, so
    // access is granted; counting ids from 0 publishes its first records.

    if (access.value() != Access::granted) {
        access = Access::granted;
        if (log_) log_("bildirimler: veritabanı okunuyor");
    }
    // The stamp was taken before the read, so a write during the read normally leaves a later file
    // time and triggers another poll. It is stored before publishNewer(), which clears it again
    // when its fetch is cut short.
    lastStamp_ = stamp;

    if (!lastID_) {
        lastID_ = last;
        return;
    }
    const int64_t previous = *lastID_;
    if (previous < last) {
        // A subscriber may destroy the monitor during this call, so no member may be touched after
        // it returns.
        publishNewer(db.get(), previous, last);
    } else {
        // Also lowers the mark when the maximum fell: with 120 seen and a maximum of 80 now, the
        // mark becomes 80 and a new record 81 is still published.
        lastID_ = last;
    }
}

void NotificationMonitor::publishNewer(sqlite3* db, int64_t previous, int64_t last) {
    const int64_t params[] = {previous};
    const auto result = NotificationStore::query(db, newerQuery, params);
    const auto now = loop_.wallNow();
    // Written as "dated after the cut-off" so that the earliest wall time,
    // which stands for dates no clock can hold, cannot overflow a difference.
    const auto cutoff = now - freshness;

    // Starts at the old mark, so a fetch that fails before its first row moves nothing.
    int64_t seen = previous;
    std::vector<Item> fresh;
    for (const auto& row : result.rows) {
        // Counted before decoding, so a row that is ignored, too old or undecodable is not fetched
        // again.
        if (const auto* id = row.integer("rec_id")) seen = std::max(seen, *id);
        auto it = item(row, now);
        if (it && it->date > cutoff) fresh.push_back(std::move(*it));
    }
    // Example with previous 10 and last 13: a complete fetch of 11 to 14 sets the mark to 14; one
    // that stops after 11 sets it to 11, and the next poll starts at 12.
    if (result.complete) {
        // Rows written between the two statements may lie above `last`;
        // they have been read, so they count as seen.
        lastID_ = std::max(last, seen);
    } else {
        // Only what was read counts as seen, and the stamp is dropped so the
        // next poll reads again even if the files do not change meanwhile.
        lastID_ = seen;
        lastStamp_.reset();
    }

    // Mark and stamp are settled before the first send, because subscribers run inside it. The
    // token and `fresh` are locals and stay valid if the monitor goes.
    auto alive = lifetime_.token();
    for (const auto& it : fresh) {
        if (alive.expired()) return;  // a subscriber destroyed the monitor
        arrived.send(it);
    }
}

// Needs a dictionary with a string `app` and a dictionary `req`; anything else gives none. Date
// and attachments are optional, but at least one of the three texts must be non-empty.
std::optional<NotificationMonitor::Item> NotificationMonitor::item(const SqlRow& row,
                                                                   rt::WallTime now) {
    const auto* id = row.integer("rec_id");
    const auto* data = row.blob("data");
    if (!id || !data) return std::nullopt;
    const auto root = platform::decodePropertyList(*data);
    if (!root || !root->dictionary()) return std::nullopt;

    const auto* app = root->find("app");
    if (!app || !app->string() || isIgnored(*app->string())) return std::nullopt;
    const auto* req = root->find("req");
    if (!req || !req->dictionary()) return std::nullopt;

    auto text = [&](const char* key) {
        const auto* v = req->find(key);
        return v && v->string() ? *v->string() : std::string();
    };
    Item out;
    out.id = *id;
    out.bundleID = *app->string();
    out.title = text("titl");
    out.subtitle = text("subt");
    out.body = text("body");
    if (out.title.empty() && out.subtitle.empty() && out.body.empty()) return std::nullopt;

    const auto* date = root->find("date");
    const auto seconds = date ? date->number() : std::nullopt;
    // A record without a numeric date counts as written now, so it passes the freshness test in
    // publishNewer().
    out.date = seconds ? dateFromReference(*seconds) : now;

    if (const auto* atta = req->find("atta"); atta && atta->array()) {
        const auto& entries = *atta->array();
        // One entry that is not a dictionary discards the whole list; otherwise the first
        // attachment readable at this moment is taken.
        const bool allDictionaries =
            std::all_of(entries.begin(), entries.end(),
                        [](const platform::PlistValue& e) { return e.dictionary() != nullptr; });
        if (allDictionaries) {
            for (const auto& e : entries) {
                const auto* pat = e.find("pat");
                if (pat && pat->string() && ::access(pat->string()->c_str(), R_OK) == 0) {
                    out.imagePath = *pat->string();
                    break;
                }
            }
        }
    }
    return out;
}

std::optional<std::vector<NotificationMonitor::Item>> NotificationMonitor::recent(
    const NotificationStore& store, int limit, const std::set<std::string>& excluding,
    rt::WallTime now) {
    auto db = store.open();
    if (!db) return std::nullopt;
    std::vector<Item> items;
    // Stopped here because SQLite reads a negative LIMIT as no limit. The open comes first, so
    // none still means an unreadable database and an empty list means nothing was asked for.
    if (limit <= 0) return items;
    // Reads more rows than wanted because some are filtered out: a limit of 10 fetches 30 rows,
    // and if over 20 are dropped, fewer than 10 items come back. The cast precedes the
    // multiplication so that it cannot overflow int.
    const int64_t params[] = {3 * static_cast<int64_t>(limit)};
    for (const auto& row : NotificationStore::rows(db.get(), recentQuery, params)) {
        if (items.size() >= static_cast<size_t>(limit)) break;
        auto it = item(row, now);
        if (!it || excluding.contains(rt::lowercased(it->bundleID))) continue;
        items.push_back(std::move(*it));
    }
    return items;
}

// The id is taken from the app's newest record, so an app whose newest record does not decode is
// left out.
std::vector<std::string> NotificationMonitor::knownApps(const NotificationStore& store) {
    std::vector<std::string> apps;
    auto db = store.open();
    if (!db) return apps;
    for (const auto& row : NotificationStore::rows(db.get(), knownAppsQuery)) {
        const auto* data = row.blob("data");
        if (!data) continue;
        const auto root = platform::decodePropertyList(*data);
        const auto* app = root ? root->find("app") : nullptr;
        if (!app || !app->string() || isIgnored(*app->string())) continue;
        apps.push_back(*app->string());
    }
    return apps;
}

}  // namespace notifications
