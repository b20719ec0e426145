/*
 * Runs one file search at a time: `search` arms a delayed `start`, whose query calls `finish` to
 * copy the paths out, drop the query and report. `stop` is the shared way back to idle.
 */
#include "tools/FileSearch.h"

#include "tools/SearchText.h"

namespace tools {

FileSearch::FileSearch(rt::MainLoop& loop, platform::FileSearchService& service) : loop_(loop), service_(service) {}

FileSearch::~FileSearch() {
    pending_.cancel();
    stop();
}

void FileSearch::search(const std::string& text) {
    pending_.cancel();
    pending_ = rt::WorkItem();
    stop();
    if (searchtext::characterCount(text) < 2) {
        if (!results_.empty()) {
            results_.clear();
            onChange();
        }
        return;
    }
    // `text` is captured by copy, because the caller's string may be gone when the delay ends.
    pending_ = loop_.after(debounce, lifetime_.guard([this, text] { start(text); }));
}

void FileSearch::start(const std::string& text) {
    query_ = service_.start(text, lifetime_.guard([this] { finish(); }));
}

void FileSearch::finish() {
    if (!query_) return;
    query_->disableUpdates();
    std::vector<std::filesystem::path> kept;
    const size_t n = std::min(query_->resultCount(), limit);
    // Only the first six results are looked at, so an item without a path
    // leaves fewer than six.
    for (size_t i = 0; i < n; ++i) {
        if (auto path = query_->resultPath(i)) kept.push_back(std::move(*path));
    }
    results_ = std::move(kept);
    // The query is dropped before `onChange`, so a callback that calls `search` again meets an
    // idle object with its results in place.
    stop();
    onChange();
}

void FileSearch::stop() {
    if (query_) {
        query_->stop();
        query_.reset();
    }
}

}  // namespace tools
