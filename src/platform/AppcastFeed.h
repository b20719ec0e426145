#pragma once
// An update feed in the appcast format: an RSS 2.0 channel whose items each
// offer one version of the application, with its release notes as HTML and
// an enclosure (the archive's address, its length in bytes and its Ed25519
// signature). The version fields and the signature are attributes or
// elements of a namespace of their own; they are found by local name, so
// the prefix a feed uses does not matter.
//
// The feed comes from the network: it is refused when it is larger than
// `kMaxFeedBytes`, nests deeper than `kMaxDepth`, declares a document type
// (no entity of its own is ever expanded) or is not well-formed XML.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct AppcastItem {
    std::string title;
    // The comparable version and the one people see.
    std::string version;
    std::string shortVersion;
    // HTML; empty when the item has none.
    std::string description;
    std::string enclosureURL;
    // 0 when the feed gives none.
    uint64_t length = 0;
    // Base64, as the feed gives it; empty when absent.
    std::string signature;

    bool operator==(const AppcastItem&) const = default;
};

struct AppcastFeed {
    static constexpr size_t kMaxFeedBytes = 1 << 20;
    static constexpr int kMaxDepth = 16;
    static constexpr size_t kMaxItems = 500;

    struct Result {
        std::vector<AppcastItem> items;
        // Empty when the feed was read.
        std::string error;
        bool ok() const { return error.empty(); }
    };

    static Result parse(std::string_view xml);
};

// Whether version `a` is newer than `b`: the dot-separated pieces compared
// as whole numbers in turn, missing places counting 0 and pieces that are
// not numbers (or overflow) counting 0, so 1.10 is newer than 1.9 and 1.2
// equals 1.2.0.
bool isNewerVersion(std::string_view a, std::string_view b);

}  // namespace platform
