/*
 * Turns the settings record into JSON and back, and supplies the default record that decoding
 * starts from. One list of key and field pairs is walked by two visitors: `Decoder` overwrites
 * fields in a copy of the defaults, `Encoder` adds members to an ordered object, and the field's
 * type picks the overload. Decoding runs in a fixed order: parse, field walk, legacy key, range
 * limits. Coding errors surface as `CodingError`, and a record that fails part-way is dropped
 * whole.
 */
#include "app/StatusStyle.h"
#include "app/Services.h"
#include "rt/Json.h"
#include "rt/Numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <QColor>

namespace app {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Every field once, in declaration order: the one list both directions of
// the coding walk, so reading and writing cannot drift apart.
template <class Style, class Visit>
void forEachField(Style& s, Visit&& v) {
    // The strings are the stored format: renaming one makes existing files fall back to that
    // field's default. A field added to the struct but not here still compiles, yet is neither
    // saved nor loaded. `Style` is deduced as const when encoding.
    v("shape", s.shape);
    v("appleGlyphOnAC", s.appleGlyphOnAC);
    v("scale", s.scale);
    v("verticalOffset", s.verticalOffset);
    v("percentMode", s.percentMode);
    v("percentPosition", s.percentPosition);
    v("foregroundColor", s.foregroundColor);
    v("fillColor", s.fillColor);
    v("greenOnAC", s.greenOnAC);
    v("redWhenLow", s.redWhenLow);
    v("yellowInLowPowerMode", s.yellowInLowPowerMode);
    v("fontFamily", s.fontFamily);
    v("fontDesign", s.fontDesign);
    v("fontWeight", s.fontWeight);
    v("fontSize", s.fontSize);
    v("showTime", s.showTime);
    v("showTemperature", s.showTemperature);
    v("showPower", s.showPower);
    v("twoLine", s.twoLine);
    v("islandOnEvents", s.islandOnEvents);
    v("islandOnHover", s.islandOnHover);
    v("islandVolume", s.islandVolume);
    v("islandBrightness", s.islandBrightness);
    v("islandInputSource", s.islandInputSource);
    v("islandKeyboardBacklight", s.islandKeyboardBacklight);
    v("islandWeather", s.islandWeather);
    v("weatherCity", s.weatherCity);
    v("islandShelf", s.islandShelf);
    v("islandLyrics", s.islandLyrics);
    v("islandMusicGlow", s.islandMusicGlow);
    v("islandAttentionGlow", s.islandAttentionGlow);
    v("islandDuration", s.islandDuration);
    v("islandNowPlaying", s.islandNowPlaying);
    v("nowPlayingBrief", s.nowPlayingBrief);
    v("pauseOtherPlayers", s.pauseOtherPlayers);
    v("hideInFullscreen", s.hideInFullscreen);
    v("hideFromCapture", s.hideFromCapture);
    v("islandPlacement", s.islandPlacement);
    v("islandTheme", s.islandTheme);
    v("islandOnLockScreen", s.islandOnLockScreen);
    v("timerSound", s.timerSound);
    v("islandPrivacy", s.islandPrivacy);
    v("islandBluetooth", s.islandBluetooth);
    v("islandCalendar", s.islandCalendar);
    v("calendarLeadMinutes", s.calendarLeadMinutes);
    v("calendarAlertSeconds", s.calendarAlertSeconds);
    v("islandFocus", s.islandFocus);
    v("islandNotifications", s.islandNotifications);
    v("notificationContent", s.notificationContent);
    v("mutedNotificationApps", s.mutedNotificationApps);
    v("hideSystemBanners", s.hideSystemBanners);
    v("islandAgents", s.islandAgents);
    v("agentSummaries", s.agentSummaries);
    v("silenceClaudeNotifications", s.silenceClaudeNotifications);
    v("clawdGenreLookup", s.clawdGenreLookup);
    v("clipboardHistory", s.clipboardHistory);
    v("clipboardRetentionHours", s.clipboardRetentionHours);
    v("clipboardShortcut", s.clipboardShortcut);
    v("searchShortcut", s.searchShortcut);
    v("clipboardPasteDirectly", s.clipboardPasteDirectly);
    v("islandScreenshots", s.islandScreenshots);
    v("screenshotFolderApproved", s.screenshotFolderApproved);
    v("islandDownloads", s.islandDownloads);
    v("networkUsage", s.networkUsage);
    v("language", s.language);
}

// Holds for enumerations that have a `RawValues` table. A field whose enumeration lacks one
// matches no visitor overload, so the build stops.
template <class E>
concept StoredEnum = std::is_enum_v<E> && requires { RawValues<E>::cases; };

[[noreturn]] void fail(std::string_view key, std::string_view what) {
    throw CodingError(std::string(key) + ": " + std::string(what));
}

// The type is tested before `get`, because `get` on a wrong type throws the JSON library's own
// exception, which a caller catching `CodingError` would miss. The numbers 0 and 1 do not count as
// booleans.
bool readBool(std::string_view key, const json& j) {
    if (!j.is_boolean()) fail(key, "expected a boolean");
    return j.get<bool>();
}

double readDouble(std::string_view key, const json& j) {
    if (!j.is_number()) fail(key, "expected a number");
    return j.get<double>();
}

int64_t readInteger(std::string_view key, const json& j) {
    // The parser keeps non-negative integers as unsigned, and `is_number_integer()` is true for
    // those as well, so this test has to come first. Otherwise 9223372036854775808, one above the
    // signed maximum, would skip the range check and come out negative.
    if (j.is_number_unsigned()) {
        const auto u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail(key, "integer out of range");
        return static_cast<int64_t>(u);
    }
    if (j.is_number_integer()) return j.get<int64_t>();
    if (j.is_number_float()) {
        // A number written with a fraction is still an integer when it is
        // one exactly (5.0), as the platform's decoder reads it.
        const double d = j.get<double>();
        // The bounds lie just inside the `int64_t` range (about 9.22e18), since casting a double
        // beyond it is undefined. 5.0 gives 5; 5.5 fails the `trunc` test and 1e19 the bounds.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18) return static_cast<int64_t>(d);
        fail(key, "expected an integer");
    }
    fail(key, "expected an integer");
}

std::string readString(std::string_view key, const json& j) {
    if (!j.is_string()) fail(key, "expected a string");
    return j.get<std::string>();
}

template <StoredEnum E>
E readEnum(std::string_view key, const json& j) {
    const std::string raw = readString(key, j);
    if (auto e = fromRawValue<E>(raw)) return *e;
    fail(key, "unknown value \"" + raw + "\"");
}

RGBAColor readColor(std::string_view key, const json& j) {
    if (!j.is_object()) fail(key, "expected an object");
    auto component = [&](const char* name) {
        auto it = j.find(name);
        // Inside a colour, null or missing is an error, unlike for a whole field: a half-given
        // colour would otherwise take the struct's own initial numbers. The extended key gives
        // messages such as "fillColor.red: missing".
        if (it == j.end() || it->is_null()) fail(std::string(key) + "." + name, "missing");
        return readDouble(std::string(key) + "." + name, *it);
    };
    RGBAColor c;
    c.red = component("red");
    c.green = component("green");
    c.blue = component("blue");
    c.alpha = component("alpha");
    return c;
}

// Each overload assigns after its reader has returned, so a reader that throws leaves the field as
// it was. Keys in the JSON that nothing asks for are ignored.
struct Decoder {
    const json& object;

    // Folds a missing key and a null value into one null result. The pointer refers into `object`,
    // so it is valid while that JSON value is alive and unchanged.
    const json* member(std::string_view key) const {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }

    void operator()(std::string_view key, bool& field) const {
        if (auto m = member(key)) field = readBool(key, *m);
    }
    void operator()(std::string_view key, double& field) const {
        if (auto m = member(key)) field = readDouble(key, *m);
    }
    void operator()(std::string_view key, int64_t& field) const {
        if (auto m = member(key)) field = readInteger(key, *m);
    }
    void operator()(std::string_view key, std::string& field) const {
        if (auto m = member(key)) field = readString(key, *m);
    }
    // The encoder leaves an empty optional out, so a missing member has to read back as empty,
    // whatever the defaults hold.
    void operator()(std::string_view key, std::optional<std::string>& field) const {
        if (auto m = member(key)) field = readString(key, *m);
        else field.reset();
    }
    void operator()(std::string_view key, std::optional<RGBAColor>& field) const {
        if (auto m = member(key)) field = readColor(key, *m);
        else field.reset();
    }
    void operator()(std::string_view key, std::vector<std::string>& field) const {
        const json* m = member(key);
        if (!m) return;
        if (!m->is_array()) fail(key, "expected an array of strings");
        std::vector<std::string> out;
        out.reserve(m->size());
        for (const auto& e : *m) out.push_back(readString(key, e));
        field = std::move(out);
    }
    // A hot key that this version does not know keeps the default rather
    // than costing the user the whole record.
    void operator()(std::string_view key, ClipboardShortcut& field) const { tolerant(key, field); }
    void operator()(std::string_view key, SearchShortcut& field) const { tolerant(key, field); }

    // The two shortcut types satisfy this constraint as well, but overload resolution prefers the
    // non-template overloads above, so this strict reading applies to the other enumerations.
    template <StoredEnum E>
    void operator()(std::string_view key, E& field) const {
        if (auto m = member(key)) field = readEnum<E>(key, *m);
    }

    // No member, a value that is not a string and a string the table does not know all leave the
    // field alone without throwing: `"searchShortcut": 7` costs that one setting.
    template <StoredEnum E>
    void tolerant(std::string_view key, E& field) const {
        const json* m = member(key);
        if (!m || !m->is_string()) return;
        if (auto e = fromRawValue<E>(m->get<std::string>())) field = *e;
    }
};

// A number outside what the settings form offers breaks the feature that
// reads it (a battery image drawn off its canvas, an alert that never shows,
// a retention that overflows its duration), and only a hand-edited or damaged
// file holds one: each is moved to the nearest end of its control's range
// (the slider's ends; for a picker, its smallest and largest choice).
void keepWithinControls(StatusStyle& s) {
    // Each default lies inside its range (`islandDuration` 3 in 1...10, `clipboardRetentionHours`
    // 168 in 1...720), so limiting does not alter a default record. Keep that true when a range or
    // a default moves.
    const StatusStyle& d = StatusStyle::defaults();
    s.scale = rt::withinRange(s.scale, 0.8, 1.3, d.scale);
    s.verticalOffset = rt::withinRange(s.verticalOffset, -3, 3, d.verticalOffset);
    s.fontSize = rt::withinRange(s.fontSize, 9, 16, d.fontSize);
    s.islandDuration = rt::withinRange(s.islandDuration, 1, 10, d.islandDuration);
    s.calendarAlertSeconds = rt::withinRange(s.calendarAlertSeconds, 2, 30, d.calendarAlertSeconds);
    s.calendarLeadMinutes = std::clamp<int64_t>(s.calendarLeadMinutes, 1, 30);
    s.clipboardRetentionHours = std::clamp<int64_t>(s.clipboardRetentionHours, 1, 720);
}

struct Encoder {
    ordered_json& out;

    void operator()(std::string_view key, const bool& field) const { out[std::string(key)] = field; }
    void operator()(std::string_view key, const double& field) const {
        // `dump()` writes a non-finite double as null, and null reads back as the default, so
        // without this check the setting would be lost in silence.
        if (!std::isfinite(field)) fail(key, "not a finite number");
        out[std::string(key)] = field;
    }
    void operator()(std::string_view key, const int64_t& field) const { out[std::string(key)] = field; }
    void operator()(std::string_view key, const std::string& field) const { out[std::string(key)] = field; }
    void operator()(std::string_view key, const std::optional<std::string>& field) const {
        if (field) out[std::string(key)] = *field;
    }
    void operator()(std::string_view key, const std::optional<RGBAColor>& field) const {
        if (!field) return;
        ordered_json c = ordered_json::object();
        const std::pair<const char*, double> parts[] = {
            {"red", field->red}, {"green", field->green}, {"blue", field->blue}, {"alpha", field->alpha}};
        for (const auto& [name, value] : parts) {
            // A null component would cost more than a null field: `readColor` rejects it, and the
            // whole stored record would then fail to decode.
            if (!std::isfinite(value)) fail(std::string(key) + "." + name, "not a finite number");
            c[name] = value;
        }
        out[std::string(key)] = std::move(c);
    }
    void operator()(std::string_view key, const std::vector<std::string>& field) const {
        out[std::string(key)] = field;
    }
    template <StoredEnum E>
    void operator()(std::string_view key, const E& field) const {
        // Stored by name, not by number, so reordering the enumerators does not change what
        // existing files mean.
        out[std::string(key)] = std::string(rawValue(field));
    }
};

}  // namespace

RGBAColor RGBAColor::from(const QColor& color) {
    if (!color.isValid()) return RGBAColor{0, 0, 0, 1};
    const QColor rgb = color.toRgb();
    return RGBAColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

RGBAColor RGBAColor::from(const ui::Color& color, ui::ColorScheme scheme) {
    const ui::Rgba c = color.resolve(scheme);
    return RGBAColor{c.r, c.g, c.b, c.a};
}

ui::Color RGBAColor::color() const { return ui::Color(red, green, blue, alpha); }

double StatusStyle::systemMenuBarFontSize() {
    // The menu bar sets its texts in the system font at the body size.
    return 13.0;
}

// Both records are built once, and C++ makes that initialization thread-safe.
// `followsLinuxDesktop()` is asked on every call, so the first call does not fix the choice
// between them.
const StatusStyle& StatusStyle::defaults() {
    static const StatusStyle mac{};
    static const StatusStyle linuxDesktop = [] {
        StatusStyle s;
        s.searchShortcut = SearchShortcut::controlOptionSpace;
        // The sound theme's counterpart of the Mac's "Glass".
        s.timerSound = "complete";
        return s;
    }();
    return followsLinuxDesktop() ? linuxDesktop : mac;
}

StatusStyle StatusStyle::decodeValue(const json& value) {
    if (!value.is_object()) throw CodingError("settings record: expected an object");
    StatusStyle s = defaults();
    Decoder decoder{value};
    forEachField(s, decoder);

    // Looked up again because the field walk does not tell whether `greenOnAC` was given or kept
    // its default. `{"greenWhenCharging": true}` gives true; adding `"greenOnAC": false` gives
    // false, and the old key is then not even type-checked.
    const json* green = decoder.member("greenOnAC");
    if (!green) {
        if (const json* legacy = decoder.member("greenWhenCharging")) {
            s.greenOnAC = readBool("greenWhenCharging", *legacy);
        }
    }
    keepWithinControls(s);
    return s;
}

StatusStyle StatusStyle::decode(std::string_view data) {
    auto parsed = rt::parseJson(data);
    if (!parsed) throw CodingError("settings record: not JSON, or nested too deep");
    return decodeValue(*parsed);
}

ordered_json StatusStyle::encode() const {
    ordered_json out = ordered_json::object();
    forEachField(*this, Encoder{out});
    return out;
}

std::string StatusStyle::encodedData() const {
    const ordered_json j = encode();
    try {
        return j.dump();
    } catch (const ordered_json::exception& e) {
        // Text fields set in code may hold bytes that are not UTF-8.
        throw CodingError(std::string("settings record: ") + e.what());
    }
}

}  // namespace app
