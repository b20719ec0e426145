/*
 * Turns folder events into reported shots. An event goes from changed() to arrived(), which sifts
 * it by name, and on to examine(), which either reports the file or starts a chain of timed
 * check() calls. Listings join the same path: list() reads the names on a worker and listed()
 * takes them back on the loop, filling `known_` the first time and reconciling it later. `known_`
 * decides whether a name is new, `unmarked_` which chain of looks is still live. start() begins
 * the watch before the listing, and stop() ends both.
 */
#include "watchers/ScreenshotWatcher.h"

#include <algorithm>
#include <utility>

#include "rt/SerialQueue.h"
#include "rt/Text.h"
#include "watchers/WatcherViews.h"

namespace watchers {

namespace {

// The slash keeps a sibling with the same beginning out: "/a/Desktop2" is not under "/a/Desktop".
bool isUnder(const std::string& path, const std::string& base) {
    return path == base || path.starts_with(base + "/");
}

}  // namespace

// Looked up with lowerExtension(), so entries must be lower case and without the dot.
const std::set<std::string>& ScreenshotWatcher::imageTypes() {
    static const std::set<std::string> set{"png",  "jpg", "jpeg", "heic",
                                           "tiff", "tif", "pdf",  "gif"};
    return set;
}

const std::set<std::string>& ScreenshotWatcher::videoTypes() {
    static const std::set<std::string> set{"mov", "mp4"};
    return set;
}

bool ScreenshotWatcher::isRecording(const std::filesystem::path& file) {
    return videoTypes().count(lowerExtension(file)) > 0;
}

std::filesystem::path ScreenshotWatcher::defaultFolder(platform::Defaults& defaults,
                                                       const platform::Folders& folders) {
    const auto home = folders.home();
    // The suite may be missing, and so may its value; either way the Desktop is used.
    if (auto* domain = defaults.suite("com.apple.screencapture")) {
        if (auto location = domain->string("location"); location && !location->empty()) {
            // The filesystem calls do not expand a tilde, so it is done here: "~/Shots" becomes
            // home / "Shots". Both leading characters are cut, because joining with "/Shots", an
            // absolute path, would discard the home folder.
            std::string path = *location;
            if (path == "~")
                path = home.string();
            else if (path.starts_with("~/"))
                path = (home / path.substr(2)).string();
            std::error_code ec;
            // With the error code, a path that is missing or cannot be examined gives false
            // instead of throwing.
            if (std::filesystem::is_directory(path, ec)) return std::filesystem::path(path);
        }
    }
    return home / "Desktop";
}

bool ScreenshotWatcher::isProtected(const std::filesystem::path& folder,
                                    const std::filesystem::path& home) {
    // Works on the text of the paths and does not touch the disk. Normalizing first makes
    // "/Users/me/Pictures/../Desktop" match the Desktop.
    const std::string path = folder.lexically_normal().string();
    const std::string base = home.lexically_normal().string();
    for (const char* name : {"Desktop", "Documents", "Downloads"})
        if (isUnder(path, (std::filesystem::path(base) / name).string())) return true;
    return path.find("/Library/Mobile Documents/") != std::string::npos;
}

std::vector<std::filesystem::path> ScreenshotWatcher::files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return {};
        const std::string name = it->path().filename().string();
        // arrived() skips the same names, so hidden files never enter `known_` by either way.
        if (name.starts_with(".")) continue;
        out.push_back(folder / name);
    }
    return out;
}

ScreenshotWatcher::ScreenshotWatcher(rt::MainLoop& loop, platform::ExtendedAttributes& attributes,
                                     OnShot onShot)
    : onShot(std::move(onShot)), loop_(loop), attributes_(attributes) {}

ScreenshotWatcher::~ScreenshotWatcher() = default;

void ScreenshotWatcher::start(const std::filesystem::path& folder) {
    // A restart begins from nothing: names, held events and looks of the former folder must not be
    // applied to the new one.
    stop();
    using Change = rt::FolderWatcher::Change;
    auto source = rt::FolderWatcher::watch(
        loop_, folder,
        lifetime_.guard([this](const std::vector<rt::FolderWatcher::Event>& events) {
            changed(events);
        }),
        Change::created | Change::deleted | Change::movedIn | Change::movedOut | Change::written |
            Change::overflow);
    // Without a watch `folder_` stays unset, which makes list() and changed() return at once.
    if (!source) return;
    folder_ = folder;
    source_ = std::move(source);
    // Listing after the watch has begun leaves no gap: a file made in between shows up as an
    // event, even if the listing holds it too.
    list();
}

void ScreenshotWatcher::stop() {
    source_.reset();
    folder_.reset();
    known_.clear();
    unmarked_.clear();
    // Makes listed() drop a listing still on the worker, so `listing_` can be cleared here and a
    // new start need not wait for it. `rounds_` is deliberately left running: were it reset, a
    // check scheduled before the stop could match a new round for the same name.
    ++generation_;
    seeded_ = false;
    listing_ = false;
    listAgain_ = false;
    held_.clear();
    arrivedWhileListing_.clear();
}

bool ScreenshotWatcher::marked(const std::filesystem::path& file) const {
    // Only the attribute's size is asked for, not its value: one byte or more counts as marked,
    // and a missing attribute counts as zero.
    return attributes_.size(file, captureAttribute).value_or(0) >= 1;
}

void ScreenshotWatcher::list() {
    if (!folder_) return;
    if (listing_) {
        // However many requests come during a listing, they lead to one more after it.
        listAgain_ = true;
        return;
    }
    listing_ = true;
    ++listings_;
    arrivedWhileListing_.clear();
    auto done = lifetime_.guard([this, generation = generation_](
                                    const std::vector<std::string>& names) {
        listed(names, generation);
    });
    // The worker gets its own copy of the folder and touches no member; `done` is only carried
    // through it and called back on the loop.
    rt::globalQueue(rt::QoS::utility).async(
        [folder = *folder_, loop = loop_.poster(), done = std::move(done)]() mutable {
            std::vector<std::string> names;
            for (const auto& file : files(folder)) names.push_back(file.filename().string());
            loop->post([done = std::move(done), names = std::move(names)]() mutable {
                done(names);
            });
        });
}

void ScreenshotWatcher::listed(const std::vector<std::string>& names, uint64_t generation) {
    // Must come before the flags are touched, as they may already belong to a newer listing.
    if (generation != generation_) return;
    listing_ = false;
    if (!seeded_) {
        // What was there at the start is not new.
        known_.insert(names.begin(), names.end());
        seeded_ = true;
        // `seeded_` has to be true by now, or changed() would put the events straight back into
        // `held_`.
        changed(std::exchange(held_, {}));
    } else {
        // Events were lost: forget the names that left, and look at the ones
        // that came without an event.
        const std::set<std::string> present(names.begin(), names.end());
        std::erase_if(known_, [&](const std::string& name) {
            return !present.contains(name) && !arrivedWhileListing_.contains(name);
        });
        std::erase_if(unmarked_, [&](const auto& entry) { return !known_.contains(entry.first); });
        // Every name is passed on, but arrived() returns early for the known ones, so only the
        // newcomers are examined.
        for (const auto& name : names) arrived(name, false);
    }
    arrivedWhileListing_.clear();
    // `listing_` is already false here, otherwise list() would just set the flag again.
    if (std::exchange(listAgain_, false)) list();
}

void ScreenshotWatcher::changed(const std::vector<rt::FolderWatcher::Event>& events) {
    using Change = rt::FolderWatcher::Change;
    if (!folder_) return;
    if (!seeded_) {
        held_.insert(held_.end(), events.begin(), events.end());
        return;
    }
    bool lost = false;
    for (const auto& event : events) {
        // Checked before the name, so an overflow that names no file still leads to a new listing.
        if (event.changes & Change::overflow) lost = true;
        if (event.name.empty()) continue;
        // Not the end of the event: one that carries both a removal and a creation goes on to
        // arrived() as a new file.
        if (event.changes & (Change::deleted | Change::movedOut)) {
            known_.erase(event.name);
            arrivedWhileListing_.erase(event.name);
            unmarked_.erase(event.name);
        }
        const bool fresh = event.changes & (Change::created | Change::movedIn);
        // Written and closed again while unmarked: whatever was writing it
        // may have taken longer than the looks ran (a slow or busy machine,
        // a large picture), so it is looked at afresh.
        if (!fresh && (event.changes & Change::written) && known_.contains(event.name) &&
            unmarked_.contains(event.name)) {
            examine(*folder_ / event.name);
            continue;
        }
        // A name made or moved in is a new file even where the name is known:
        // the first listing may have seen it already (it came while the
        // listing ran), or it replaced a file of that name.
        if (event.changes & (Change::created | Change::movedIn | Change::written))
            arrived(event.name, fresh);
    }
    // Left until the whole batch has been applied, and done once even if several events report a
    // loss.
    if (lost) list();
}

void ScreenshotWatcher::arrived(const std::string& name, bool fresh) {
    if (name.starts_with(".") || name.find('/') != std::string::npos) return;
    // Forgetting the name lets it pass the next test. A plain write to a known name stops there,
    // which keeps a shot that was created and then written from being reported twice.
    if (fresh) known_.erase(name);
    if (known_.contains(name)) return;
    const auto file = *folder_ / name;
    std::error_code ec;
    // The file may be gone again by the time its event is handled; its name is then not
    // remembered. symlink_status looks at the entry itself, so a link counts even when its target
    // is missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return;
    // Done before the extension is tested, so other files are remembered too and later writes to
    // them end early.
    known_.insert(name);
    if (listing_) arrivedWhileListing_.insert(name);
    const std::string ext = lowerExtension(file);
    if (!imageTypes().count(ext) && !videoTypes().count(ext)) return;
    examine(file);
}

void ScreenshotWatcher::examine(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    if (marked(file)) {
        // Removed before the report, so a later write does not start new looks for a shot already
        // reported.
        unmarked_.erase(name);
        onShot(Shot{file});
        return;
    }
    // A new round of looks; an earlier one for the name ends at its next.
    const uint64_t round = ++rounds_;
    // Replaces the number of any earlier round, whose pending check then no longer matches and
    // stops.
    unmarked_[name] = round;
    loop_.after(rt::seconds(0.4), lifetime_.guard([this, file, round] { check(file, 1, round); }));
}

void ScreenshotWatcher::check(const std::filesystem::path& file, int attempt, uint64_t round) {
    const auto name = file.filename().string();
    const auto it = unmarked_.find(name);
    // Reported, gone, stopped, or looked at in a later round.
    if (it == unmarked_.end() || it->second != round) return;
    if (marked(file)) {
        unmarked_.erase(it);
        onShot(Shot{file});
        return;
    }
    // The look in examine() is followed by attempts 1 to 6, the last about 2.4 s after the first.
    // The entry stays in `unmarked_` when they run out, which is how changed() knows to examine
    // the file again after a later write.
    if (attempt > 5) return;
    loop_.after(rt::seconds(0.4),
                lifetime_.guard([this, file, attempt, round] { check(file, attempt + 1, round); }));
}

}  // namespace watchers
