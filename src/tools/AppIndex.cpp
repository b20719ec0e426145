#include "tools/AppIndex.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <span>

#include "platform/PropertyList.h"
#include "rt/Files.h"
#include "rt/SerialQueue.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// Entry names, sorted so that scans are repeatable (the system lists in no
// promised order); nothing when the folder cannot be listed (missing, not a
// folder, no permission).
std::vector<std::string> listNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWithApp(const std::string& name) {
    return name.size() >= 4 && name.ends_with(".app");
}

struct BundleInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> name;
};

std::optional<std::string> stringValue(const platform::PlistValue& dict, const char* key) {
    const platform::PlistValue* value = dict.find(key);
    if (!value || !value->string()) return std::nullopt;
    return *value->string();
}

// The bundle's information file, in any property-list form; a bundle without
// a readable one has no identifier and no name. Anyone who can put a bundle
// in a scanned folder writes this file, so it goes through the bounded
// decoder, never straight to libplist.
BundleInfo readInfo(const fs::path& bundle) {
    BundleInfo info;
    static constexpr size_t maxInfoSize = 4 << 20;
    auto read = rt::readPlacedFile(bundle / "Contents" / "Info.plist", maxInfoSize);
    if (!read || read->empty()) return info;
    const std::string& data = *read;
    const auto root = platform::decodePropertyList(
        std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    if (!root || !root->dictionary()) return info;
    info.identifier = stringValue(*root, "CFBundleIdentifier");
    info.name = stringValue(*root, "CFBundleName");
    return info;
}

std::string removeAll(std::string text, std::string_view part) {
    std::string out;
    for (size_t at = text.find(part), from = 0;; at = text.find(part, from)) {
        if (at == std::string::npos) {
            out.append(text, from);
            break;
        }
        out.append(text, from, at - from);
        from = at + part.size();
    }
    return out;
}

}  // namespace

std::vector<fs::path> AppIndex::defaultRoots(const fs::path& home) {
    return {"/Applications",        "/Applications/Utilities",
            "/System/Applications", "/System/Applications/Utilities",
            home / "Applications",  "/System/Library/CoreServices/Applications"};
}

AppIndex::AppIndex(rt::MainLoop& loop, std::vector<fs::path> roots)
    : AppIndex(loop, [roots = std::move(roots)] { return scan(roots); }) {}

AppIndex::AppIndex(rt::MainLoop& loop, std::function<std::vector<App>()> scanner)
    : loop_(loop), scanner_(std::move(scanner)) {}

void AppIndex::load(std::function<void()> done) {
    if (loading_) return;
    loading_ = true;
    // The worker outlives nothing: what it found reaches this index only
    // while it is still there.
    auto loop = loop_.poster();
    auto apply = lifetime_.guard([this, done = std::move(done)](auto found) {
        apps_ = std::move(found);
        loading_ = false;
        if (done) done();
    });
    rt::globalQueue(rt::QoS::userInitiated)
        .async([loop, scanner = scanner_, apply = std::move(apply)]() mutable {
            auto found = scanner();
            loop->post([found = std::move(found), apply = std::move(apply)]() mutable {
                apply(std::move(found));
            });
        });
}

std::vector<AppIndex::App> AppIndex::scan(const std::vector<fs::path>& roots) {
    std::vector<App> apps;
    std::set<std::string> taken;
    for (const auto& folder : roots) {
        std::vector<fs::path> candidates;
        for (const auto& name : listNames(folder)) {
            fs::path path = folder / name;
            if (endsWithApp(name)) {
                candidates.push_back(path);
                continue;
            }
            for (const auto& inner : listNames(path)) {
                if (endsWithApp(inner)) candidates.push_back(path / inner);
            }
        }
        for (const auto& path : candidates) {
            BundleInfo info = readInfo(path);
            std::string id = info.identifier.value_or(path.string());
            if (!taken.insert(id).second) continue;
            App app;
            app.id = std::move(id);
            // The file manager shows a bundle by its folder name.
            app.title = removeAll(path.filename().string(), ".app");
            std::string fileName = path.stem().string();
            std::string bundleName = info.name.value_or(fileName);
            for (const std::string* n : {&app.title, &fileName, &bundleName}) {
                if (std::find(app.names.begin(), app.names.end(), *n) == app.names.end())
                    app.names.push_back(*n);
            }
            app.url = path;
            apps.push_back(std::move(app));
        }
    }
    return apps;
}

}  // namespace tools
