/*
 * Checks the settings record StatusStyle: decoding from JSON, its defaults, encoding, equality and
 * the colour type it holds. Decoding is driven by two tables that share one test body; a row
 * either names the changes expected on top of the defaults or says that the whole record must be
 * refused. The encoding tests pin the order and number of the members and read the result back
 * through decode. The defaults are not constant: two of them depend on a desktop switch in the
 * test services, so a test that turns it on also turns it off again.
 */
#include "app/StatusStyle.h"

#include "app/AppTestServices.h"

#include <cmath>
#include <functional>
#include <string>

#include <QColor>
#include <gtest/gtest.h>

namespace app {
namespace {

using Mutate = std::function<void(StatusStyle&)>;

// One row of the decoding tables. GoogleTest takes name as part of the test's name, so it must be
// unique within its table and hold only letters, digits and underscores.
struct DecodeCase {
    const char* name;
    const char* json;
    Mutate expected;  // applied to the defaults; null means "decoding fails"
};

// Says "decodes, and equals the defaults". It is a callable that does nothing, which is not the
// same as a null one: null makes the row expect an exception.
const Mutate same = [](StatusStyle&) {};

// Empty on purpose: it only ties the row type to the test body, and both tables below are run
// through it.
class DecodeTable : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, DecodesOrFailsAsAWhole) {
    const DecodeCase& c = GetParam();
    // A row's nullptr turns into an empty std::function, which tests as false. It has to be caught
    // here, as calling it further down would throw std::bad_function_call.
    if (!c.expected) {
        EXPECT_THROW(StatusStyle::decode(std::string_view(c.json)), CodingError);
        return;
    }
    StatusStyle expected = StatusStyle::defaults();
    c.expected(expected);
    // Compares whole records, so a row also fails when decoding disturbs a member that the JSON
    // does not mention.
    EXPECT_EQ(StatusStyle::decode(std::string_view(c.json)), expected);
}

// An absent or null member keeps its default and an unknown one is skipped, but a wrong type or an
// unknown enum name fails the whole record. The two shortcut members are the exception and fall
// back to their defaults. Numbers go by value, not spelling: 10.0 serves for an integer, 1.5 does
// not. Booleans and numbers never replace each other, so 0 fails for islandVolume and true for
// scale. A colour needs all four components, each a number, while extra ones are ignored.
INSTANTIATE_TEST_SUITE_P(
    StatusStyle, DecodeTable,
    testing::Values(
        DecodeCase{"emptyObject", "{}", same},
        DecodeCase{"oneSwitch", R"({"islandVolume":false})", [](StatusStyle& s) { s.islandVolume = false; }},
        DecodeCase{"nullKeepsDefault", R"({"islandVolume":null,"scale":null,"shape":null})", same},
        DecodeCase{"unknownMembersIgnored", R"({"somethingNew":[1,2],"scale":1.2})",
                   [](StatusStyle& s) { s.scale = 1.2; }},
        DecodeCase{"integerForDouble", R"({"islandDuration":5})", [](StatusStyle& s) { s.islandDuration = 5; }},
        DecodeCase{"integralFloatForInteger", R"({"calendarLeadMinutes":10.0})",
                   [](StatusStyle& s) { s.calendarLeadMinutes = 10; }},
        DecodeCase{"enumsAndStrings",
                   R"({"shape":"ring","percentMode":"never","percentPosition":"trailing","fontDesign":"rounded",
                       "fontWeight":"bold","language":"turkish","islandPlacement":"below","fontFamily":"Inter"})",
                   [](StatusStyle& s) {
                       s.shape = StatusStyle::Shape::ring;
                       s.percentMode = StatusStyle::PercentMode::never;
                       s.percentPosition = StatusStyle::PercentPosition::trailing;
                       s.fontDesign = StatusStyle::FontDesign::rounded;
                       s.fontWeight = StatusStyle::FontWeight::bold;
                       s.language = AppLanguage::turkish;
                       // The record holds the placement as plain text, unlike the enum members
                       // above it.
                       s.islandPlacement = "below";
                       s.fontFamily = "Inter";
                   }},
        DecodeCase{"colour", R"({"fillColor":{"red":1,"green":0.5,"blue":0,"alpha":0.25,"extra":7}})",
                   [](StatusStyle& s) { s.fillColor = RGBAColor{1, 0.5, 0, 0.25}; }},
        DecodeCase{"mutedApps", R"({"mutedNotificationApps":["a.b","c.d"]})",
                   [](StatusStyle& s) { s.mutedNotificationApps = {"a.b", "c.d"}; }},
        // Tolerant shortcut members.
        DecodeCase{"unknownSearchShortcut", R"({"searchShortcut":"hyperSpace"})", same},
        DecodeCase{"numericClipboardShortcut", R"({"clipboardShortcut":3})", same},
        DecodeCase{"knownShortcuts", R"({"clipboardShortcut":"off","searchShortcut":"shiftCommandSpace"})",
                   [](StatusStyle& s) {
                       // Off is a value of its own; leaving the member out gives the default
                       // shortcut instead.
                       s.clipboardShortcut = ClipboardShortcut::off;
                       s.searchShortcut = SearchShortcut::shiftCommandSpace;
                   }},
        // The legacy member.
        DecodeCase{"legacyOnly", R"({"greenWhenCharging":true})", [](StatusStyle& s) { s.greenOnAC = true; }},
        DecodeCase{"currentWinsOverLegacy", R"({"greenOnAC":false,"greenWhenCharging":true})", same},
        DecodeCase{"nullCurrentFallsToLegacy", R"({"greenOnAC":null,"greenWhenCharging":true})",
                   [](StatusStyle& s) { s.greenOnAC = true; }},
        DecodeCase{"legacyIgnoredWhenCurrentPresent", R"({"greenOnAC":true,"greenWhenCharging":"yes"})",
                   [](StatusStyle& s) { s.greenOnAC = true; }},
        // Whole-record failures.
        DecodeCase{"unknownShape", R"({"shape":"hexagon"})", nullptr},
        DecodeCase{"unknownLanguage", R"({"language":"german"})", nullptr},
        DecodeCase{"colourWithoutAlpha", R"({"foregroundColor":{"red":1,"green":1,"blue":1}})", nullptr},
        DecodeCase{"colourNullComponent", R"({"foregroundColor":{"red":1,"green":1,"blue":1,"alpha":null}})",
                   nullptr},
        DecodeCase{"leadMinutesAsString", R"({"calendarLeadMinutes":"5"})", nullptr},
        DecodeCase{"fractionalInteger", R"({"clipboardRetentionHours":1.5})", nullptr},
        DecodeCase{"boolAsNumber", R"({"islandVolume":0})", nullptr},
        DecodeCase{"numberAsBool", R"({"scale":true})", nullptr},
        DecodeCase{"mutedAppsNotStrings", R"({"mutedNotificationApps":["a",1]})", nullptr},
        DecodeCase{"legacyNotBool", R"({"greenWhenCharging":1})", nullptr},
        DecodeCase{"notAnObject", R"([1,2])", nullptr}, DecodeCase{"notJSON", R"({"scale":)", nullptr},
        DecodeCase{"emptyData", "", nullptr}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// A number the settings form could not have chosen lands on the nearer end
// of its control's range; the ends themselves are kept.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, DecodeTable,
    testing::Values(
        DecodeCase{"durationHuge", R"({"islandDuration":1e10})", [](StatusStyle& s) { s.islandDuration = 10; }},
        DecodeCase{"durationNegative", R"({"islandDuration":-5})", [](StatusStyle& s) { s.islandDuration = 1; }},
        DecodeCase{"calendarAlertHuge", R"({"calendarAlertSeconds":1e10})",
                   [](StatusStyle& s) { s.calendarAlertSeconds = 30; }},
        DecodeCase{"calendarAlertZero", R"({"calendarAlertSeconds":0})",
                   [](StatusStyle& s) { s.calendarAlertSeconds = 2; }},
        DecodeCase{"leadMinutesHuge", R"({"calendarLeadMinutes":200000000})",
                   [](StatusStyle& s) { s.calendarLeadMinutes = 30; }},
        DecodeCase{"leadMinutesNegative", R"({"calendarLeadMinutes":-3})",
                   [](StatusStyle& s) { s.calendarLeadMinutes = 1; }},
        DecodeCase{"offsetFarUp", R"({"verticalOffset":100})", [](StatusStyle& s) { s.verticalOffset = 3; }},
        DecodeCase{"offsetFarDown", R"({"verticalOffset":-100})", [](StatusStyle& s) { s.verticalOffset = -3; }},
        DecodeCase{"scaleHuge", R"({"scale":1e300})", [](StatusStyle& s) { s.scale = 1.3; }},
        DecodeCase{"scaleZero", R"({"scale":0})", [](StatusStyle& s) { s.scale = 0.8; }},
        DecodeCase{"fontSizeHuge", R"({"fontSize":4000})", [](StatusStyle& s) { s.fontSize = 16; }},
        DecodeCase{"retentionHuge", R"({"clipboardRetentionHours":2100000})",
                   [](StatusStyle& s) { s.clipboardRetentionHours = 720; }},
        DecodeCase{"retentionZero", R"({"clipboardRetentionHours":0})",
                   [](StatusStyle& s) { s.clipboardRetentionHours = 1; }},
        DecodeCase{"endsKept",
                   R"({"scale":0.8,"verticalOffset":-3,"fontSize":16,"islandDuration":10,"calendarAlertSeconds":2,
                       "calendarLeadMinutes":30,"clipboardRetentionHours":720})",
                   [](StatusStyle& s) {
                       // Taken with the rows above, the ranges are 0.8 to 1.3 for scale, -3 to 3
                       // for the offset, 1 to 10 for islandDuration, 2 to 30 for the calendar
                       // alert, 1 to 30 for the lead minutes and 1 to 720 for the retention hours.
                       // For fontSize only the upper end, 16, is pinned. A change to a control's
                       // range needs the same change here.
                       s.scale = 0.8;
                       s.verticalOffset = -3;
                       s.fontSize = 16;
                       s.islandDuration = 10;
                       s.calendarAlertSeconds = 2;
                       s.calendarLeadMinutes = 30;
                       s.clipboardRetentionHours = 720;
                   }}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// These values hold while the Linux desktop switch is off; with it on, searchShortcut and
// timerSound differ, as the next test shows.
TEST(StatusStyle, DefaultsMatchTheRecordsDocumentedValues) {
    const StatusStyle& d = StatusStyle::defaults();
    EXPECT_EQ(d.shape, StatusStyle::Shape::filled);
    EXPECT_EQ(d.islandDuration, 3.0);
    EXPECT_EQ(d.calendarLeadMinutes, 5);
    EXPECT_EQ(d.calendarAlertSeconds, 8.0);
    EXPECT_EQ(d.clipboardRetentionHours, 168);
    EXPECT_EQ(d.clipboardShortcut, ClipboardShortcut::shiftCommandV);
    EXPECT_EQ(d.searchShortcut, SearchShortcut::optionSpace);
    EXPECT_EQ(d.islandPlacement, "auto");
    EXPECT_EQ(d.islandTheme, "system");
    EXPECT_EQ(d.timerSound, "Glass");
    EXPECT_EQ(d.language, AppLanguage::system);
    // The three optional members start empty. That is why the default record encodes to 62 members
    // and a full one to 65.
    EXPECT_FALSE(d.foregroundColor || d.fillColor || d.fontFamily);
    EXPECT_GT(d.fontSize, 0);
}

// On a Linux desktop the window managers keep Alt+Space (GNOME also
// Shift+Super+Space): the search starts on Ctrl+Alt+Space, which they leave
// free. A record without a shortcut, or with one this version does not
// know, takes it; one the user chose stays.
TEST(StatusStyle, OnALinuxDesktopTheSearchStartsOnAShortcutTheDesktopLeavesFree) {
    apptest::AppTestServices services;
    // Has to come before the calls to defaults and decode below, which give their answer according
    // to this switch.
    services.followLinuxDesktop(true);
    EXPECT_EQ(StatusStyle::defaults().searchShortcut, SearchShortcut::controlOptionSpace);
    EXPECT_EQ(StatusStyle::defaults().clipboardShortcut, ClipboardShortcut::shiftCommandV);
    // Decoding starts from the defaults of the moment, so a missing or unknown shortcut ends up on
    // the desktop's choice and not on a fixed one.
    EXPECT_EQ(StatusStyle::decode("{}").searchShortcut, SearchShortcut::controlOptionSpace);
    EXPECT_EQ(StatusStyle::decode(R"({"searchShortcut":"hyperSpace"})").searchShortcut,
              SearchShortcut::controlOptionSpace);
    // A known shortcut is kept even though it is the very one the desktop keeps for itself: only
    // missing or unknown names are replaced.
    EXPECT_EQ(StatusStyle::decode(R"({"searchShortcut":"optionSpace"})").searchShortcut,
              SearchShortcut::optionSpace);
    // The timer rings with the sound theme's sound, not a Mac's name.
    EXPECT_EQ(StatusStyle::defaults().timerSound, "complete");
    // Turning the switch back changes the answer again, so the defaults must not be fixed for good
    // on their first use.
    services.followLinuxDesktop(false);
    EXPECT_EQ(StatusStyle::defaults().searchShortcut, SearchShortcut::optionSpace);
}

TEST(StatusStyle, DefaultRecordWritesSixtyTwoMembersInDeclarationOrder) {
    const auto j = StatusStyle::defaults().encode();
    // Adding or removing a member of the record changes this count and the 65 in the next test.
    ASSERT_EQ(j.size(), 62u);
    std::vector<std::string> keys;
    // Walks the object in its own order. A JSON type that sorts its keys would put
    // "appleGlyphOnAC" before "shape" and fail the checks below.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "shape");
    EXPECT_EQ(keys[1], "appleGlyphOnAC");
    EXPECT_EQ(keys[5], "percentPosition");
    EXPECT_EQ(keys[6], "greenOnAC");  // the empty colours are left out
    EXPECT_EQ(keys.back(), "language");
    // The old name is read but never written. A record that holds only greenWhenCharging decodes
    // into greenOnAC, so its next encoding carries the value under the new name.
    EXPECT_EQ(j.find("greenWhenCharging"), j.end());
    // Integer members must be written as integers and doubles as floating-point numbers, so the
    // kind of a number survives in the text.
    EXPECT_TRUE(j["calendarLeadMinutes"].is_number_integer());
    EXPECT_TRUE(j["scale"].is_number_float());
    EXPECT_EQ(StatusStyle::decode(std::string_view(StatusStyle::defaults().encodedData())), StatusStyle::defaults());
}

TEST(StatusStyle, OptionalMembersStandInTheirPlacesAndRoundTrip) {
    StatusStyle s;
    s.foregroundColor = RGBAColor{0.1, 0.2, 0.3, 0.4};
    s.fillColor = RGBAColor{1, 0, 0, 1};
    s.fontFamily = "DejaVu Sans";
    s.mutedNotificationApps = {"com.example.chat"};
    s.language = AppLanguage::english;
    const auto j = s.encode();
    // The 62 members of the default record plus the two colours and the font family; the muted
    // apps are among the 62 even when the list is empty.
    ASSERT_EQ(j.size(), 65u);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    // The colours take places 6 and 7, right after percentPosition, and push greenOnAC from 6 to
    // 8. Optional members are thus written at their declared place and not appended at the end.
    EXPECT_EQ(keys[6], "foregroundColor");
    EXPECT_EQ(keys[7], "fillColor");
    EXPECT_EQ(keys[11], "fontFamily");
    const auto colour = j["foregroundColor"];
    std::vector<std::string> parts;
    for (auto it = colour.begin(); it != colour.end(); ++it) parts.push_back(it.key());
    // The components keep their order too; sorted keys would begin with "alpha".
    EXPECT_EQ(parts, (std::vector<std::string>{"red", "green", "blue", "alpha"}));
    EXPECT_EQ(StatusStyle::decode(std::string_view(s.encodedData())), s);
}

TEST(StatusStyle, NonFiniteDoublesFailTheEncoding) {
    StatusStyle s;
    s.scale = std::nan("");
    // JSON can't express such a number, so encoding refuses the record instead of writing
    // something else. SettingsStore counts on this to keep the last good record.
    EXPECT_THROW(s.encode(), CodingError);
    StatusStyle t;
    // The check has to reach into the nested colour as well, not just the record's own doubles.
    t.fillColor = RGBAColor{INFINITY, 0, 0, 1};
    EXPECT_THROW(t.encode(), CodingError);
}

TEST(StatusStyle, EqualityIsMemberwise) {
    StatusStyle a, b;
    a.mutedNotificationApps = {"x", "y"};
    b.mutedNotificationApps = {"y", "x"};
    EXPECT_NE(a, b);  // order matters
    b.mutedNotificationApps = {"x", "y"};
    EXPECT_EQ(a, b);

    StatusStyle n;
    n.scale = std::nan("");
    // A consequence for code that compares an old and a new record: with such a number inside, the
    // two differ even when nothing was changed.
    EXPECT_NE(n, n);  // not a number equals nothing, itself included

    StatusStyle c1, c2;
    c1.fillColor = RGBAColor{0, 0, 0, 1};
    // An empty colour is not the same as opaque black: a member without a value differs from one
    // that holds any colour.
    EXPECT_NE(c1, c2);
    c2.fillColor = RGBAColor{0, 0, 0, 1};
    EXPECT_EQ(c1, c2);
}

TEST(RGBAColor, FromPlatformColours) {
    // A default-constructed QColor is invalid, and it becomes opaque black, not an empty or
    // transparent colour.
    EXPECT_EQ(RGBAColor::from(QColor()), (RGBAColor{0, 0, 0, 1}));
    // Given as hue, saturation and value, so from must convert to red, green and blue first.
    // QColor keeps its components as 16-bit integers, so 0.5 comes back as about 0.50001; hence
    // the tolerance.
    const RGBAColor red = RGBAColor::from(QColor::fromHsvF(0, 1, 1, 0.5f));
    EXPECT_NEAR(red.red, 1, 1e-4);
    EXPECT_NEAR(red.green, 0, 1e-4);
    EXPECT_NEAR(red.alpha, 0.5, 1e-4);
}

}  // namespace
}  // namespace app
