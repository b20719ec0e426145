#pragma once
// The application's single settings record: a plain value with its defaults,
// its JSON coding and memberwise equality. The store (SettingsStore) holds the
// current one; every feature reads its own field from there.
//
// JSON coding:
// - Decoding starts from the default record; a missing or null member keeps
//   the default. A member of the wrong type, an unknown enumeration string or
//   a colour without one of its four numbers fails the whole decoding with a
//   `CodingError`; no partial record results.
// - `clipboardShortcut` and `searchShortcut` are tolerant: any error in them
//   keeps the default, so a hot key chosen by a newer version never costs the
//   rest of the record.
// - A number outside the range its control in the settings form offers is
//   moved to the nearer end of that range (`scale` 0.8...1.3,
//   `verticalOffset` -3...3, `fontSize` 9...16, `islandDuration` 1...10,
//   `calendarAlertSeconds` 2...30, `calendarLeadMinutes` 1...30,
//   `clipboardRetentionHours` 1...720).
// - The old member `greenWhenCharging` stands in for `greenOnAC` only while
//   `greenOnAC` is missing or null; it is never written.
// - Encoding writes the members in declaration order; the optional
//   `foregroundColor`, `fillColor` and `fontFamily` are left out when empty.
//   A double that is not finite fails the encoding.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/AppLanguage.h"
#include "app/RawValue.h"

#include "ui/drawing/Color.h"

class QColor;

namespace app {

// Failure of decoding or encoding a stored record.
class CodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An sRGB colour with alpha, components 0...1.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    // Takes the colour's sRGB components; a colour that cannot be converted
    // (an invalid one) gives opaque black.
    static RGBAColor from(const QColor& color);
    static RGBAColor from(const ui::Color& color, ui::ColorScheme scheme);
    ui::Color color() const;

    friend bool operator==(const RGBAColor&, const RGBAColor&) = default;
};

// Global hot key of the clipboard picker. The clipboard feature gives the
// cases their meaning; the record only stores them.
enum class ClipboardShortcut { off, shiftCommandV, controlCommandV, optionCommandV, controlOptionV };
// Global hot key of the search panel.
enum class SearchShortcut { off, optionSpace, controlOptionSpace, shiftCommandSpace };

struct StatusStyle {
    enum class Shape { filled, classic, ring };
    enum class PercentMode { onBattery, always, never };
    enum class PercentPosition { inside, leading, trailing };
    enum class FontDesign { standard, rounded, monospaced };
    enum class FontWeight { regular, medium, semibold, bold };

    Shape shape = Shape::filled;
    bool appleGlyphOnAC = true;
    double scale = 1.0;
    double verticalOffset = 0.0;
    PercentMode percentMode = PercentMode::onBattery;
    PercentPosition percentPosition = PercentPosition::inside;
    std::optional<RGBAColor> foregroundColor;
    std::optional<RGBAColor> fillColor;
    bool greenOnAC = false;
    bool redWhenLow = true;
    bool yellowInLowPowerMode = true;
    std::optional<std::string> fontFamily;
    FontDesign fontDesign = FontDesign::standard;
    FontWeight fontWeight = FontWeight::regular;
    double fontSize = systemMenuBarFontSize();
    bool showTime = false;
    bool showTemperature = false;
    bool showPower = false;
    bool twoLine = true;
    bool islandOnEvents = true;
    bool islandOnHover = true;
    bool islandVolume = true;
    bool islandBrightness = true;
    bool islandInputSource = true;
    bool islandKeyboardBacklight = true;
    bool islandWeather = true;
    std::string weatherCity;
    bool islandShelf = true;
    bool islandLyrics = false;
    bool islandMusicGlow = true;
    bool islandAttentionGlow = true;
    double islandDuration = 3.0;
    bool islandNowPlaying = true;
    bool nowPlayingBrief = false;
    bool pauseOtherPlayers = true;
    bool hideInFullscreen = true;
    bool hideFromCapture = false;
    std::string islandPlacement = "auto";
    std::string islandTheme = "system";
    bool islandOnLockScreen = true;
    std::string timerSound = "Glass";
    bool islandPrivacy = true;
    bool islandBluetooth = true;
    bool islandCalendar = true;
    int64_t calendarLeadMinutes = 5;
    double calendarAlertSeconds = 8.0;
    bool islandFocus = true;
    bool islandNotifications = true;
    bool notificationContent = true;
    std::vector<std::string> mutedNotificationApps;
    bool hideSystemBanners = false;
    bool islandAgents = true;
    bool agentSummaries = true;
    bool silenceClaudeNotifications = true;
    bool clawdGenreLookup = true;
    bool clipboardHistory = true;
    int64_t clipboardRetentionHours = 168;
    ClipboardShortcut clipboardShortcut = ClipboardShortcut::shiftCommandV;
    SearchShortcut searchShortcut = SearchShortcut::optionSpace;
    bool clipboardPasteDirectly = true;
    bool islandScreenshots = true;
    bool screenshotFolderApproved = false;
    bool islandDownloads = true;
    bool networkUsage = true;
    AppLanguage language = AppLanguage::system;

    // The default record of the installed system. On a Linux desktop the
    // search opens with Ctrl+Alt+Space: the window managers keep Alt+Space
    // for their window menu (and GNOME Shift+Super+Space for its input
    // sources).
    static const StatusStyle& defaults();

    // The point size of the menu-bar font: the size the menu-bar texts take
    // when the user has not chosen one.
    static double systemMenuBarFontSize();

    // Decodes a record from a parsed JSON value; throws `CodingError`.
    static StatusStyle decodeValue(const nlohmann::json& value);
    // Parses and decodes stored bytes; throws `CodingError` (also for bytes
    // that are not JSON).
    static StatusStyle decode(std::string_view data);

    // The stored form, members in declaration order; throws `CodingError`.
    nlohmann::ordered_json encode() const;
    // `encode()` as compact UTF-8 text.
    std::string encodedData() const;

    // Memberwise; doubles by numeric equality (NaN equals nothing).
    friend bool operator==(const StatusStyle&, const StatusStyle&) = default;
};

template <>
struct RawValues<StatusStyle::Shape> {
    static constexpr std::array<std::pair<StatusStyle::Shape, std::string_view>, 3> cases{{
        {StatusStyle::Shape::filled, "filled"},
        {StatusStyle::Shape::classic, "classic"},
        {StatusStyle::Shape::ring, "ring"},
    }};
};

template <>
struct RawValues<StatusStyle::PercentMode> {
    static constexpr std::array<std::pair<StatusStyle::PercentMode, std::string_view>, 3> cases{{
        {StatusStyle::PercentMode::onBattery, "onBattery"},
        {StatusStyle::PercentMode::always, "always"},
        {StatusStyle::PercentMode::never, "never"},
    }};
};

template <>
struct RawValues<StatusStyle::PercentPosition> {
    static constexpr std::array<std::pair<StatusStyle::PercentPosition, std::string_view>, 3> cases{{
        {StatusStyle::PercentPosition::inside, "inside"},
        {StatusStyle::PercentPosition::leading, "leading"},
        {StatusStyle::PercentPosition::trailing, "trailing"},
    }};
};

template <>
struct RawValues<StatusStyle::FontDesign> {
    static constexpr std::array<std::pair<StatusStyle::FontDesign, std::string_view>, 3> cases{{
        {StatusStyle::FontDesign::standard, "standard"},
        {StatusStyle::FontDesign::rounded, "rounded"},
        {StatusStyle::FontDesign::monospaced, "monospaced"},
    }};
};

template <>
struct RawValues<StatusStyle::FontWeight> {
    static constexpr std::array<std::pair<StatusStyle::FontWeight, std::string_view>, 4> cases{{
        {StatusStyle::FontWeight::regular, "regular"},
        {StatusStyle::FontWeight::medium, "medium"},
        {StatusStyle::FontWeight::semibold, "semibold"},
        {StatusStyle::FontWeight::bold, "bold"},
    }};
};

template <>
struct RawValues<ClipboardShortcut> {
    static constexpr std::array<std::pair<ClipboardShortcut, std::string_view>, 5> cases{{
        {ClipboardShortcut::off, "off"},
        {ClipboardShortcut::shiftCommandV, "shiftCommandV"},
        {ClipboardShortcut::controlCommandV, "controlCommandV"},
        {ClipboardShortcut::optionCommandV, "optionCommandV"},
        {ClipboardShortcut::controlOptionV, "controlOptionV"},
    }};
};

template <>
struct RawValues<SearchShortcut> {
    static constexpr std::array<std::pair<SearchShortcut, std::string_view>, 4> cases{{
        {SearchShortcut::off, "off"},
        {SearchShortcut::optionSpace, "optionSpace"},
        {SearchShortcut::controlOptionSpace, "controlOptionSpace"},
        {SearchShortcut::shiftCommandSpace, "shiftCommandSpace"},
    }};
};

}  // namespace app
