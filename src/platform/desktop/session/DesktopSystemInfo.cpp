/*
 * Collects facts about the machine and the process in one pass of the constructor and keeps them
 * in plain members for later reads. Text from os-release and the firmware's attribute files goes
 * through `cleanValue`, so a stored name is one trimmed line of bounded length. Firmware texts
 * that name no machine are then dropped, and the chassis number is mapped to a coarse kind. The
 * environment is copied before the languages are worked out, because that step looks its variables
 * up in the copy.
 */
#include "platform/desktop/session/DesktopSystemInfo.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "rt/Files.h"

// POSIX leaves this declaration to the program. It has to stand outside the namespace, or it would
// name a different variable.
extern char** environ;

namespace platform {

namespace {

constexpr size_t kOsReleaseBytes = 64 * 1024;
// DMI attributes are one short line; sysfs reports them as 4096 bytes long.
constexpr size_t kDmiAttributeBytes = 4096;
constexpr size_t kValueBytes = 128;

// The first line, without control characters or surrounding blanks, cut at
// a character boundary within `kValueBytes`.
std::string cleanValue(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    std::string out;
    for (char c : text) {
        // Bytes of a multi-byte UTF-8 character are negative where `char` is signed; without the
        // cast they would count as below 0x20 and be dropped.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) continue;
        out.push_back(c);
    }
    // Blanks are trimmed after the control characters are gone, so in "X \r" the space that ends
    // up last is removed too. A text of blanks alone becomes empty.
    const auto notBlank = [](char c) { return c != ' '; };
    out.erase(out.begin(), std::find_if(out.begin(), out.end(), notBlank));
    out.erase(std::find_if(out.rbegin(), out.rend(), notBlank).base(), out.end());
    if (out.size() > kValueBytes) {
        // `out[cut]` is the first byte to go. If it continues a character, the cut moves back to
        // that character's lead byte: a three-byte character at 126 to 128 gives 126, and the
        // whole character is left out.
        size_t cut = kValueBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

std::string dmiAttribute(const std::filesystem::path& folder, const char* name) {
    auto file = rt::readRegularFile(folder / name, kDmiAttributeBytes);
    // An unreadable attribute and an empty one look the same to callers: both give an empty
    // string.
    return file.result ? cleanValue(file.data) : std::string();
}

// Firmware fills fields it was never given with the board maker's stock
// texts; those name no machine.
bool namesSomething(const std::string& value) {
    if (value.empty()) return false;
    std::string lower;
    for (char c : value) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    // Compared with the whole lower-cased value, so entries added here must be lower case.
    // "Default String" is caught, while a longer text that merely contains one of these is kept as
    // a name.
    static constexpr std::string_view placeholders[] = {"to be filled by o.e.m.",
                                                        "to be filled by oem",
                                                        "system product name",
                                                        "system version",
                                                        "default string",
                                                        "not applicable",
                                                        "not specified",
                                                        "none",
                                                        "o.e.m.",
                                                        "oem",
                                                        "x.x",
                                                        "0123456789",
                                                        "123456789",
                                                        "type1productconfigid",
                                                        "invalid",
                                                        "unknown"};
    return std::find(std::begin(placeholders), std::end(placeholders), lower) ==
           std::end(placeholders);
}

}  // namespace

// Works line by line and skips what it can't read instead of failing, so one malformed line costs
// only its own key. When a key is repeated the last value wins, as it would if a shell read the
// file.
std::map<std::string, std::string> DesktopSystemInfo::parseOsRelease(std::string_view text) {
    std::map<std::string, std::string> values;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still handled: the rest becomes empty and the loop ends
        // after it.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view key = line.substr(0, eq);
        // The key runs right up to the '=', so "NAME =x" is refused because of its blank, as are
        // lower-case keys.
        if (!std::all_of(key.begin(), key.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            }))
            continue;
        std::string_view raw = line.substr(eq + 1);
        // Taking off '\r' as well lets a file with CRLF line ends parse, and leaves a closing
        // quote as the last character.
        while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
            raw.remove_suffix(1);
        std::string value;
        if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
            const char quote = raw.front();
            bool closed = false;
            // Copies up to the matching quote and ignores what follows it. Inside double quotes, A
            // \"B\" gives A "B"; inside single quotes the backslashes stay. A value whose quote
            // isn't closed is skipped with its key.
            for (size_t i = 1; i < raw.size(); ++i) {
                const char c = raw[i];
                if (c == quote) {
                    closed = true;
                    break;
                }
                // Shell escapes count only inside double quotes.
                if (quote == '"' && c == '\\' && i + 1 < raw.size()) {
                    value.push_back(raw[++i]);
                    continue;
                }
                value.push_back(c);
            }
            if (!closed) continue;
        } else {
            value = std::string(raw);
        }
        values[std::string(key)] = cleanValue(value);
    }
    return values;
}

DesktopSystemInfo::Chassis DesktopSystemInfo::chassisOf(std::string_view typeNumber) {
    int type = 0;
    // The number must fill the whole text: "10" is a laptop, while "", "10x" and a number too
    // large for an int are unknown.
    auto [end, error] =
        std::from_chars(typeNumber.data(), typeNumber.data() + typeNumber.size(), type);
    if (error != std::errc() || end != typeNumber.data() + typeNumber.size())
        return Chassis::unknown;
    switch (type) {
        // Portable, laptop, notebook, sub-notebook, convertible, detachable.
        case 8:
        case 9:
        case 10:
        case 14:
        case 31:
        case 32:
            return Chassis::laptop;
        // Desktops, towers, all-in-ones, space-saving, lunch box, sealed
        // PC, mini PC, stick PC.
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 13:
        case 15:
        case 16:
        case 24:
        case 35:
        case 36:
            return Chassis::desktop;
        case 0:
        case 2:
            return Chassis::unknown;
        default:
            // 1 and 17 give `other`; negative numbers and those from 128 up give `unknown`.
            return type > 0 && type < 128 ? Chassis::other : Chassis::unknown;
    }
}

DesktopSystemInfo::DesktopSystemInfo(const Sources& sources) {
    // The first file that can be read decides alone. Values it lacks aren't looked up in the next
    // one.
    for (const auto& path : sources.osRelease) {
        auto file = rt::readRegularFile(path, kOsReleaseBytes);
        if (!file.result) continue;
        const auto values = parseOsRelease(file.data);
        auto value = [&](const char* key) {
            auto it = values.find(key);
            return it == values.end() ? std::string() : it->second;
        };
        osName_ = value("PRETTY_NAME");
        if (osName_.empty()) osName_ = value("NAME");
        osRelease_ = value("VERSION_ID");
        break;
    }

    vendor_ = dmiAttribute(sources.dmi, "sys_vendor");
    // Cleared before the model is chosen, since that choice compares `vendor_`.
    if (!namesSomething(vendor_)) vendor_.clear();
    const std::string name = dmiAttribute(sources.dmi, "product_name");
    const std::string version = dmiAttribute(sources.dmi, "product_version");
    // Lenovo's product name is the machine-type number ("20XW0026GE"); the
    // model people know is in the version field.
    const bool versionNamesModel = vendor_ == "LENOVO" && namesSomething(version);
    // If the version is a stock text, even this maker's machines fall back to the product name; if
    // that is one too, `model_` stays empty.
    if (versionNamesModel)
        model_ = version;
    else if (namesSomething(name))
        model_ = name;
    chassis_ = chassisOf(dmiAttribute(sources.dmi, "chassis_type"));

    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Split at the first '=', so "A=b=c" gives A the value "b=c". `emplace` keeps the first of
        // two entries with the same name.
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        environment_.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    languages_ =
        preferredLanguagesFromLocale([this](std::string_view key) { return environment(key); });
    // One byte is held back from `gethostname` and the array starts zeroed, so a name cut to fit
    // still ends in a null.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0) hostName_ = host;
    pid_ = static_cast<int>(::getpid());
}

// Tells a variable set to nothing (an empty string) from one that isn't set (`nullopt`).
std::optional<std::string> DesktopSystemInfo::environment(std::string_view name) const {
    auto it = environment_.find(name);
    if (it == environment_.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform
