/*
 * Turns a history entry into a one-line title and filters a list of entries by query words. The
 * filter searches each title joined with the raw text, so the title's wording also decides what a
 * query finds: an image, whose text is empty, is found through its translated title.
 */
#include "tools/ClipboardItem.h"

#include <algorithm>
#include <filesystem>

#include "app/L10n.h"
#include "rt/Text.h"
#include "tools/SearchText.h"

namespace tools {
namespace {

// Empty parts are dropped: "a  b" split at blanks gives "a" and "b", and a query of blanks alone
// gives no words.
std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find(separator, from);
        if (end == std::string_view::npos) end = text.size();
        if (end > from) parts.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

}  // namespace

std::string displayTitle(const ClipboardItem& item) {
    switch (item.kind) {
        case ClipboardItem::Kind::text:
        case ClipboardItem::Kind::link:
            return searchtext::replaceAll(rt::trimmed(item.text), "\n", " ");
        case ClipboardItem::Kind::image:
            return app::L("Görsel");
        case ClipboardItem::Kind::files: {
            // Entries that carry no separate paths are split back from the joined text.
            const auto paths = item.paths.empty() ? splitAt(item.text, '\n') : item.paths;
            if (paths.empty()) return {};
            std::string first = std::filesystem::path(paths[0]).filename().string();
            if (paths.size() == 1) return first;
            return app::L("%@ ve %@ dosya daha", {first, std::to_string(paths.size() - 1)});
        }
    }
    return {};
}

std::vector<ClipboardItem> filterClipboard(const std::vector<ClipboardItem>& items, std::string_view query,
                                           size_t limit) {
    auto words = splitAt(query, ' ');
    if (words.empty()) {
        return std::vector<ClipboardItem>(items.begin(), items.begin() + static_cast<long>(std::min(limit, items.size())));
    }
    std::vector<ClipboardItem> kept;
    for (const auto& item : items) {
        if (kept.size() >= limit) break;
        // The words hold no blank, so the blank put in here stops a match from running from the
        // title into the text.
        const std::string haystack = displayTitle(item) + " " + item.text;
        bool all = true;
        for (const auto& w : words) {
            if (!searchtext::standardContains(haystack, w)) {
                all = false;
                break;
            }
        }
        if (all) kept.push_back(item);
    }
    return kept;
}

}  // namespace tools
