#pragma once
// File search over one folder that stands in for the home folder. A query
// walks the folder when it gathers (on a later turn of the main loop), so
// tests change files before or after starting a query as they need.
//
// - Matching folds case and diacritics ("rapor" finds "Rapor.PDF" and
//   "Rapör.txt"); folders match like files; application bundles (folders
//   named "*.app") are neither results nor searched inside.
// - Order: last modification time, newest first; equal times by path.
// - `setGathers(false)` makes queries that never finish, as a busy index
//   can; `startedQueries()` lists the texts of every query started.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileSearch.h"
#include "rt/MainLoop.h"

namespace platform {

class SimFileSearch : public FileSearchService {
public:
    SimFileSearch(rt::MainLoop& loop, std::filesystem::path root);

    std::unique_ptr<MetadataQuery> start(const std::string& nameContains,
                                         std::function<void()> didFinishGathering) override;

    const std::vector<std::string>& startedQueries() const { return started_; }
    void setGathers(bool gathers) { gathers_ = gathers; }
    // Items whose results should have no path (skipped by readers).
    void hidePathOf(std::filesystem::path item) { pathless_.push_back(std::move(item)); }

    // The matching items, newest first (what a query gathers now).
    std::vector<std::filesystem::path> matches(const std::string& nameContains) const;

private:
    rt::MainLoop& loop_;
    std::filesystem::path root_;
    std::vector<std::string> started_;
    std::vector<std::filesystem::path> pathless_;
    bool gathers_ = true;
};

}  // namespace platform
