/*
 * Answers a name search by walking a real folder tree on a later turn of the main loop. The query
 * handed to the caller and the posted walk share one small state object: the walk fills in the
 * results, and the query reads them and can call the walk off.
 */
#include "platform/sim/SimFileSearch.h"

#include <algorithm>
#include <memory>

#include "rt/Text.h"

namespace platform {
namespace {

struct Shared {
    bool stopped = false;
    bool updating = true;
    std::vector<std::optional<std::filesystem::path>> results;
};

class SimQuery : public MetadataQuery {
public:
    explicit SimQuery(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // Dropping the query before the loop's turn cancels the walk, so the finish callback is not
    // called for a query nobody holds.
    ~SimQuery() override { shared_->stopped = true; }
    void disableUpdates() override { shared_->updating = false; }
    void stop() override { shared_->stopped = true; }
    size_t resultCount() const override { return shared_->results.size(); }
    std::optional<std::filesystem::path> resultPath(size_t index) const override {
        // An index past the end and a result whose path is hidden both give no path.
        return index < shared_->results.size() ? shared_->results[index] : std::nullopt;
    }

private:
    std::shared_ptr<Shared> shared_;
};

bool isApplicationBundle(const std::filesystem::directory_entry& e) {
    std::error_code ec;
    // A plain file named "x.app" is not a bundle and is matched like other files.
    return e.is_directory(ec) && e.path().extension() == ".app";
}

}  // namespace

SimFileSearch::SimFileSearch(rt::MainLoop& loop, std::filesystem::path root) : loop_(loop), root_(std::move(root)) {}

std::vector<std::filesystem::path> SimFileSearch::matches(const std::string& nameContains) const {
    struct Found {
        std::filesystem::path path;
        std::filesystem::file_time_type changed;
    };
    std::vector<Found> found;
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(
        root_, std::filesystem::directory_options::skip_permission_denied, ec);
    // An error, such as a missing root, ends the walk, and what was found so far is still
    // returned.
    for (auto end = std::filesystem::recursive_directory_iterator(); !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        if (isApplicationBundle(entry)) {
            it.disable_recursion_pending();
            continue;
        }
        // Skips only the entry itself; a folder whose name does not match is still searched
        // inside.
        if (!rt::localizedStandardContains(entry.path().filename().string(), nameContains, "en")) continue;
        std::error_code timeError;
        // When the time can't be read this is the earliest possible time, which sorts the item
        // last.
        auto changed = std::filesystem::last_write_time(entry.path(), timeError);
        found.push_back({entry.path(), changed});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.changed != b.changed) return a.changed > b.changed;
        return a.path < b.path;
    });
    std::vector<std::filesystem::path> out;
    for (auto& f : found) out.push_back(std::move(f.path));
    return out;
}

std::unique_ptr<MetadataQuery> SimFileSearch::start(const std::string& nameContains,
                                                    std::function<void()> didFinishGathering) {
    started_.push_back(nameContains);
    auto shared = std::make_shared<Shared>();
    // Without gathering, the text is still recorded, but the query stays empty and the callback is
    // never called.
    if (gathers_) {
        loop_.post([this, shared, text = nameContains, done = std::move(didFinishGathering)] {
            if (shared->stopped) return;
            for (auto& p : matches(text)) {
                bool hidden = std::find(pathless_.begin(), pathless_.end(), p) != pathless_.end();
                // A hidden item keeps its slot, so it still counts in `resultCount`.
                shared->results.push_back(hidden ? std::nullopt : std::optional(p));
            }
            done();
        });
    }
    return std::make_unique<SimQuery>(shared);
}

}  // namespace platform
