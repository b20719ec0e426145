#pragma once
// One clipboard history entry, its display title, and the word filter that
// the clipboard picker and the search panel share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/MainLoop.h"

namespace tools {

struct ClipboardItem {
    enum class Kind { text, link, image, files };

    std::string id;  // a UUID in upper case
    Kind kind = Kind::text;
    // text and link: the copied string; files: POSIX paths joined with
    // "\n"; image: empty.
    std::string text;
    std::optional<std::string> imageFile;  // image: the PNG's file name
    rt::WallTime date;
    // files: the paths one by one, so that a path holding a line feed
    // survives (`text` joins them for showing and filtering).
    std::vector<std::string> paths;

    bool operator==(const ClipboardItem&) const = default;
};

// The row title: trimmed text on one line, "Görsel" for an image, the
// first file name (and the number of further files) for files.
std::string displayTitle(const ClipboardItem& item);

// The items, in order, whose display title and text together contain every
// word of the query (split at blanks only), ignoring case and diacritics;
// all items for a query without words. With a limit, the first `limit` of them.
std::vector<ClipboardItem> filterClipboard(const std::vector<ClipboardItem>& items, std::string_view query,
                                           size_t limit = static_cast<size_t>(-1));

}  // namespace tools
