#pragma once
// Finding files by name in the user's home folder (a metadata query of the
// system's file index).
//
// Guarantees:
// - `start` returns at once; the query gathers in the background and
//   `didFinishGathering` runs once, on the main thread, never inside `start`.
// - Results are the items under the home folder whose file name contains
//   the text, ignoring case and diacritics, that are not application
//   bundles, ordered by the time their content last changed, most recent
//   first.
// - After `stop` (or once the query is destroyed) `didFinishGathering` no
//   longer runs. Main thread only.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class MetadataQuery {
public:
    virtual ~MetadataQuery() = default;
    // Ends live updates: the results stay as gathered.
    virtual void disableUpdates() = 0;
    virtual void stop() = 0;
    virtual size_t resultCount() const = 0;
    // The path of result `index`; none when that item has no path.
    virtual std::optional<std::filesystem::path> resultPath(size_t index) const = 0;
};

class FileSearchService {
public:
    virtual ~FileSearchService() = default;
    virtual std::unique_ptr<MetadataQuery> start(const std::string& nameContains,
                                                 std::function<void()> didFinishGathering) = 0;
};

}  // namespace platform
