#pragma once
// Files in the home folder whose names contain the query, for the search
// panel: debounced by 0.15 s, at most 6, most recently changed first.
//
// Guarantees (main thread only):
// - `search` cancels a pending start and stops a running query first, so
//   only the last text of a burst of typing is searched.
// - A text of fewer than 2 characters searches nothing; it empties
//   `results` (calling `onChange` once) when they were not empty.
// - `onChange` runs after `results` changed from a finished query.
// - Nothing runs after the object is destroyed: a pending start and a
//   query's finish find it gone.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/FileSearch.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace tools {

class FileSearch {
public:
    static constexpr rt::Duration debounce = rt::seconds(0.15);
    static constexpr size_t limit = 6;

    FileSearch(rt::MainLoop& loop, platform::FileSearchService& service);
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    const std::vector<std::filesystem::path>& results() const { return results_; }
    std::function<void()> onChange = [] {};

    void search(const std::string& text);

private:
    void start(const std::string& text);
    void finish();
    void stop();

    rt::MainLoop& loop_;
    platform::FileSearchService& service_;
    std::vector<std::filesystem::path> results_;
    std::unique_ptr<platform::MetadataQuery> query_;
    rt::WorkItem pending_;
    rt::Lifetime lifetime_;
};

}  // namespace tools
