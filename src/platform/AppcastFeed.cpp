/*
 * Reads an update feed into a list of items and compares version strings. `parse` walks the XML
 * token by token and keeps the names of the open elements in `path`: an item opens and closes at
 * depth 3, and its fields are read at depth 4. Version texts are gathered while the item is open
 * and settled when it closes, so an element wins over an attribute whichever comes first. A
 * failure at any point drops the items gathered so far.
 */
#include "platform/AppcastFeed.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>

namespace platform {

namespace {

// Empty pieces are skipped rather than counted as 0, so "1..2" gives {1, 2}, while a piece that is
// not a number keeps its place: "1.2b.3" gives {1, 0, 3}.
std::vector<int64_t> versionNumbers(std::string_view version) {
    std::vector<int64_t> out;
    size_t start = 0;
    while (start <= version.size()) {
        size_t dot = version.find('.', start);
        if (dot == std::string_view::npos) dot = version.size();
        std::string_view piece = version.substr(start, dot - start);
        start = dot + 1;
        if (piece.empty()) continue;
        // An optional sign, then digits only.
        int64_t value = 0;
        // `std::from_chars` accepts a minus but not a plus, so the plus is cut off here. No second
        // sign may follow it: "+-5" counts as 0.
        const bool plus = piece.front() == '+';
        std::string_view text = plus ? piece.substr(1) : piece;
        std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
        if (!digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size()) value = 0;
        }
        out.push_back(value);
    }
    return out;
}

std::string text(QStringView view) {
    return view.toString().toStdString();
}

}  // namespace

// The first place that differs decides. Equal versions answer false in both directions, as "2" and
// "2.0" do once the missing place is filled with 0.
bool isNewerVersion(std::string_view a, std::string_view b) {
    const auto x = versionNumbers(a);
    const auto y = versionNumbers(b);
    for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int64_t p = i < x.size() ? x[i] : 0;
        const int64_t q = i < y.size() ? y[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

AppcastFeed::Result AppcastFeed::parse(std::string_view xml) {
    Result result;
    // Checked before the bytes are copied for the reader, so an oversized feed costs no allocation
    // of its size.
    if (xml.size() > kMaxFeedBytes) {
        result.error = "the update feed is larger than " + std::to_string(kMaxFeedBytes) + " bytes";
        return result;
    }
    QXmlStreamReader reader(QByteArray(xml.data(), qsizetype(xml.size())));
    // Where the reader stands: rss > channel > item > field.
    std::vector<std::string> path;
    std::optional<AppcastItem> item;
    // A version may be given as an element and as an enclosure attribute;
    // one source is taken, never both joined: the first element, else the
    // first attribute.
    struct VersionSources {
        std::optional<std::string> element;
        std::optional<std::string> attribute;
        std::string take() const { return element.value_or(attribute.value_or("")); }
    } version, shortVersion;
    // The text of the item's field being read, which may come in pieces.
    std::string fieldText;
    bool sawRss = false;
    // Clears the items first, so an error is never returned together with a partial list.
    auto fail = [&](std::string message) {
        result.items.clear();
        result.error = std::move(message);
        return result;
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        // The predefined XML entities arrive as ordinary characters and are not refused here.
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            return fail("the update feed declares a document type");
        if (token == QXmlStreamReader::StartElement) {
            const std::string name = text(reader.name());
            path.push_back(name);
            // The element just opened is already counted: depth 16 passes and depth 17 fails.
            if (int(path.size()) > kMaxDepth) return fail("the update feed nests too deeply");
            if (path.size() == 1) {
                if (name != "rss") return fail("the update feed is not an RSS channel");
                sawRss = true;
            } else if (path.size() == 3 && path[1] == "channel" && name == "item") {
                if (result.items.size() >= kMaxItems) return fail("the update feed lists too many items");
                // The version sources live outside the item, so they are reset with it; otherwise
                // an item without a version would take over the one before it.
                item = AppcastItem{};
                version = {};
                shortVersion = {};
            } else if (item && path.size() == 4) {
                fieldText.clear();
                if (name == "enclosure") {
                    for (const auto& attribute : reader.attributes()) {
                        const std::string key = text(attribute.name());
                        const std::string value = text(attribute.value());
                        if (key == "url") {
                            item->enclosureURL = value;
                        } else if (key == "length") {
                            uint64_t length = 0;
                            auto [end, error] =
                                std::from_chars(value.data(), value.data() + value.size(), length);
                            // The end check refuses trailing characters: "12 kB" parses as 12 but
                            // stops early. An empty text or a minus sign fails as well, and the
                            // whole feed is refused, not just this item.
                            if (error != std::errc() || end != value.data() + value.size())
                                return fail("the update feed gives an enclosure length that is not a number");
                            item->length = length;
                        } else if (key == "edSignature") {
                            item->signature = value;
                        } else if (key == "version" && !version.attribute) {
                            version.attribute = value;
                        } else if (key == "shortVersionString" && !shortVersion.attribute) {
                            shortVersion.attribute = value;
                        }
                    }
                }
            }
        } else if (token == QXmlStreamReader::Characters && item && path.size() == 4) {
            // Only text directly inside the field counts, since a nested element makes the path
            // longer: `title` text around a nested tag is kept, the text within the tag is not.
            // HTML in a CDATA section arrives as characters and is kept whole.
            const std::string& field = path.back();
            const std::string value = text(reader.text());
            if (field == "title")
                item->title += value;
            else if (field == "description")
                item->description += value;
            else if (field == "version" || field == "shortVersionString")
                fieldText += value;
        } else if (token == QXmlStreamReader::EndElement) {
            if (item && path.size() == 4) {
                // The closing element is still the last entry of `path`, because the pop comes at
                // the end of this branch. The first element with visible text wins, and later ones
                // are ignored.
                VersionSources* sources = path.back() == "version"              ? &version
                                          : path.back() == "shortVersionString" ? &shortVersion
                                                                                : nullptr;
                // An empty element gives no version.
                if (sources && !sources->element &&
                    fieldText.find_first_not_of(" \t\r\n") != std::string::npos)
                    sources->element = fieldText;
            }
            if (item && path.size() == 3) {
                item->version = version.take();
                item->shortVersion = shortVersion.take();
                auto trim = [](std::string& s) {
                    const auto first = s.find_first_not_of(" \t\r\n");
                    const auto last = s.find_last_not_of(" \t\r\n");
                    // Both ends are inclusive, hence the + 1: for " 1.2\n" first is 1 and last is
                    // 3, so 3 characters are kept. Text that is all blank becomes empty.
                    s = first == std::string::npos ? "" : s.substr(first, last - first + 1);
                };
                trim(item->version);
                trim(item->shortVersion);
                trim(item->title);
                result.items.push_back(std::move(*item));
                // Moving out of the optional leaves it engaged, and an engaged `item` means that
                // an item is open. Without the reset, the next channel child to close at depth 3
                // would be added as another item.
                item.reset();
            }
            if (!path.empty()) path.pop_back();
        }
    }
    // The loop also ends when the reader meets an error, so a truncated or malformed feed is
    // noticed only here, after some items may have been gathered.
    if (reader.hasError())
        return fail("the update feed is not well-formed XML (" + text(reader.errorString()) +
                    ", line " + std::to_string(reader.lineNumber()) + ")");
    if (!sawRss) return fail("the update feed is empty");
    return result;
}

}  // namespace platform
