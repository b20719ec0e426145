/*
 * Keeps a published list in step with the progresses announced for one folder. A subscription
 * passes each announcement and withdrawal to the main loop, where added() appends an entry and
 * starts observing the progress, update() copies new figures into it, and removed() takes it out
 * and decides whether it counts as finished. The progress object's address ties the list and both
 * maps together. start() must come first, and stop() empties everything without reporting the
 * entries as finished.
 */
#include "watchers/DownloadMonitor.h"

#include <algorithm>

#include "rt/Text.h"
#include "watchers/WatcherViews.h"

namespace watchers {

namespace {

using Kind = platform::FileOperationKind;

}  // namespace

const std::set<std::string>& DownloadMonitor::partialExtensions() {
    static const std::set<std::string> set{"download", "crdownload", "part", "partial",
                                           "opdownload"};
    return set;
}

std::filesystem::path DownloadMonitor::downloadsFolder(const platform::Folders& folders) {
    auto folder = folders.downloads();
    if (folder.empty()) return folders.home() / "Downloads";
    return folder;
}

std::filesystem::path DownloadMonitor::finalURL(const std::filesystem::path& url) {
    // Strips one extension at most: "a.zip.crdownload" becomes "a.zip", and "a.part.download"
    // becomes "a.part".
    if (partialExtensions().count(lowerExtension(url))) return url.parent_path() / url.stem();
    return url;
}

DownloadMonitor::DownloadMonitor(rt::MainLoop& loop, platform::FileProgress& progress)
    : loop_(loop), service_(progress) {}

DownloadMonitor::~DownloadMonitor() {
    if (subscriber_) service_.removeSubscriber(subscriber_);
}

void DownloadMonitor::start(const std::filesystem::path& folder) {
    // A second start is ignored, even with another folder, until stop() clears the subscriber.
    if (subscriber_) return;
    auto weak = lifetime_.token();
    auto loop = loop_.poster();
    subscriber_ = service_.addSubscriber(
        folder, [this, weak, loop](std::shared_ptr<platform::Progress> progress) {
            loop->post([this, weak, progress] {
                if (!weak.expired()) added(progress);
            });
            // This handler holds the progress strongly, so removed() can still read its final
            // state after the writer lets go of it.
            return platform::FileProgress::Unpublishing([this, weak, loop, progress] {
                loop->post([this, weak, progress] {
                    if (!weak.expired()) removed(progress);
                });
            });
        });
}

void DownloadMonitor::stop() {
    if (subscriber_) service_.removeSubscriber(subscriber_);
    subscriber_ = nullptr;
    observers_.clear();
    progresses_.clear();
    downloads = std::vector<Download>{};
}

void DownloadMonitor::added(const std::shared_ptr<platform::Progress>& progress) {
    std::optional<std::filesystem::path> url = progress->fileURL;
    if (!url) url = progress->userInfoFileURL;
    if (!url) return;
    std::optional<Kind> kind = progress->fileOperationKind;
    if (!kind) kind = progress->userInfoFileOperationKind;
    // A progress that states no kind is accepted and listed as an ordinary download; only a stated
    // kind other than these two is turned away.
    if (kind && *kind != Kind::downloading && *kind != Kind::receiving) return;

    const ProgressID id = progress.get();
    // Holding the progress keeps its address from being reused by another object while that
    // address serves as an id.
    progresses_[id] = progress;
    // A progress announced twice (the writer published it again) stays one
    // entry: a second entry would never be removed and would show forever.
    const auto& list = downloads.value();
    const bool listed =
        std::any_of(list.begin(), list.end(), [id](const Download& d) { return d.id == id; });
    if (!listed) {
        auto next = list;
        next.push_back(Download{id, *url, std::max(progress->fractionCompleted, 0.0),
                                progress->completedUnitCount, progress->totalUnitCount,
                                kind == Kind::receiving});
        downloads = std::move(next);
    }
    auto weak = lifetime_.token();
    auto loop = loop_.poster();
    // Held weakly so that the progress's own handler does not keep it alive. Storing the
    // subscription under the id replaces an earlier one for the same progress.
    std::weak_ptr<platform::Progress> weakProgress = progress;
    observers_[id] =
        progress->fractionChanged().sink([this, weak, loop, weakProgress](const rt::Unit&) {
            loop->post([this, weak, weakProgress] {
                auto p = weakProgress.lock();
                if (!weak.expired() && p) update(p);
            });
        });
}

void DownloadMonitor::update(const std::shared_ptr<platform::Progress>& progress) {
    const ProgressID id = progress.get();
    auto find = [&] {
        const auto& list = downloads.value();
        return std::find_if(list.begin(), list.end(),
                            [id](const Download& d) { return d.id == id; }) -
               list.begin();
    };
    const auto index = size_t(find());
    // An update posted before the removal can run after it; the search then yields the list's
    // size, and nothing is written.
    if (index >= downloads->size()) return;
    // Three publications, as three property writes would make.
    downloads.modify([&](std::vector<Download>& l) {
        l[index].fraction = std::max(progress->fractionCompleted, 0.0);
    });
    downloads.modify(
        [&](std::vector<Download>& l) { l[index].completed = progress->completedUnitCount; });
    downloads.modify([&](std::vector<Download>& l) { l[index].total = progress->totalUnitCount; });
}

void DownloadMonitor::removed(const std::shared_ptr<platform::Progress>& progress) {
    const ProgressID id = progress.get();
    observers_.erase(id);
    progresses_.erase(id);
    const auto& list = downloads.value();
    auto it =
        std::find_if(list.begin(), list.end(), [id](const Download& d) { return d.id == id; });
    if (it == list.end()) return;
    // Copied because `list` and `it` refer to the published vector, which the assignment below
    // replaces.
    const Download entry = *it;
    auto next = list;
    next.erase(next.begin() + (it - list.begin()));
    downloads = std::move(next);

    // Cancelling overrules the rest; otherwise one sign of completion is enough. A fraction of
    // 0.9995 passes despite falling short of 1, and the check for a positive total keeps 0 of 0
    // units from counting as complete.
    const bool finished =
        !progress->isCancelled && (progress->isFinished || progress->fractionCompleted >= 0.999 ||
                                   (progress->totalUnitCount > 0 &&
                                    progress->completedUnitCount >= progress->totalUnitCount));
    if (!finished) return;
    const auto url = finalURL(entry.url);
    loop_.after(rt::seconds(0.6),
                lifetime_.guard([this, url, airDrop = entry.airDrop] { onFinish(url, airDrop); }));
}

}  // namespace watchers
