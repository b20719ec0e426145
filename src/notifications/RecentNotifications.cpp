/*
 * Keeps a bounded newest-first list in memory on the main loop and mirrors it to a JSON file
 * through a serial queue. An arrival gets its id in `add`, goes to the front and marks the list
 * dirty; a delayed `write` then gives the queue a copy to encode. `load` goes the other way: the
 * queue reads and decodes, and the result is posted back and merged behind what has arrived since.
 * `write` does nothing until that merge has happened, so `load` has to be called before anything
 * reaches the disk.
 */
#include "notifications/RecentNotifications.h"

#include <algorithm>
#include <cmath>

#include "rt/Files.h"
#include "rt/Json.h"
#include "rt/Numbers.h"
#include "rt/Text.h"

namespace notifications {

namespace {

using Item = NotificationMonitor::Item;
using nlohmann::json;
using platform::DesktopNotification;

std::string cut(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return rt::toValidUtf8(text);
    // Steps back over UTF-8 continuation bytes so that no character is split. "aé" is three bytes;
    // with a limit of 2 the byte at 2 is a continuation, so the end moves to 1 and "a" is left.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return rt::toValidUtf8(text.substr(0, end));
}

std::string textAt(const json& object, const char* key, size_t maxBytes) {
    auto it = object.find(key);
    // A missing key and a value of another type both read as empty; `get_ref` would throw on the
    // latter.
    if (it == object.end() || !it->is_string()) return {};
    return cut(it->get_ref<const std::string&>(), maxBytes);
}

// Only absolute paths come back: a relative one would be read from
// wherever the application happens to run.
std::optional<std::filesystem::path> pathAt(const json& object, const char* key) {
    const std::string text = textAt(object, key, 4096);
    // System calls end a path at a NUL, so text containing one would name a different file.
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(text);
}

}  // namespace

RecentNotifications::RecentNotifications(rt::MainLoop& loop, std::filesystem::path file)
    : loop_(loop), file_(std::move(file)), queue_(std::make_unique<rt::SerialQueue>("recent notifications")) {}

RecentNotifications::~RecentNotifications() {
    flush();
}

std::string RecentNotifications::encode(const std::vector<Item>& items) {
    json list = json::array();
    for (const auto& item : items) {
        json entry{{"id", item.id},
                   {"app", item.bundleID},
                   {"title", item.title},
                   {"subtitle", item.subtitle},
                   {"body", item.body},
                   {"date", std::chrono::duration<double>(item.date.time_since_epoch()).count()}};
        // Optional fields are written only when present, so `decode` sees a missing key and not an
        // empty value.
        if (item.imagePath) entry["image"] = *item.imagePath;
        if (item.desktop) {
            entry["name"] = item.desktop->applicationName;
            if (!item.desktop->applicationIcon.empty()) entry["icon"] = item.desktop->applicationIcon.string();
        }
        list.push_back(std::move(entry));
    }
    // With the `replace` handler, invalid UTF-8 in a sender's text is substituted; the default
    // handler would throw.
    return json{{"notifications", std::move(list)}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<Item> RecentNotifications::decode(std::string_view data) {
    std::vector<Item> items;
    auto root = rt::parseJson(data, 8);
    if (!root || !root->is_object()) return items;
    auto list = root->find("notifications");
    if (list == root->end() || !list->is_array()) return items;
    for (const auto& entry : *list) {
        // Counts accepted entries, so skipped ones use up no place. The stop comes before the sort
        // and therefore relies on the file being newest first, as `encode` receives it.
        if (items.size() >= limit) break;
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        if (id == entry.end() || !id->is_number_integer()) continue;
        const int64_t n = id->get<int64_t>();
        // `add` numbers from 1 upwards, so zero and negative ids cannot be the store's own.
        if (n <= 0) continue;
        Item item;
        item.id = n;
        item.bundleID = textAt(entry, "app", DesktopNotification::maxNameBytes);
        item.title = textAt(entry, "title", DesktopNotification::maxSummaryBytes);
        item.subtitle = textAt(entry, "subtitle", DesktopNotification::maxSummaryBytes);
        item.body = textAt(entry, "body", DesktopNotification::maxBodyBytes);
        if (item.title.empty() && item.subtitle.empty() && item.body.empty()) continue;
        auto date = entry.find("date");
        // Dates outside what a clock holds (or not numbers) are none.
        if (date == entry.end() || !date->is_number()) continue;
        const double seconds = date->get<double>();
        // Written as a negated comparison so that a NaN fails it as well as a negative number.
        if (!(seconds >= 0)) continue;
        const auto when = rt::checkedWallTime(seconds);
        if (!when) continue;
        item.date = *when;
        if (auto image = pathAt(entry, "image")) item.imagePath = image->string();
        auto desktop = std::make_shared<DesktopNotification>();
        desktop->appName = item.bundleID;
        desktop->applicationName = textAt(entry, "name", DesktopNotification::maxNameBytes);
        // `encode` writes "name" only for items with a `desktop` part, so the application id
        // stands in for it.
        if (desktop->applicationName.empty()) desktop->applicationName = item.bundleID;
        if (auto icon = pathAt(entry, "icon")) desktop->applicationIcon = *icon;
        desktop->summary = item.title;
        desktop->body = item.body;
        desktop->date = item.date;
        // Read back from the file: nothing of it can be answered any more.
        desktop->watched = true;
        item.desktop = std::move(desktop);
        items.push_back(std::move(item));
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id > b.id; });
    return items;
}

void RecentNotifications::load() {
    if (loaded_ || loading_) return;
    loading_ = true;
    // The queued job works on its own copy of the path and leaves the members alone; they change
    // only in the callback posted back to the main loop.
    queue_->async([file = file_, poster = loop_.poster(), done = lifetime_.guard([this](std::vector<Item> read) {
                       loading_ = false;
                       loaded_ = true;
                       // Example: two arrivals hold ids 1 and 2 and the file's highest is 40. They
                       // become 41 and 42, and `lastID_` becomes 42.
                       int64_t highest = lastID_;
                       for (const auto& item : read) highest = std::max(highest, item.id);
                       // What arrived while the file was read is newer; its
                       // ids move above the file's so the order holds.
                       for (auto& item : items_) item.id += highest;
                       lastID_ = highest + lastID_;
                       for (auto& item : read) {
                           // Arrivals already hold the front places; the file's newest items fill
                           // what remains up to `limit`.
                           if (items_.size() >= limit) break;
                           items_.push_back(std::move(item));
                       }
                       // A write that came due during the read returned without writing and left
                       // `dirty_` set, so it has to be scheduled again here.
                       if (dirty_) scheduleWrite();
                       changed.send({});
                   })] {
        std::vector<Item> read;
        // A failed read leaves `read` empty but still reaches the callback, which sets `loaded_`
        // and lets writes begin.
        if (auto data = rt::readPlacedFile(file, maxFileBytes)) read = decode(*data);
        poster->post([done, read = std::move(read)]() mutable { done(std::move(read)); });
    });
}

Item RecentNotifications::add(Item item) {
    std::vector<Item> one;
    one.push_back(std::move(item));
    return std::move(add(std::move(one)).front());
}

std::vector<Item> RecentNotifications::add(std::vector<Item> items) {
    if (items.empty()) return items;
    for (auto& item : items) item.id = ++lastID_;
    // Only the newest `limit` can stay: older ones of a flood are numbered
    // (so ids keep counting every arrival) and go at once.
    const size_t kept = std::min(items.size(), limit);
    std::vector<Item> next;
    next.reserve(std::min(limit, kept + items_.size()));
    // Walks from the back because `items` is oldest first. With 130 arrivals on a new store, ids
    // 130 down to 31 are kept. They are copied, not moved, since all 130 are returned to the
    // caller.
    for (size_t i = 0; i < kept; ++i) next.push_back(items[items.size() - 1 - i]);
    for (auto& item : items_) {
        if (next.size() >= limit) break;
        next.push_back(std::move(item));
    }
    items_ = std::move(next);
    scheduleWrite();
    changed.send({});
    return items;
}

std::vector<Item> RecentNotifications::recent(int count, const std::set<std::string>& excluding) const {
    std::vector<Item> out;
    for (const auto& item : items_) {
        // The sign is tested before the cast, which would turn a negative count into a huge one.
        if (count <= 0 || out.size() >= static_cast<size_t>(count)) break;
        if (excluding.count(rt::lowercased(item.bundleID))) continue;
        out.push_back(item);
    }
    return out;
}

std::vector<std::string> RecentNotifications::knownApps() const {
    // `items_` is newest first, so the order of first appearance is already the most recent sender
    // first.
    std::vector<std::string> apps;
    for (const auto& item : items_)
        if (!item.bundleID.empty() && std::find(apps.begin(), apps.end(), item.bundleID) == apps.end())
            apps.push_back(item.bundleID);
    return apps;
}

void RecentNotifications::scheduleWrite() {
    dirty_ = true;
    // A pending write covers later changes too, because `write` copies the list when it runs.
    // Leaving its timer alone also means a steady stream of arrivals cannot keep postponing it.
    if (writeWork_ && !writeWork_.hasRun() && !writeWork_.isCancelled()) return;
    writeWork_ = loop_.after(writeGap, lifetime_.guard([this] { write(); }));
}

void RecentNotifications::write() {
    // A file read later than the first arrivals must not be overwritten by
    // them alone: the write waits for the read.
    if (!dirty_ || !loaded_) return;
    dirty_ = false;
    // The job gets a copy of the list, so the main thread may change `items_` while the queue
    // encodes.
    queue_->async([file = file_, items = items_] {
        const std::string data = encode(items);
        if (rt::createDirectories(file.parent_path(), 0700)) rt::writeFileAtomic(file, data, 0600);
    });
}

void RecentNotifications::flush() {
    writeWork_.cancel();
    write();
    // The queue is serial, so an empty synchronous job returns only after the write queued before
    // it has finished.
    queue_->sync([] {});
}

}  // namespace notifications
