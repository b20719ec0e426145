#pragma once
// File search by name over one real folder, walked as a search index would
// answer: the home folder on the desktop, a test's folder on the simulated
// Mac.
//
// - Matching folds case and diacritics ("rapor" finds "Rapor.PDF" and
//   "Rapör.txt"); folders match like files; application bundles (folders
//   named "*.app"), hidden items (names starting with ".") and the excluded
//   folders (the application's own data) are neither results nor searched
//   inside.
// - A walk looks at no more than `kMaxVisited` items and `kMaxDepth` levels,
//   so a huge or looping tree costs a bounded amount of work. A folder that
//   cannot be read (one we may not enter, one removed while it is walked) is
//   skipped; the walk goes on with the rest.
// - Order: last modification time, newest first; equal times by path.
// - `Gathering::onWorker`: each query walks on the search's own worker and
//   its results come back through the main loop, so the main thread never
//   waits for the disk; a query stopped (overtaken by a newer one) ends its
//   walk early and delivers nothing. `Gathering::onLoop`: the walk runs on a
//   later turn of the main loop, so tests change files before or after
//   starting a query as they need.
// - `setGathers(false)` makes queries that never finish, as a busy index
//   can; `startedQueries()` lists the texts of every query started.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSearch.h"
#include "rt/MainLoop.h"

namespace rt {
class SerialQueue;
}

namespace platform {

class FolderFileSearch : public FileSearchService {
public:
    enum class Gathering { onLoop, onWorker };
    static constexpr size_t kMaxVisited = 200'000;
    static constexpr int kMaxDepth = 32;

    FolderFileSearch(rt::MainLoop& loop, std::filesystem::path root,
                  Gathering gathering = Gathering::onLoop,
                  std::vector<std::filesystem::path> excluded = {});
    ~FolderFileSearch() override;

    std::unique_ptr<MetadataQuery> start(const std::string& nameContains,
                                         std::function<void()> didFinishGathering) override;

    const std::vector<std::string>& startedQueries() const { return started_; }
    void setGathers(bool gathers) { gathers_ = gathers; }
    // Items whose results should have no path (skipped by readers).
    void hidePathOf(std::filesystem::path item) { pathless_.push_back(std::move(item)); }

    // The matching items, newest first (what a query gathers now).
    // `visiting` is told of each item as the walk reaches it, before the
    // walk looks inside (tests change the tree under a walk with it).
    using Visiting = std::function<void(const std::filesystem::path&)>;
    std::vector<std::filesystem::path> matches(const std::string& nameContains,
                                               const Visiting& visiting = {}) const;

private:
    struct Walk;
    static std::vector<std::filesystem::path> walk(const Walk& w, const std::function<bool()>& stop,
                                                   const Visiting& visiting = {});

    rt::MainLoop& loop_;
    std::filesystem::path root_;
    std::vector<std::filesystem::path> excluded_;
    std::vector<std::string> started_;
    std::vector<std::filesystem::path> pathless_;
    bool gathers_ = true;
    // Read by walks on the worker, so that closing ends the one running.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<rt::SerialQueue> worker_;
};

}  // namespace platform
