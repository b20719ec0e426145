/*
 * Turns the text of a desktop entry into its fields, and works out from them where it is shown and
 * what command it runs. Parsing has two passes: the main group's raw lines go into a map by key,
 * then each field is picked from it, by locale where it has translations, and its escapes are
 * undone. Command arguments are expanded on request from the stored fields. A separate path turns
 * a process's cgroup listing into candidate application ids, best first. The code works on text
 * and fields alone and opens no file.
 */
#include "platform/desktop/apps/DesktopEntry.h"

#include <algorithm>
#include <map>

#include "platform/DesktopExec.h"
#include "rt/Text.h"

namespace platform {

namespace {

// A file with more keys than this in its main group is not an entry anyone
// wrote by hand or by tool; the rest is not read.
constexpr size_t kMaxKeys = 2048;
// Each '-' in a unit name can add one more candidate id, so a name full of dashes is cut off here.
constexpr size_t kMaxScopeCandidates = 4;

// The result is a view into the caller's text and lives no longer than it. '\r' goes from the end
// too, so files with CRLF line ends read the same.
std::string_view trimmedView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool keyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// At most `maxValueBytes`, as valid UTF-8 ending on a character boundary:
// made valid first, since each invalid byte becomes a three-byte character.
std::string cappedValue(std::string text) {
    // Must come before the size check: replacing invalid bytes can make the text longer than the
    // limit.
    text = rt::toValidUtf8(text);
    if (text.size() > DesktopEntry::maxValueBytes) {
        // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
        // fall inside a character, so the end moves back to that character's lead byte, which is
        // dropped as well.
        size_t end = DesktopEntry::maxValueBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    return text;
}

// A string value without its escapes; with `list`, split at unescaped ';'.
std::vector<std::string> unescaped(std::string_view value, bool list) {
    std::vector<std::string> items;
    std::string current;
    for (size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        // A backslash that is the last byte has nothing to escape and is kept as it stands.
        if (c == '\\' && i + 1 < value.size()) {
            const char e = value[++i];
            switch (e) {
                case 's': current += ' '; break;
                case 'n': current += '\n'; break;
                case 't': current += '\t'; break;
                case 'r': current += '\r'; break;
                case '\\': current += '\\'; break;
                case ';':
                    // In a list "a\;b;c" gives "a;b" and "c". In a plain string ';' needs no
                    // escape, so the pair falls through and keeps its backslash, as any unknown
                    // escape does.
                    if (list) {
                        current += ';';
                        break;
                    }
                    [[fallthrough]];
                default:
                    current += '\\';
                    current += e;
            }
            continue;
        }
        if (list && c == ';') {
            // At the limit the rest of the value is dropped and the items read so far stand.
            if (items.size() >= DesktopEntry::maxListItems) return items;
            items.push_back(cappedValue(std::move(current)));
            // The string was moved from, so its content is unspecified until cleared.
            current.clear();
            continue;
        }
        current += c;
    }
    // A list ending in ';' gets no empty last item: "a;b;" has two. A plain string is pushed even
    // when empty, since the caller takes front() of the result.
    if (!list || !current.empty()) {
        if (items.size() < DesktopEntry::maxListItems) items.push_back(cappedValue(std::move(current)));
    }
    return items;
}

// The locale's fallbacks, most specific first: lang_COUNTRY@MODIFIER,
// lang_COUNTRY, lang@MODIFIER, lang.
std::vector<std::string> localeFallbacks(std::string_view locale) {
    // For "de_AT.UTF-8@euro" the modifier is cut first, then the encoding, leaving "de_AT"; the
    // result is "de_AT@euro", "de_AT", "de@euro", "de".
    std::string_view modifier;
    if (const size_t at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const size_t dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale, country;
    if (const size_t us = locale.find('_'); us != std::string_view::npos) {
        lang = locale.substr(0, us);
        country = locale.substr(us + 1);
    }
    std::vector<std::string> out;
    // These locales have no translations, so the list stays empty and the plain key is used. The
    // encoding is already gone, so "C.UTF-8" ends here too.
    if (lang.empty() || locale == "C" || locale == "POSIX") return out;
    const std::string l(lang), c(country), m(modifier);
    if (!c.empty() && !m.empty()) out.push_back(l + "_" + c + "@" + m);
    if (!c.empty()) out.push_back(l + "_" + c);
    if (!m.empty()) out.push_back(l + "@" + m);
    out.push_back(l);
    return out;
}

// A missing key, passed as null, counts as false, and so does any other spelling such as "True".
bool entryBoolean(const std::string* value) {
    return value && (*value == "true" || *value == "1");
}

// Empty pieces are kept, so positions stay meaningful: "0::/a" split at ':' gives "0", "" and
// "/a". The pieces are views into the text.
std::vector<std::string_view> listSplit(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// systemd's escaping of unit names: "\xNN" stands for the byte NN.
std::string unitUnescaped(std::string_view text) {
    std::string out;
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // An escape that is cut short or has a non-hex digit is copied literally; a whole one such
        // as "\x2d" becomes '-'.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && hex(text[i + 2]) >= 0 &&
            hex(text[i + 3]) >= 0) {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string_view locale) {
    std::map<std::string, std::string, std::less<>> values;
    bool inMain = false, seenMain = false;
    size_t start = 0;
    while (start < text.size() && values.size() < kMaxKeys) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimmedView(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Only the first group is the entry's own; what follows it are
            // actions and extensions.
            if (inMain) break;
            // A group standing before the main one is passed over, its keys ignored, and the
            // search goes on.
            inMain = !seenMain && line == "[Desktop Entry]";
            seenMain = seenMain || inMain;
            continue;
        }
        if (!inMain) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trimmedView(line.substr(0, eq));
        // Key, optionally with "[locale]".
        const size_t bracket = key.find('[');
        const std::string_view base = key.substr(0, bracket);
        if (base.empty() || !std::all_of(base.begin(), base.end(), keyCharacter)) continue;
        // The brackets must close the key and hold at least one character: "Name[]" has two
        // characters from the bracket on and is skipped.
        if (bracket != std::string_view::npos &&
            (key.back() != ']' || key.size() - bracket < 3 || key.size() > 128))
            continue;
        // The first of two equal keys wins, as try_emplace leaves an existing value alone. Values
        // stay escaped here, because whether ';' separates items depends on the field.
        values.try_emplace(std::string(key), std::string(trimmedView(line.substr(eq + 1))));
    }
    if (!seenMain) return std::nullopt;
    auto raw = [&](std::string_view key) -> const std::string* {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    };
    const auto fallbacks = localeFallbacks(locale);
    // The most specific locale that has the key wins, even if its value is empty.
    auto localized = [&](const std::string& key) -> const std::string* {
        for (const auto& l : fallbacks)
            if (const std::string* v = raw(key + "[" + l + "]")) return v;
        return raw(key);
    };
    auto string = [&](const std::string* v) { return v ? unescaped(*v, false).front() : std::string(); };
    auto list = [&](const std::string* v) {
        return v ? unescaped(*v, true) : std::vector<std::string>{};
    };

    const std::string* type = raw("Type");
    if (!type || string(type) != "Application") return std::nullopt;
    DesktopEntry entry;
    entry.name = string(localized("Name"));
    // An entry without a name is refused, so a parsed entry always has one.
    if (entry.name.empty()) return std::nullopt;
    entry.genericName = string(localized("GenericName"));
    entry.keywords = list(localized("Keywords"));
    entry.icon = string(localized("Icon"));
    entry.exec = string(raw("Exec"));
    if (const std::string* t = raw("TryExec")) entry.tryExec = string(t);
    entry.workingDirectory = string(raw("Path"));
    entry.startupWMClass = string(raw("StartupWMClass"));
    entry.onlyShowIn = list(raw("OnlyShowIn"));
    entry.notShowIn = list(raw("NotShowIn"));
    entry.terminal = entryBoolean(raw("Terminal"));
    entry.noDisplay = entryBoolean(raw("NoDisplay"));
    entry.hidden = entryBoolean(raw("Hidden"));
    return entry;
}

// The current desktop may hold several names, as in "ubuntu:GNOME", and one match is enough, case
// included. Both lists must agree, so a desktop named in both is not shown. With no current
// desktop, an entry that has an OnlyShowIn list is not shown.
bool DesktopEntry::shownIn(std::string_view currentDesktop) const {
    const auto desktops = listSplit(currentDesktop, ':');
    auto named = [&](const std::vector<std::string>& list) {
        for (auto d : desktops)
            if (!d.empty() && std::find(list.begin(), list.end(), d) != list.end()) return true;
        return false;
    };
    if (!onlyShowIn.empty() && !named(onlyShowIn)) return false;
    return !named(notShowIn);
}

std::optional<std::vector<std::string>> DesktopEntry::execArguments() const {
    auto arguments = splitExec(exec, [this](const ExecFieldCode& c) -> std::optional<ExecExpansion> {
        switch (c.code) {
            case '%':
                return ExecExpansion{.text = "%"};
            // The entry is started without files or addresses, so their codes expand to nothing,
            // as do the older codes beside them.
            case 'f': case 'F': case 'u': case 'U':
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                return ExecExpansion{.empty = true};
            case 'i':
                // Two arguments of its own; inside another argument it has
                // no place.
                if (c.fresh && !c.quoted && !icon.empty() && c.endsArgument)
                    return ExecExpansion{.before = {"--icon"}, .text = icon};
                return ExecExpansion{.empty = true};
            case 'c':
                return ExecExpansion{.text = name};
            case 'k':
                // Parsing does not set the file, so whoever reads the entry has to fill it in for
                // this code to give a path.
                return ExecExpansion{.text = file.string()};
            default:
                return std::nullopt;
        }
    });
    // A result always has a non-empty first argument, which lets program() take front() unchecked.
    if (!arguments || arguments->empty() || arguments->front().empty()) return std::nullopt;
    return arguments;
}

std::optional<std::string> DesktopEntry::program() const {
    auto arguments = execArguments();
    if (!arguments) return std::nullopt;
    return arguments->front();
}

// "kde/foo.desktop" becomes "kde-foo". A file "kde-foo.desktop" directly in the folder has the
// same id, so the two compete for it.
std::string DesktopEntry::idFor(const std::filesystem::path& relative) {
    std::string id = relative.generic_string();
    std::replace(id.begin(), id.end(), '/', '-');
    if (id.ends_with(".desktop")) id.resize(id.size() - 8);
    return id;
}

std::vector<std::string> DesktopEntry::scopeApplicationIDs(std::string_view cgroups) {
    std::string_view path;
    for (auto line : listSplit(cgroups, '\n')) {
        const auto fields = listSplit(line, ':');
        if (fields.size() < 3) continue;
        // The path is cut by offset, past the two first fields and their colons, because it may
        // hold colons itself: for "0::/a:b" the offset is 3 and the path "/a:b".
        const size_t prefix = fields[0].size() + fields[1].size() + 2;
        const std::string_view p = line.substr(prefix);
        // The unified hierarchy; else systemd's own one of the older layout.
        if (fields[0] == "0" && fields[1].empty()) {
            path = p;
            break;
        }
        // Kept as a fallback while the search for the unified line goes on.
        if (fields[1] == "name=systemd") path = p;
    }
    std::vector<std::string> ids;
    const auto components = listSplit(path, '/');
    // From the innermost unit outwards, so the application unit nearest the process decides.
    for (auto it = components.rbegin(); it != components.rend(); ++it) {
        std::string_view unit = *it;
        if (!unit.starts_with("app-")) continue;
        unit.remove_prefix(4);
        if (unit.ends_with(".service")) {
            unit.remove_suffix(8);
            // What follows '@' is the instance, not part of the id; without '@' the whole name
            // stays.
            unit = unit.substr(0, unit.find('@'));
        } else if (unit.ends_with(".scope")) {
            unit.remove_suffix(6);
            // A scope name ends in a part of its own after the last '-':
            // "app-gnome-org.foo-1234.scope" leaves "gnome-org.foo", which then gives the
            // candidates "gnome-org.foo" and "org.foo".
            const size_t dash = unit.rfind('-');
            if (dash == std::string_view::npos) continue;
            unit = unit.substr(0, dash);
        } else {
            continue;
        }
        if (unit.empty()) continue;
        // Inside the id '-' is escaped, so an unescaped one ends a launcher's
        // name; ids written by programs that do not escape keep theirs, so
        // the whole name is tried first.
        std::string_view rest = unit;
        while (!rest.empty() && ids.size() < kMaxScopeCandidates) {
            // Unescaped only after the cut, so an escaped '-' is not taken for a separator:
            // "gnome-foo\x2dbar" gives "gnome-foo-bar", then "foo-bar".
            ids.push_back(unitUnescaped(rest));
            const size_t dash = rest.find('-');
            if (dash == std::string_view::npos) break;
            rest.remove_prefix(dash + 1);
        }
        break;
    }
    return ids;
}

}  // namespace platform
