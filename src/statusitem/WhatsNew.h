#pragma once
// What a version brings: the items of the application's own release-notes
// file ("WhatsNew.json" in the resources), shown once after an upgrade, and
// those of an offered update's HTML release notes. Also the version rule
// both use. Stateless but for the defaults key "lastLaunchedVersion".
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class Bundle;
class DefaultsStore;
}  // namespace platform

namespace statusitem {

struct WhatsNewItem {
    std::string symbol;
    std::string title;
    std::string detail;
    // Where to find or switch it; empty when there is nothing to say.
    std::string how;

    bool operator==(const WhatsNewItem&) const = default;
};

struct WhatsNew {
    static constexpr const char* kLastLaunchedVersionKey = "lastLaunchedVersion";
    // The release-notes file is ours, but a resource folder is only as
    // trustworthy as the disk: a larger file is not read.
    static constexpr size_t kMaxFileBytes = 1 << 20;

    struct Pending {
        std::string version;
        std::vector<WhatsNewItem> items;
        bool operator==(const Pending&) const = default;
    };

    // The bundle's short version string, else "0".
    static std::string currentVersion(const platform::Bundle& bundle);
    // Whether `a` is newer than `b`: dot-separated whole numbers compared
    // in turn, missing places and pieces that are not numbers counting 0.
    static bool isNewer(std::string_view a, std::string_view b);
    // Version -> items of the file in the chosen language; empty when the
    // file is missing or unusable in any part.
    static std::map<std::string, std::vector<WhatsNewItem>> all(
        const std::optional<std::string>& data, bool turkish);
    // The launch decision: what to show once after an upgrade (every
    // version after the last launched one up to the current, newest first).
    // Stores the current version, whatever the answer.
    static std::optional<Pending> pendingAtLaunch(platform::DefaultsStore& defaults,
                                                  const std::string& current,
                                                  const std::optional<std::string>& data,
                                                  bool turkish);
    // The release-note items of an update's HTML: every
    // `<li data-symbol="S"><b>TITLE</b> — DETAIL</li>`, entities undone.
    static std::vector<WhatsNewItem> itemsFromHTML(std::string_view html);
    // The release-notes file of the bundle, read with its size capped.
    static std::optional<std::string> resource(const platform::Bundle& bundle);
};

}  // namespace statusitem
