/*
 * Keeps two lists, subscribers by folder and published progresses by file, and introduces them to
 * each other whichever arrives first. Each subscriber's handler may return a callback, which is
 * stored with the progress and run when that progress is unpublished. State changes go straight
 * into the shared `Progress` object, which announces its fraction to whoever listens. The
 * "download" control event drives the same calls and finds running downloads by name.
 */
#include "platform/sim/SimFileProgress.h"

#include "platform/sim/SimControlEvents.h"

#include <algorithm>

namespace platform {

namespace {

// Compares path spellings without touching the disk. A file "/d/a.zip" is directly in "/d", while
// "/d/sub/a.zip" is not, so subscribers hear nothing of deeper folders.
bool isDirectlyIn(const std::filesystem::path& file, const std::filesystem::path& folder) {
    return file.parent_path().lexically_normal() == folder.lexically_normal();
}

}  // namespace

FileProgress::Subscriber SimFileProgress::addSubscriber(const std::filesystem::path& folder,
                                                        Publishing handler) {
    auto sub = std::make_shared<Sub>(Sub{folder, std::move(handler)});
    subscribers_.push_back(sub);
    // A late subscriber is told at once of matching progresses that are already running, before it
    // even has its token back.
    for (auto& published : published_) offer(sub, published);
    return sub;
}

void SimFileProgress::removeSubscriber(const Subscriber& subscriber) {
    auto* raw = static_cast<const Sub*>(subscriber.get());
    // The token's address is the subscriber's identity, the same key used in the `unpublishers`
    // maps. The stored callbacks are dropped without being run, so a later `unpublish` does not
    // call a subscriber that has left.
    std::erase_if(subscribers_, [raw](const auto& s) { return s.get() == raw; });
    for (auto& published : published_) published.unpublishers.erase(raw);
}

void SimFileProgress::offer(const std::shared_ptr<Sub>& sub, Published& published) {
    // `folder` of a published entry holds the path of the file itself; its parent is what gets
    // compared with the subscriber's folder.
    if (!isDirectlyIn(published.folder, sub->folder)) return;
    // An empty answer means the handler wants no word of the end. When the same progress is
    // offered again, a new callback replaces the old one, so one subscriber has at most one per
    // progress.
    if (auto unpublish = sub->handler(published.progress))
        published.unpublishers[sub.get()] = unpublish;
}

std::shared_ptr<Progress> SimFileProgress::publish(const std::filesystem::path& file,
                                                   const Options& options) {
    auto progress = std::make_shared<Progress>();
    if (options.urlInUserInfo)
        progress->userInfoFileURL = file;
    else
        progress->fileURL = file;
    if (options.kindGiven) {
        if (options.kindInUserInfo)
            progress->userInfoFileOperationKind = options.kind;
        else
            progress->fileOperationKind = options.kind;
    }
    progress->totalUnitCount = options.total;
    // The entry must be in the list before `republish`, which looks the progress up there and
    // offers nothing when it is absent.
    published_.push_back(Published{progress, file, {}});
    republish(progress);
    return progress;
}

void SimFileProgress::republish(const std::shared_ptr<Progress>& progress) {
    // Handlers may subscribe or publish in turn; walk a copy.
    auto subs = subscribers_;
    for (auto& sub : subs) {
        // Looked up afresh for each subscriber, since an earlier handler may have changed the list
        // or ended this very progress; then the rest are not told.
        auto it = std::find_if(published_.begin(), published_.end(),
                               [&](const Published& p) { return p.progress == progress; });
        if (it != published_.end()) offer(sub, *it);
    }
}

void SimFileProgress::setCompleted(const std::shared_ptr<Progress>& progress, int64_t completed) {
    progress->completedUnitCount = completed;
    // With an unknown total (-1) or a total of 0 the fraction keeps its old value, which also
    // avoids dividing by zero. 25 of 100 gives 0.25.
    if (progress->totalUnitCount > 0)
        progress->fractionCompleted = double(completed) / double(progress->totalUnitCount);
    progress->announceFraction();
}

void SimFileProgress::setFraction(const std::shared_ptr<Progress>& progress, double fraction) {
    progress->fractionCompleted = fraction;
    progress->announceFraction();
}

void SimFileProgress::finish(const std::shared_ptr<Progress>& progress) {
    if (progress->totalUnitCount > 0) progress->completedUnitCount = progress->totalUnitCount;
    progress->fractionCompleted = 1;
    // Set before the announcement, so a listener woken by the final fraction already sees the
    // progress as finished.
    progress->isFinished = true;
    progress->announceFraction();
}

void SimFileProgress::cancel(const std::shared_ptr<Progress>& progress) {
    // Only raises the flag: nothing is announced and the progress stays published until
    // `unpublish`.
    progress->isCancelled = true;
}

void SimFileProgress::unpublish(const std::shared_ptr<Progress>& progress) {
    auto it = std::find_if(published_.begin(), published_.end(),
                           [&](const Published& p) { return p.progress == progress; });
    if (it == published_.end()) return;
    // The callbacks are moved out and the entry erased before any of them runs, so they find the
    // progress already gone. Unpublishing it a second time finds nothing and returns.
    auto unpublishers = std::move(it->unpublishers);
    published_.erase(it);
    for (auto& [sub, unpublish] : unpublishers) unpublish();
}

void SimFileProgress::addControlEvents(SimControl& control, std::filesystem::path downloads) {
    control.add(
        "download",
        "a download into Downloads: {name, action: start|progress|finish|cancel, total?, "
        "completed?, "
        "airDrop?}; a browser writes name + \".download\" until it finishes",
        [this, downloads](const nlohmann::json& request) -> nlohmann::json {
            const std::string name = SimControl::text(request, "name");
            if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
                throw SimControl::BadRequest("name must be a plain file name");
            const std::string action = SimControl::text(request, "action");
            auto found = named_.find(name);
            if (action == "start") {
                if (found != named_.end())
                    throw SimControl::BadRequest("already downloading " + name);
                const bool airDrop = SimControl::flag(request, "airDrop", false);
                Options options;
                options.kind =
                    airDrop ? FileOperationKind::receiving : FileOperationKind::downloading;
                options.total = simfield::optionalByteCount(request, "total").value_or(-1);
                // The map is keyed by the plain name while the file may differ: "a.zip" is
                // published as "a.zip.download", or as "a.zip" for an airDrop.
                named_[name] = publish(downloads / (airDrop ? name : name + ".download"), options);
                return nullptr;
            }
            if (found == named_.end()) throw SimControl::BadRequest("no download named " + name);
            auto progress = found->second;
            if (action == "progress") {
                const auto completed = simfield::optionalByteCount(request, "completed");
                if (!completed) simfield::reject("completed", "a whole number of bytes, 0 or more");
                setCompleted(progress, *completed);
            } else if (action == "finish" || action == "cancel") {
                if (action == "finish")
                    finish(progress);
                else
                    cancel(progress);
                // `progress` is a copy of the shared pointer, so it outlives this erase. With the
                // name freed, the same download can be started again.
                named_.erase(found);
                unpublish(progress);
            } else {
                throw SimControl::BadRequest("action must be start, progress, finish or cancel");
            }
            return nullptr;
        });
}

}  // namespace platform
