/*
 * Walks a folder tree for items whose folded name contains a text and hands their paths to a query
 * object. A search copies what the walk needs, runs it on the worker or on a later loop turn, and
 * delivers on the main loop, where the results are filled in before the finish handler runs. The
 * query and its pending work share one state block: stopping or destroying the query sets its
 * stopped flag, destroying the search clears alive_, and either one keeps a late delivery from
 * happening.
 */
#include "platform/FolderFileSearch.h"

#include <algorithm>
#include <memory>

#include "rt/SerialQueue.h"
#include "rt/Text.h"

namespace platform {

struct FolderFileSearch::Walk {
    std::filesystem::path root;
    std::vector<std::filesystem::path> excluded;
    std::string text;
};

namespace {

struct Shared {
    // Set on the main thread, read by a walk on the worker.
    std::atomic<bool> stopped = false;
    bool updating = true;
    std::vector<std::optional<std::filesystem::path>> results;
};

class SimQuery : public MetadataQuery {
public:
    explicit SimQuery(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // The caller must keep the query: letting it go cancels the search.
    ~SimQuery() override { shared_->stopped = true; }
    void disableUpdates() override { shared_->updating = false; }
    void stop() override { shared_->stopped = true; }
    size_t resultCount() const override { return shared_->results.size(); }
    std::optional<std::filesystem::path> resultPath(size_t index) const override {
        return index < shared_->results.size() ? shared_->results[index] : std::nullopt;
    }

private:
    std::shared_ptr<Shared> shared_;
};

bool isApplicationBundle(const std::filesystem::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec) && e.path().extension() == ".app";
}

bool isHidden(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

}  // namespace

FolderFileSearch::FolderFileSearch(rt::MainLoop& loop, std::filesystem::path root, Gathering gathering,
                             std::vector<std::filesystem::path> excluded)
    : loop_(loop), root_(std::move(root)), excluded_(std::move(excluded)) {
    if (gathering == Gathering::onWorker) worker_ = std::make_unique<rt::SerialQueue>("file-search");
}

FolderFileSearch::~FolderFileSearch() {
    *alive_ = false;
    // The walk running and those queued end at once, so joining the worker
    // waits for no whole walk.
    worker_.reset();
}

std::vector<std::filesystem::path> FolderFileSearch::walk(const Walk& w, const std::function<bool()>& stop,
                                                      const Visiting& visiting) {
    namespace fs = std::filesystem;
    struct Found {
        fs::path path;
        fs::file_time_type changed;
    };
    std::vector<Found> found;
    const std::string needle = rt::foldCaseAndDiacritics(w.text, "en");
    // An empty needle would be found in every name and so list the whole tree.
    if (needle.empty()) return {};
    // One open folder per level. A folder that cannot be read (removed while
    // it is walked, too many open files, ...) is skipped like one we may not
    // enter; the library's recursive iterator would end the whole walk there.
    std::vector<fs::directory_iterator> open;
    auto enter = [&](const fs::path& folder) {
        std::error_code ec;
        fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (!ec && it != fs::directory_iterator()) open.push_back(std::move(it));
    };
    enter(w.root);
    size_t visited = 0;
    while (!open.empty()) {
        auto& it = open.back();
        if (it == fs::directory_iterator()) {
            open.pop_back();
            continue;
        }
        // The entry is copied and the iterator advanced before enter is called below, because its
        // push_back may move the vector's elements and leave the reference dangling.
        const fs::directory_entry entry = *it;
        // Items directly in the root have depth 0 and the deepest looked at have 31, as a folder
        // at depth 31 fails the test 31 + 1 < 32. A finished folder stays on the stack until those
        // entered from it are done, so the count holds.
        const size_t depth = open.size() - 1;
        std::error_code ec;
        // On an error the folder's further entries are skipped (the
        // iterator ends).
        it.increment(ec);
        // Item 200,001 ends the walk; what was found until then is still sorted and returned.
        if (stop() || ++visited > kMaxVisited) break;
        if (visiting) visiting(entry.path());
        // Paths are compared as written, so an excluded folder given with a trailing slash matches
        // nothing.
        const bool excluded =
            std::find(w.excluded.begin(), w.excluded.end(), entry.path()) != w.excluded.end();
        if (isHidden(entry.path()) || excluded || isApplicationBundle(entry)) continue;
        const std::string name = rt::foldCaseAndDiacritics(entry.path().filename().string(), "en");
        if (name.find(needle) != std::string::npos) {
            std::error_code timeError;
            // On failure, as for a dangling link, this is the smallest file time, so the item
            // sorts last.
            auto changed = fs::last_write_time(entry.path(), timeError);
            found.push_back({entry.path(), changed});
        }
        // Links to folders are not followed, so a walk never loops.
        if (static_cast<int>(depth) + 1 < kMaxDepth && entry.is_directory(ec) && !entry.is_symlink(ec))
            enter(entry.path());
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.changed != b.changed) return a.changed > b.changed;
        return a.path < b.path;
    });
    std::vector<std::filesystem::path> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.path));
    return out;
}

std::vector<std::filesystem::path> FolderFileSearch::matches(const std::string& nameContains,
                                                         const Visiting& visiting) const {
    return walk({root_, excluded_, nameContains}, [] { return false; }, visiting);
}

std::unique_ptr<MetadataQuery> FolderFileSearch::start(const std::string& nameContains,
                                                    std::function<void()> didFinishGathering) {
    started_.push_back(nameContains);
    auto shared = std::make_shared<Shared>();
    if (!gathers_) return std::make_unique<SimQuery>(shared);
    // Runs on the main thread with what a walk found.
    auto deliver = [this, alive = alive_, shared, done = std::move(didFinishGathering)](
                       std::vector<std::filesystem::path> paths) {
        // The alive flag is tested first: it tells whether the search still exists, and pathless_
        // below belongs to it.
        if (!*alive || shared->stopped) return;
        for (auto& p : paths) {
            bool hidden = std::find(pathless_.begin(), pathless_.end(), p) != pathless_.end();
            // A hidden item keeps its place: three paths with one hidden still count as 3 results,
            // one of them without a path.
            shared->results.push_back(hidden ? std::nullopt : std::optional(std::move(p)));
        }
        done();
    };
    Walk w{root_, excluded_, nameContains};
    if (worker_) {
        // The walk uses only copies and shared flags; the search pointer held inside deliver is
        // followed only back on the main loop.
        worker_->async([&loop = loop_, w = std::move(w), alive = alive_, shared,
                        deliver = std::move(deliver)]() mutable {
            auto stop = [&] { return shared->stopped || !*alive; };
            if (stop()) return;
            auto paths = walk(w, stop);
            // A stop that comes after this check, while the post waits its turn, is caught again
            // in deliver.
            if (stop()) return;
            loop.post([deliver = std::move(deliver), paths = std::move(paths)]() mutable {
                deliver(std::move(paths));
            });
        });
    } else {
        loop_.post([w = std::move(w), shared, deliver = std::move(deliver)]() mutable {
            if (shared->stopped) return;
            // The stop test can stay false here: the walk and a call to stop share the main
            // thread, so the flag cannot change during the walk.
            deliver(walk(w, [] { return false; }));
        });
    }
    return std::make_unique<SimQuery>(shared);
}

}  // namespace platform
