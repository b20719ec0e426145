/*
 * Checks the plain data behind the menu bar item before anything is drawn. A battery reading and a
 * style make a label, which holds the low flag and the text items; the label and a dark flag then
 * make a palette. Both steps are run from tables of rows, each row being one named case that
 * starts from a default style and changes what it needs. The remaining tests cover when two labels
 * count as equal and which font a style ends up with.
 */
#include "statusitem/StatusLabel.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "ui/UiTestSupport.h"

namespace statusitem {
namespace {

using Style = app::StatusStyle;

// Fields not set here keep the snapshot's defaults, and some rows rely on that: TimeMissing needs
// a battery reading that carries no minutes.
devices::BatterySnapshot labelBattery(int64_t percent, bool onAC = false, bool charging = false) {
    devices::BatterySnapshot s;
    s.hasBattery = true;
    s.percent = percent;
    s.onAC = onAC;
    s.isCharging = charging;
    return s;
}

struct LabelRow {
    const char* name;
    devices::BatterySnapshot snapshot;
    bool showTime, showTemperature, showPower;
    bool low;
    std::vector<std::string> items;
};

class LabelTable : public testing::TestWithParam<LabelRow> {};

// The last four checks compare with the snapshot itself, so a row states only the low flag and the
// items. They must hold without a battery too, where the label still copies the raw values.
TEST_P(LabelTable, ShowsWhatTheReadingAndTheSwitchesSay) {
    const auto& row = GetParam();
    Style style;
    style.showTime = row.showTime;
    style.showTemperature = row.showTemperature;
    style.showPower = row.showPower;
    const StatusLabel label(row.snapshot, style);
    EXPECT_EQ(label.low, row.low);
    EXPECT_EQ(label.items, row.items);
    EXPECT_EQ(label.percent, row.snapshot.percent);
    EXPECT_EQ(label.charging, row.snapshot.isCharging);
    EXPECT_EQ(label.onAC, row.snapshot.onAC);
    EXPECT_EQ(label.lowPowerMode, row.snapshot.lowPowerMode);
}

// Takes the snapshot by value, so the change is made to a copy and a table row can build its
// reading in a single expression.
devices::BatterySnapshot with(devices::BatterySnapshot s, auto change) {
    change(s);
    return s;
}

// Stands in for hours and minutes while a battery is running down without an estimate: an en dash,
// a colon and two more.
const char* kNoMinutes = "\u2013:\u2013\u2013";

// The first rows pin the edge of low: 20 percent on battery is low, 21 is not, and 5 on the
// adapter is not either. Times are whole hours and two-digit minutes, so 95 gives 1:35 and 7 gives
// 0:07. Zero minutes is a real value and must not turn into the dashes.
INSTANTIATE_TEST_SUITE_P(
    StatusLabel, LabelTable,
    testing::Values(
        LabelRow{"TwentyOnBatteryIsLow", labelBattery(20), false, false, false, true, {}},
        LabelRow{"TwentyOneIsNot", labelBattery(21), false, false, false, false, {}},
        LabelRow{"FiveOnAdapterIsNot", labelBattery(5, true), false, false, false, false, {}},
        LabelRow{"NoBatteryNothingIsLow", devices::BatterySnapshot{}, true, false, false, false, {}},
        LabelRow{"TimeLeft", with(labelBattery(50), [](auto& s) { s.minutesToEmpty = 95; }), true,
                 false, false, false, {"1:35"}},
        LabelRow{"TimeSevenMinutes", with(labelBattery(50), [](auto& s) { s.minutesToEmpty = 7; }),
                 true, false, false, false, {"0:07"}},
        LabelRow{"TimeZero", with(labelBattery(50), [](auto& s) { s.minutesToEmpty = 0; }), true,
                 false, false, false, {"0:00"}},
        LabelRow{"TimeTenHours", with(labelBattery(50), [](auto& s) { s.minutesToEmpty = 600; }),
                 true, false, false, false, {"10:00"}},
        LabelRow{"TimeMissing", labelBattery(50), true, false, false, false, {kNoMinutes}},
        LabelRow{"TimeToFullWhileCharging",
                 with(labelBattery(50, true, true), [](auto& s) { s.minutesToFull = 61; }), true,
                 false, false, false, {"1:01"}},
        LabelRow{"HeldOnAdapterNoTimeButOthers",
                 with(labelBattery(80, true),
                      [](auto& s) {
                          // On the adapter but not charging there is no time to show, so the item
                          // is left out instead of becoming dashes. The other two are rounded,
                          // 36.5 to 37 and 11.6 to 12.
                          s.temperature = 36.5;
                          s.systemPower = 11.6;
                      }),
                 true, true, true, false, {"37°", "12W"}},
        LabelRow{"RoundingHalvesAwayFromZero",
                 with(labelBattery(50),
                      [](auto& s) {
                          // A half goes away from zero, so -0.5 becomes -1, while 0.4 becomes a
                          // plain 0. The expected list also fixes the order: time, temperature,
                          // power.
                          s.temperature = -0.5;
                          s.systemPower = 0.4;
                          s.minutesToEmpty = 60;
                      }),
                 true, true, true, false, {"1:00", "-1°", "0W"}},
        LabelRow{"TemperatureWithoutBattery",
                 with(devices::BatterySnapshot{}, [](auto& s) { s.temperature = 36.0; }), true,
                 true, false, false, {"36°"}},
        LabelRow{"NotANumberShowsNothing",
                 with(labelBattery(50),
                      [](auto& s) {
                          // Both switches are on, yet a value that is not finite drops its item
                          // instead of being printed.
                          s.temperature = std::nan("");
                          s.systemPower = std::numeric_limits<double>::infinity();
                      }),
                 false, true, true, false, {}},
        LabelRow{"LowPowerCopiedWithoutBattery",
                 with(devices::BatterySnapshot{}, [](auto& s) { s.lowPowerMode = true; }), false,
                 false, false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Equality takes in the style as well as the visible content, so a changed switch makes labels
// differ even where the drawing would be the same.
TEST(StatusLabel, AnySettingChangesTheLabel) {
    const auto s = labelBattery(57);
    EXPECT_EQ(StatusLabel(s, Style{}), StatusLabel(s, Style{}));
    Style island;
    island.islandWeather = false;  // never drawn in the menu bar
    EXPECT_NE(StatusLabel(s, Style{}), StatusLabel(s, island));
    // A reading the label does not show leaves it equal.
    auto warmer = s;
    warmer.temperature = 40;
    EXPECT_EQ(StatusLabel(s, Style{}), StatusLabel(warmer, Style{}));
}

struct PaletteRow {
    const char* name;
    devices::BatterySnapshot snapshot;
    // May be empty, which leaves the default style; the test checks for that first, since calling
    // an empty std::function throws.
    std::function<void(Style&)> style;
    bool dark;
    QColor foreground, fill;
    bool automatic;
};

class PaletteTable : public testing::TestWithParam<PaletteRow> {};

TEST_P(PaletteTable, ColoursFollowTheRules) {
    const auto& row = GetParam();
    Style style;
    if (row.style) row.style(style);
    const Palette p(StatusLabel(row.snapshot, style), row.dark);
    // Compared as 8-bit RGBA, because QColor's own equality also looks at how the colour was
    // specified and at finer component values.
    EXPECT_EQ(p.foreground.rgba(), row.foreground.rgba());
    EXPECT_EQ(p.fill.rgba(), row.fill.rgba());
    EXPECT_EQ(p.isAutomatic, row.automatic);
}

// System colours differ between light and dark, so the expected value is resolved for the same
// appearance as the row.
QColor sys(const ui::Color& c, bool dark) {
    return c.toQColor(dark ? ui::ColorScheme::dark : ui::ColorScheme::light);
}

// These rows fix the order of precedence for the fill: low power mode's yellow comes before the
// red of a low battery, and red comes before a custom foreground. Without a status or fill colour
// the fill follows the foreground. Once either colour is set by the user or by a status, the
// palette is no longer automatic.
INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteTable,
    testing::Values(
        PaletteRow{"LightAutomatic", labelBattery(50), nullptr, false, Qt::black, Qt::black, true},
        PaletteRow{"DarkAutomatic", labelBattery(50), nullptr, true, Qt::white, Qt::white, true},
        PaletteRow{"LowIsRed", labelBattery(10), nullptr, false, Qt::black, sys(ui::Color::red, false),
                   false},
        PaletteRow{"LowWithoutRedSwitch", labelBattery(10), [](Style& s) { s.redWhenLow = false; },
                   false, Qt::black, Qt::black, true},
        PaletteRow{"YellowBeforeRed",
                   with(labelBattery(10), [](auto& s) { s.lowPowerMode = true; }), nullptr, true,
                   Qt::white, sys(ui::Color::yellow, true), false},
        PaletteRow{"GreenOnAdapter", labelBattery(50, true), [](Style& s) { s.greenOnAC = true; },
                   false, Qt::black, sys(ui::Color::green, false), false},
        PaletteRow{"FillOnlyStopsTemplate", labelBattery(50),
                   [](Style& s) { s.fillColor = app::RGBAColor{0, 0, 1, 1}; }, true, Qt::white,
                   QColor(0, 0, 255), false},
        PaletteRow{"CustomForegroundFillsToo", labelBattery(50),
                   [](Style& s) { s.foregroundColor = app::RGBAColor{1, 0, 0, 1}; }, false,
                   QColor(255, 0, 0), QColor(255, 0, 0), false},
        PaletteRow{"StatusColourKeepsForeground", labelBattery(10),
                   [](Style& s) { s.foregroundColor = app::RGBAColor{0, 1, 0, 1}; }, false,
                   QColor(0, 255, 0), sys(ui::Color::red, false), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusFonts, UnknownFamilyFallsBackAndDigitsShareOneWidth) {
    // Qt needs its application object before fonts can be looked up.
    uitest::guiApp();
    Style style;
    style.fontFamily = "No Such Family 123";
    style.fontWeight = Style::FontWeight::bold;
    const StatusFont font = StatusFonts::font(style, 13);
    EXPECT_EQ(font.font().family(), QStringLiteral("Inter"));
    EXPECT_EQ(font.font().weight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(font.pointSize(), 13);
    // With proportional figures the ones would be narrower than the eights, and the item would
    // change width as the number counts.
    EXPECT_DOUBLE_EQ(font.width("1111"), font.width("8888"));
    EXPECT_GT(font.capHeight(), 5);
    // Measured from the baseline with up as positive, so it is below zero, unlike Qt's own
    // descent.
    EXPECT_LT(font.descender(), 0);

    style.fontFamily = "DejaVu Sans Mono";  // installed with the symbol fonts
    // A family that is installed wins over the design setting.
    style.fontDesign = Style::FontDesign::rounded;
    EXPECT_EQ(StatusFonts::font(style, 11).font().family(), QStringLiteral("DejaVu Sans Mono"));
}

}  // namespace
}  // namespace statusitem
