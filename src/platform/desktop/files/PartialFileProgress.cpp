/*
 * Turns the partial files in subscribed folders into progresses and keeps them in step with the
 * disk. Folder events and the size timer only decide which names to ask about; `look` sends these
 * to the worker queue, and `looked` compares the answer with the folder's entries on the main
 * loop, where it publishes, updates or ends them. Folders are passed between these steps by key
 * and not by pointer, as a handler may unsubscribe and so destroy a folder at nearly every step.
 * Whatever changes the entries or the watcher must be followed by `updateTimer`.
 */
#include "platform/desktop/files/PartialFileProgress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace platform {

namespace {

// The least time between two tries at watching a folder that has no watcher; `tick` checks it, so
// the real gap is rounded up to the timer's interval.
constexpr auto kRewatch = std::chrono::seconds(5);

// Gives different spellings of a folder one key, so their subscribers share a watcher:
// "/home/u/./dl/" becomes "/home/u/dl". This works on the text alone, so a path through a link
// keeps a key of its own. The size test keeps "/" from becoming empty.
std::string folderKey(const std::filesystem::path& folder) {
    auto normal = folder.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// The size of a regular file at `path`; none for anything else. Links are
// not followed: a link named like a download is not one.
std::optional<int64_t> regularSize(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return int64_t(st.st_size);
}

}  // namespace

struct PartialFileProgress::Folder {
    std::string key;
    std::filesystem::path path;
    // Null while the folder can't be watched, which keeps the timer running so that `tick` tries
    // again.
    std::unique_ptr<rt::FolderWatcher> watcher;
    rt::MonoTime lastWatchTry{};
    std::map<std::string, Entry> entries;  // by the partial file's name
    // Worker looks not yet answered: the size timer adds none while one is
    // out, so a stalled file system does not pile them up.
    int looking = 0;
};

const std::set<std::string>& PartialFileProgress::partialExtensions() {
    static const std::set<std::string> set{"part", "crdownload", "download", "partial",
                                           "opdownload"};
    return set;
}

// Cuts at the last dot only: in "film.mp4.crdownload" that is position 8, the extension is known,
// and "film.mp4" is returned. "film.mp4" itself gives none, as "mp4" is not in the set.
std::optional<std::string> PartialFileProgress::finalName(std::string_view name) {
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos)
        return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    // Without the cast, a byte above 127 could reach `tolower` as a negative value, which is
    // undefined.
    for (auto& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!partialExtensions().count(extension)) return std::nullopt;
    return std::string(name.substr(0, dot));
}

PartialFileProgress::PartialFileProgress(rt::MainLoop& loop, rt::Duration interval)
    : loop_(loop), interval_(interval) {}

// Defined here because destroying `folders_` needs the complete `Folder`, which the header only
// declares.
PartialFileProgress::~PartialFileProgress() = default;

// The first subscriber of a folder sets up its watcher and hears of files once the worker has
// answered; a later one is offered the known entries before this returns. The returned handle is
// the `Sub` itself, which `removeSubscriber` recognises by its address.
FileProgress::Subscriber PartialFileProgress::addSubscriber(const std::filesystem::path& folder,
                                                            Publishing handler) {
    const auto key = folderKey(folder);
    auto sub = std::make_shared<Sub>(Sub{key, std::move(handler)});
    subscribers_.push_back(sub);
    auto& slot = folders_[key];
    if (!slot) {
        slot = std::make_unique<Folder>();
        slot->key = key;
        slot->path = key;
        watch(*slot);
        // The watcher reports changes only, so files already there must be listed. Listing after
        // the watch has begun leaves no gap between the two in which a new file could be missed.
        look(*slot, {}, true);
    } else {
        for (auto& [name, entry] : slot->entries) offer(sub, entry);
    }
    updateTimer();
    return sub;
}

void PartialFileProgress::removeSubscriber(const Subscriber& subscriber) {
    auto* raw = static_cast<const Sub*>(subscriber.get());
    auto it = std::find_if(subscribers_.begin(), subscribers_.end(),
                           [raw](const auto& s) { return s.get() == raw; });
    if (it == subscribers_.end()) return;
    const std::string key = (*it)->key;
    subscribers_.erase(it);
    auto folder = folders_.find(key);
    if (folder == folders_.end()) return;
    // The unpublish callbacks are dropped without being called: a subscriber that leaves is not
    // told that its progresses ended.
    for (auto& [name, entry] : folder->second->entries) entry.unpublishers.erase(raw);
    const bool stillWanted = std::any_of(subscribers_.begin(), subscribers_.end(),
                                         [&](const auto& s) { return s->key == key; });
    // Takes the watcher and entries along. A worker answer still on its way then finds no folder
    // under the key and is ignored.
    if (!stillWanted) folders_.erase(folder);
    updateTimer();
}

void PartialFileProgress::offer(const std::shared_ptr<Sub>& sub, Entry& entry) {
    // A handler may return an empty callback, in which case there is nothing to call at the end.
    if (auto unpublish = sub->handler(entry.progress)) entry.unpublishers[sub.get()] = unpublish;
}

void PartialFileProgress::watch(Folder& folder) {
    using Change = rt::FolderWatcher::Change;
    // Noted before the attempt, so a failed one also counts towards the wait in `tick`.
    folder.lastWatchTry = loop_.now();
    folder.watcher = rt::FolderWatcher::watch(
        loop_, folder.path,
        lifetime_.guard([this, key = folder.key](const std::vector<rt::FolderWatcher::Event>& e) {
            changed(key, e);
        }),
        Change::created | Change::written | Change::deleted | Change::movedIn | Change::movedOut |
            Change::overflow);
}

void PartialFileProgress::changed(const std::string& key,
                                  const std::vector<rt::FolderWatcher::Event>& events) {
    auto it = folders_.find(key);
    if (it == folders_.end()) return;
    Folder& folder = *it->second;
    using Change = rt::FolderWatcher::Change;
    std::vector<std::string> names;
    bool relist = false;
    bool gone = false;
    for (const auto& event : events) {
        if (event.changes & Change::overflow) relist = true;
        // Both flags are read before the name is tested, since an event about the folder as a
        // whole need not carry a name.
        if (event.changes & Change::folderGone) gone = true;
        if (event.name.empty() || event.isFolder) continue;
        if (finalName(event.name)) {
            names.push_back(event.name);
            continue;
        }
        // A final name arriving tells the partial file of that name has
        // been renamed to it; the partial file's own event says so as well,
        // but looking once more costs little.
        for (const auto& [partial, entry] : folder.entries)
            if (finalName(partial) == event.name) names.push_back(partial);
    }
    if (gone) {
        // The folder was removed or moved away: what was written in it is
        // gone with it (or no longer where the progress says).
        folder.watcher.reset();
        names.clear();
        // The names are collected first because `end` erases from the map being walked. With no
        // final size given, each one ends as cancelled.
        for (const auto& [name, entry] : folder.entries) names.push_back(name);
        for (const auto& name : names) end(key, name, std::nullopt);
        // The missing watcher keeps the timer on, even with no entries left.
        updateTimer();
        return;
    }
    // One rename can name the same file twice: "a.zip.part" leaving and "a.zip" arriving both ask
    // for "a.zip.part".
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (!names.empty() || relist) look(folder, std::move(names), relist);
}

void PartialFileProgress::look(Folder& folder, std::vector<std::string> names, bool list) {
    ++folder.looking;
    // Known names are always looked at again with a listing: one that left
    // while events were lost must still end.
    if (list)
        for (const auto& [name, entry] : folder.entries) names.push_back(name);
    auto done = lifetime_.guard(
        [this, key = folder.key](const std::vector<Look>& looks) { looked(key, looks); });
    // The worker gets copies and never touches the folder or its entries; `done` is only called
    // after the post back to the main loop.
    queue_.async([path = folder.path, names = std::move(names), list, loop = loop_.poster(),
                  done = std::move(done)]() mutable {
        std::set<std::string> wanted(names.begin(), names.end());
        if (list) {
            // With the error code a missing or unreadable folder ends the listing instead of
            // throwing; the names asked for are still looked at.
            std::error_code ec;
            size_t found = 0;
            for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
                 it.increment(ec)) {
                auto name = it->path().filename().string();
                if (!finalName(name)) continue;
                // Only names not asked for already count towards the limit, so known files can't
                // crowd out the listing, and it stops at the 256th new one.
                if (wanted.insert(std::move(name)).second && ++found >= maxFiles) break;
            }
        }
        std::vector<Look> looks;
        looks.reserve(wanted.size());
        for (const auto& name : wanted) {
            Look l{name, regularSize(path / name), std::nullopt};
            // The final file matters only once the partial one is gone. Dereferencing `finalName`
            // relies on each name given to `look` having passed it before, as event names and
            // entry keys have.
            if (!l.size) l.finalSize = regularSize(path / *finalName(name));
            looks.push_back(std::move(l));
        }
        loop->post([done = std::move(done), looks = std::move(looks)]() mutable { done(looks); });
    });
}

void PartialFileProgress::looked(const std::string& key, const std::vector<Look>& looks) {
    if (Folder* folder = find(key)) --folder->looking;
    for (const auto& l : looks) {
        // Handlers run in between may have ended the folder's last
        // subscription: look it up again each time.
        Folder* folder = find(key);
        if (!folder) return;
        auto entry = folder->entries.find(l.name);
        if (entry == folder->entries.end()) {
            // A name that is neither known nor on disk came and went between two looks and is
            // passed over.
            if (l.size && folder->entries.size() < maxFiles) publish(key, l.name, *l.size);
            continue;
        }
        if (!l.size) {
            end(key, l.name, l.finalSize);
            continue;
        }
        auto& progress = *entry->second.progress;
        // An unchanged size is not announced, so a stalled download causes no calls.
        if (progress.completedUnitCount == *l.size) continue;
        progress.completedUnitCount = *l.size;
        progress.announceFraction();
    }
    // Starts the timer after a first entry and stops it after the last one.
    updateTimer();
}

PartialFileProgress::Folder* PartialFileProgress::find(const std::string& key) {
    auto it = folders_.find(key);
    return it == folders_.end() ? nullptr : it->second.get();
}

void PartialFileProgress::publish(const std::string& key, const std::string& name, int64_t size) {
    Folder* folder = find(key);
    if (!folder) return;
    auto progress = std::make_shared<Progress>();
    progress->fileURL = folder->path / name;
    progress->fileOperationKind = FileOperationKind::downloading;
    progress->completedUnitCount = size;
    progress->totalUnitCount = -1;
    // Stored before the handlers run: one that subscribes meanwhile is offered this entry by
    // `addSubscriber`, and as it is missing from the copied list below, it is not offered it
    // twice.
    folder->entries[name].progress = progress;
    // Handlers may subscribe or unsubscribe in turn; walk a copy, and offer
    // only to subscribers still there, while the entry is.
    auto subs = subscribers_;
    for (auto& sub : subs) {
        if (sub->key != key) continue;
        const bool present = std::any_of(subscribers_.begin(), subscribers_.end(),
                                         [&](const auto& s) { return s == sub; });
        folder = find(key);
        if (!folder || !present) continue;
        auto found = folder->entries.find(name);
        // Comparing the progress as well as the name tells this entry from a later one under the
        // same name.
        if (found == folder->entries.end() || found->second.progress != progress) return;
        offer(sub, found->second);
    }
}

void PartialFileProgress::end(const std::string& key, const std::string& name,
                              std::optional<int64_t> finalSize) {
    Folder* folder = find(key);
    if (!folder) return;
    auto it = folder->entries.find(name);
    if (it == folder->entries.end()) return;
    // Taken out of the map before any callback runs, so a handler that calls back in no longer
    // finds it, while the local copy keeps the progress alive.
    Entry entry = std::move(it->second);
    folder->entries.erase(it);
    auto& progress = *entry.progress;
    // With 900 bytes last seen, a final file of 1000 finishes at 1000 of 1000; one of 800 or 0
    // bytes means cancelled.
    if (finalSize && *finalSize > 0 && *finalSize >= progress.completedUnitCount) {
        progress.completedUnitCount = *finalSize;
        progress.totalUnitCount = *finalSize;
        progress.fractionCompleted = 1;
        progress.isFinished = true;
        progress.announceFraction();
    } else {
        progress.isCancelled = true;
    }
    // Called last, so subscribers can read from the progress how it ended.
    for (auto& [sub, unpublish] : entry.unpublishers) unpublish();
}

void PartialFileProgress::tick() {
    const auto now = loop_.now();
    std::vector<Folder*> due;
    for (auto& [key, folder] : folders_) due.push_back(folder.get());
    for (Folder* folder : due) {
        // At the default interval of 0.5 s this comes to about every tenth tick.
        if (!folder->watcher && now - folder->lastWatchTry >= kRewatch) {
            watch(*folder);
            // Files written before the new watcher existed raise no event, hence the listing.
            if (folder->watcher) look(*folder, {}, true);
        }
        if (folder->entries.empty() || folder->looking > 0) continue;
        std::vector<std::string> names;
        for (const auto& [name, entry] : folder->entries) names.push_back(name);
        // Sizes of known names only; new files are left to the watcher.
        look(*folder, std::move(names), false);
    }
}

void PartialFileProgress::updateTimer() {
    // A watched folder without partial files needs no timer, as an event will tell of the first
    // one.
    const bool needed = std::any_of(folders_.begin(), folders_.end(), [](const auto& f) {
        return !f.second->entries.empty() || !f.second->watcher;
    });
    if (!needed) {
        timer_.invalidate();
        return;
    }
    // A running timer is left alone, since replacing it on each call would keep putting off the
    // next tick.
    if (!timer_.isValid()) timer_ = loop_.every(interval_, lifetime_.guard([this] { tick(); }));
}

}  // namespace platform
