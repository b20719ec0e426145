/*
 * Produces what's-new items from two sources: the bundle's JSON file and the HTML of an update's
 * notes. For the first, `resource` reads the text, `all` turns such text into a version map, and
 * `pendingAtLaunch` picks from that map by comparing the current version with the one stored in
 * the defaults. For the second, `itemsFromHTML` scans the markup and undoes its entities. Bad JSON
 * yields nothing at all, whereas malformed HTML keeps the items already found.
 */
#include "statusitem/WhatsNew.h"

#include <algorithm>

#include "platform/AppcastFeed.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/SoftwareUpdate.h"
#include "rt/Files.h"
#include "rt/Json.h"

namespace statusitem {

namespace {

// `from` must not be empty: the search position advances by its length, so an empty one would loop
// forever. Inserted text is not searched again, since the scan runs on the original.
std::string replaceAll(const std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    for (size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
        out.append(text, at, found - at);
        out.append(to);
    }
    out.append(text, at, std::string::npos);
    return out;
}

// "&amp;" goes last, so an escaped entity stays escaped once.
std::string unescape(std::string text) {
    text = replaceAll(text, "&lt;", "<");
    text = replaceAll(text, "&gt;", ">");
    text = replaceAll(text, "&quot;", "\"");
    text = replaceAll(text, "&#x27;", "'");
    text = replaceAll(text, "&#39;", "'");
    return replaceAll(text, "&amp;", "&");
}

bool readText(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::string WhatsNew::currentVersion(const platform::Bundle& bundle) {
    return bundle.shortVersion().value_or("0");
}

bool WhatsNew::isNewer(std::string_view a, std::string_view b) {
    return platform::isNewerVersion(a, b);
}

std::map<std::string, std::vector<WhatsNewItem>> WhatsNew::all(
    const std::optional<std::string>& data, bool turkish) {
    if (!data) return {};
    auto json = rt::parseJson(*data);
    if (!json || !json->is_object()) return {};
    // Filled version by version but returned only at the end: every early return below gives an
    // empty map, dropping the versions already read.
    std::map<std::string, std::vector<WhatsNewItem>> out;
    for (const auto& [version, entries] : json->items()) {
        if (!entries.is_array()) return {};
        std::vector<WhatsNewItem> items;
        for (const auto& entry : entries) {
            if (!entry.is_object()) return {};
            std::string symbol;
            if (!readText(entry, "symbol", symbol)) return {};
            // Both languages must be whole, also when one is wanted.
            WhatsNewItem texts[2];
            const char* languages[2] = {"en", "tr"};
            for (int i = 0; i < 2; ++i) {
                auto it = entry.find(languages[i]);
                if (it == entry.end() || !it->is_object()) return {};
                if (!readText(*it, "title", texts[i].title) ||
                    !readText(*it, "detail", texts[i].detail) || !readText(*it, "how", texts[i].how))
                    return {};
            }
            WhatsNewItem item = texts[turkish ? 1 : 0];
            item.symbol = symbol;
            items.push_back(std::move(item));
        }
        out[version] = std::move(items);
    }
    return out;
}

std::optional<WhatsNew::Pending> WhatsNew::pendingAtLaunch(platform::DefaultsStore& defaults,
                                                           const std::string& current,
                                                           const std::optional<std::string>& data,
                                                           bool turkish) {
    // Read before the key is overwritten below; afterwards the previous version would be lost.
    const auto last = defaults.string(kLastLaunchedVersionKey);
    // Without a stored version, either of two other defaults counts as a sign that the application
    // ran before. With none of the three this is a first launch, which stores the version and
    // shows nothing.
    const bool upgrade = last || defaults.contains(platform::SoftwareUpdate::kLaunchedBeforeKey) ||
                         defaults.contains("statusStyle");
    defaults.set(kLastLaunchedVersionKey, current);
    if (!upgrade) return std::nullopt;
    if (last && !isNewer(current, *last)) return std::nullopt;

    // The file's order (sorted by name) breaks ties between equal versions.
    const auto entries = all(data, turkish);
    // Points into `entries`, which stays unchanged until the items are copied out.
    std::vector<const std::pair<const std::string, std::vector<WhatsNewItem>>*> kept;
    for (const auto& entry : entries) {
        const std::string& v = entry.first;
        // With last 1.2 and current 1.4, the versions 1.3 and 1.4 are kept while 1.2 and 1.5 are
        // not. Without a last version only the key spelled exactly like the current one counts, so
        // 1.4.0 does not match 1.4.
        const bool keep = last ? !isNewer(v, current) && isNewer(v, *last) : v == current;
        if (keep) kept.push_back(&entry);
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](auto* a, auto* b) { return isNewer(a->first, b->first); });
    Pending pending{current, {}};
    for (auto* entry : kept)
        pending.items.insert(pending.items.end(), entry->second.begin(), entry->second.end());
    // An upgrade that brings no items gives the same answer as no upgrade, so no empty card is
    // asked for.
    if (pending.items.empty()) return std::nullopt;
    return pending;
}

std::vector<WhatsNewItem> WhatsNew::itemsFromHTML(std::string_view html) {
    // Matched by hand rather than with a regular expression: the notes come
    // from the network, and a backtracking matcher may recurse once per
    // character of them. Linear: every search starts after the last one's
    // start, and a closing piece missing for one item is missing for every
    // later one, so the scan ends there instead of searching to the end again
    // from each later "<li".
    static constexpr std::string_view open = "<li data-symbol=\"";
    static constexpr std::string_view afterSymbol = "\"><b>";
    static constexpr std::string_view afterTitle = "</b> \xE2\x80\x94 ";
    static constexpr std::string_view close = "</li>";
    std::vector<WhatsNewItem> items;
    size_t from = 0;
    while ((from = html.find(open, from)) != std::string_view::npos) {
        const size_t symbolStart = from + open.size();
        const size_t symbolEnd = html.find('"', symbolStart);
        // Moves past this opening tag's first character, so a `continue` below looks for the next
        // tag instead of finding the same one again.
        from += 1;
        if (symbolEnd == std::string_view::npos) break;
        // `substr` shortens at the end of the text, so a cut-off tag simply compares unequal.
        if (html.substr(symbolEnd, afterSymbol.size()) != afterSymbol) continue;
        const size_t titleStart = symbolEnd + afterSymbol.size();
        const size_t titleEnd = html.find(afterTitle, titleStart);
        if (titleEnd == std::string_view::npos) break;
        const size_t detailStart = titleEnd + afterTitle.size();
        const size_t detailEnd = html.find(close, detailStart);
        if (detailEnd == std::string_view::npos) break;
        items.push_back({unescape(std::string(html.substr(symbolStart, symbolEnd - symbolStart))),
                         unescape(std::string(html.substr(titleStart, titleEnd - titleStart))),
                         unescape(std::string(html.substr(detailStart, detailEnd - detailStart))),
                         ""});
        // Resumes behind the closing tag, so a tag opening inside the detail just taken is not
        // read as an item of its own.
        from = detailEnd + close.size();
    }
    return items;
}

std::optional<std::string> WhatsNew::resource(const platform::Bundle& bundle) {
    const auto path = bundle.resource("WhatsNew", "json");
    if (!path) return std::nullopt;
    auto file = rt::readRegularFile(*path, kMaxFileBytes);
    if (!file.result) return std::nullopt;
    return std::move(file.data);
}

}  // namespace statusitem
