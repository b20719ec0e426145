/*
 * Checks the battery menu panel from two sides: the texts it derives from a battery snapshot, and
 * the scene it draws from the same snapshot. Small builders make a snapshot, a test sets the
 * fields it cares about, and the fixture wraps the result in a panel. Text tests call the panel's
 * methods directly, while layout and pixel tests pass it to host() and then look up frames by tag
 * or read the rendered image. Expected texts are Turkish because the fixture's constructor selects
 * that language; the last test switches to English before it saves pictures of the panel.
 */
#include "statusitem/MenuContentView.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/AppTestServices.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/core/Layout.h"

namespace statusitem {
namespace {

using ui::View;

// Fills in only the presence, charge and power flags. Temperature, cycles, voltage and adapter
// readings stay at their defaults, which is what the tests for the fallback texts such as
// "Okunamadı" and "—" rely on.
devices::BatterySnapshot battery(int64_t percent, bool onAC = false, bool charging = false) {
    devices::BatterySnapshot s;
    s.hasBattery = true;
    s.percent = percent;
    s.onAC = onAC;
    s.isCharging = charging;
    return s;
}

// On line power but not charging, since the third argument of battery() is left at false. The
// limit rows need that combination: with charging set they would no longer describe a battery held
// by its limit.
devices::BatterySnapshot limited(int64_t percent, int64_t limit) {
    auto s = battery(percent, true);
    s.chargeLimit = limit;
    return s;
}

class MenuContentViewTest : public testing::Test, public uitest::SceneFixture {
protected:
    // Runs anew for each test, so a test that switches the language does not have to switch it
    // back.
    MenuContentViewTest() { services.useTurkish(); }
    // The time comes from the fixture's loop and not from the system clock, so an end time the
    // panel works out follows the loop.
    MenuContentView view(devices::BatterySnapshot s, std::vector<double> history = {}) {
        return MenuContentView{s, std::move(history), [] {}, loop.wallNow()};
    }
    apptest::AppTestServices services;
};

TEST_F(MenuContentViewTest, StatusLineAndTimeTile) {
    auto full = battery(95, true);
    full.fullyCharged = true;
    auto withMinutes = battery(40);
    withMinutes.minutesToEmpty = 130;
    struct Row {
        const char* name;
        devices::BatterySnapshot s;
        const char* status;
        const char* timeValue;
    };
    // With a limit of 80, a charge of 81 still counts as at the limit, 83 as sinking towards it
    // and 75 as waiting below it. A charge of 100 reads as full even though a limit is set, and
    // the fullyCharged flag gives the same text at 95.
    for (const Row& row : {
             Row{"none", devices::BatterySnapshot{}, "Güç Kaynağı: Güç Adaptörü", "—"},
             Row{"battery", battery(50), "Güç Kaynağı: Pil", "Hesaplanıyor…"},
             Row{"minutes", withMinutes, "Güç Kaynağı: Pil", "2 sa 10 dk"},
             Row{"charging", battery(50, true, true), "Şarj oluyor · Güç Adaptörü", "Hesaplanıyor…"},
             Row{"atLimit", limited(81, 80), "Şarj sınırında (%80)", "Sınırda"},
             Row{"aboveLimit", limited(83, 80), "Şarj sınırına iniyor (%80)", "Sınıra iniyor"},
             Row{"belowLimit", limited(75, 80), "Şarj beklemede · Güç Adaptörü", "Beklemede"},
             Row{"hundred", limited(100, 80), "Tamamen şarj oldu · Güç Adaptörü", "Dolu"},
             Row{"fullyCharged", full, "Tamamen şarj oldu · Güç Adaptörü", "Dolu"},
         }) {
        EXPECT_EQ(view(row.s).statusLine(), row.status) << row.name;
        EXPECT_EQ(view(row.s).timeTile().value, row.timeValue) << row.name;
    }
    EXPECT_EQ(view(devices::BatterySnapshot{}).timeTile().caption, "Pil bulunamadı");
    auto estimate = withMinutes;
    estimate.timeIsEstimate = true;
    // rfind with position 0 matches only at the start, so this is a prefix test. The clock time
    // after the sign is left out of the comparison.
    EXPECT_EQ(view(estimate).timeTile().caption.rfind("Tahmini · Bitiş ≈ ", 0), 0u)
        << view(estimate).timeTile().caption;
    EXPECT_EQ(view(limited(81, 80)).timeTile().caption, "Şarj sınırı %80");
}

TEST_F(MenuContentViewTest, TemperatureHealthAndDetailTexts) {
    // The bands include their lower bound: 35.0 is already warm and 40.0 already hot, while 34.9
    // is still normal.
    for (auto [t, caption] : {std::pair{34.9, "Normal"}, {35.0, "Ilık"}, {40.0, "Sıcak"}}) {
        auto s = battery(50);
        s.temperature = t;
        EXPECT_EQ(view(s).temperatureTile().caption, caption) << t;
    }
    EXPECT_EQ(view(battery(50)).temperatureTile().caption, "Okunamadı");
    auto s = battery(50);
    s.cycleCount = 1234;
    EXPECT_EQ(view(s).healthTile().caption, "1.234 döngü · Normal");
    // The snapshot keeps its earlier fields from here on, so the order of these steps shows the
    // precedence: reduced capacity replaces the cycle count, and needed service replaces reduced
    // capacity.
    s.capacityReduced = true;
    EXPECT_EQ(view(s).healthTile().caption, "Kapasite azaldı");
    s.needsService = true;
    EXPECT_EQ(view(s).healthTile().caption, "Servis önerilir");

    EXPECT_EQ(view(battery(50)).electricalText(), "—");
    // 12.346 V is rounded to two decimals, 12,35, and the current is grouped by thousands; comma
    // and dot are the Turkish separators.
    s.voltage = 12.346;
    s.amperage = -1520;
    EXPECT_EQ(view(s).electricalText(), "12,35 V · -1.520 mA");
    EXPECT_EQ(view(battery(50)).adapterText(), "Bağlı değil");
    EXPECT_EQ(view(battery(50, true)).adapterText(), "Bağlı");
    auto adapter = battery(50, true);
    adapter.adapterWatts = 70;
    adapter.adapterInput = 23.46;
    EXPECT_EQ(view(adapter).adapterText(), "70 W · çekilen 23,5 W");
}

TEST_F(MenuContentViewTest, LayoutOfThePanel) {
    auto s = limited(120, 80);  // above 100: the bar stops at full width
    s.lowPowerMode = true;
    host([&] { return View(view(s, {3, 5})); }, {300, 460});
    EXPECT_DOUBLE_EQ(frame("menu-content")->width, 300);
    ASSERT_TRUE(frame("menu-low-power"));
    ASSERT_TRUE(frame("sparkline"));
    EXPECT_NEAR(frame("sparkline")->height, 14, 0.01);
    ASSERT_TRUE(frame("charge-limit"));
    // Two tiles per row, equal widths.
    EXPECT_NEAR(frame("tile-time")->width, frame("tile-temperature")->width, 0.5);
    // The second tile starts 8 points after the first one ends.
    EXPECT_NEAR(frame("tile-time")->x + frame("tile-time")->width + 8, frame("tile-temperature")->x, 0.5);
    EXPECT_GE(frame("tile-power")->height, 62);

    // One sample: still measuring; no battery: no glyph, no limit row.
    host([&] { return View(view(devices::BatterySnapshot{}, {3})); }, {300, 460});
    EXPECT_FALSE(frame("sparkline"));
    EXPECT_FALSE(frame("large-battery"));
    EXPECT_FALSE(frame("charge-limit"));
    EXPECT_FALSE(frame("menu-low-power"));
}

TEST_F(MenuContentViewTest, LargeGlyphKeepsASixPointFill) {
    // 2 % of a 50-point body would be one point: the fill stays 6 wide.
    host([&] { return View(view(battery(2))); }, {300, 460});
    auto glyph = frame("large-battery");
    ASSERT_TRUE(glyph);
    const QImage& image = scene->image();
    // Takes points and uses them directly as pixel positions, which holds only while the scene is
    // drawn at scale 1. At scale 2 both coordinates would have to be doubled.
    auto red = [&](double x) {
        const QColor c = image.pixel(int(x), int(glyph->y + 12));
        return c.red() > 150 && c.green() < 100;
    };
    EXPECT_TRUE(red(glyph->x + 5));
    EXPECT_FALSE(red(glyph->x + 8));
}

TEST_F(MenuContentViewTest, SparklineTopAndSpan) {
    // All zero: the line lies on the bottom edge.
    host([] { return Sparkline({0, 0, 0}).frame(100, 20); }, {100, 20});
    const QImage& flat = scene->image();
    int topInk = 0;
    // Counts clearly inked pixels across row 5 of 20; a flat line drawn anywhere near that row
    // would raise the count above zero.
    for (int x = 0; x < 100; ++x) topInk += qAlpha(flat.pixel(x, 5)) > 40;
    EXPECT_EQ(topInk, 0);
    EXPECT_GT(qAlpha(flat.pixel(50, 19)), 60);
    // Two samples span the width, the larger one at 1/1.1 of the height.
    host([] { return Sparkline({2, 10}).frame(110, 22); }, {110, 22});
    // The top of the scale is 10 * 1.1 = 11, so the sample 10 reaches 22 * 10 / 11 = 20 points up,
    // which is row 2 from the top. Column 108 lies just before the right edge, where that last
    // sample sits.
    EXPECT_GT(qAlpha(scene->image().pixel(108, 2)), 60);
}

// The panel in each battery state, light and dark, as the menu shows it.
TEST_F(MenuContentViewTest, Snapshots) {
    services.useEnglish();
    // Overwrites the temperature and derives the current's sign from isCharging. The charging flag
    // must therefore be set before the call, and a state's own temperature after it.
    auto detailed = [](devices::BatterySnapshot s) {
        s.temperature = 31.4;
        s.systemPower = 8.6;
        s.cycleCount = 214;
        s.designCycleCount = 1000;
        s.maxCapacityPercent = 96;
        s.designCapacity = 4500;
        s.fullChargeCapacity = 4320;
        // The clamp keeps the remaining capacity between zero and the full charge even for a
        // percentage outside 0 to 100.
        s.remainingCapacity = s.fullChargeCapacity.value() * std::clamp<int64_t>(s.percent, 0, 100) / 100;
        s.voltage = 12.41;
        s.amperage = s.isCharging ? 1830 : -740;
        return s;
    };
    std::vector<double> history;
    // A computed wave with a small sawtooth, so the sparkline has the same shape on every run.
    for (int i = 0; i < 40; ++i) history.push_back(7 + 3 * std::sin(i / 4.0) + (i % 7) * 0.3);
    auto onBattery = detailed(battery(64));
    onBattery.minutesToEmpty = 192;
    auto charging = detailed(battery(47, true, true));
    charging.minutesToFull = 65;
    charging.adapterWatts = 70;
    charging.adapterInput = 31.2;
    charging.temperature = 36.2;
    auto atLimit = detailed(limited(80, 80));
    atLimit.adapterWatts = 96;
    auto full = detailed(battery(100, true));
    full.fullyCharged = true;
    full.temperature = 41;
    auto low = detailed(battery(12));
    low.minutesToEmpty = 25;
    low.timeIsEstimate = true;
    low.capacityReduced = true;
    auto lowPower = detailed(battery(35));
    lowPower.lowPowerMode = true;
    lowPower.needsService = true;
    // A machine without a battery runs on line power.
    devices::BatterySnapshot noBattery;
    noBattery.onAC = true;
    const std::vector<std::pair<std::string, devices::BatterySnapshot>> states = {
        {"battery", onBattery}, {"charging", charging}, {"at-limit", atLimit}, {"full", full},
        {"low", low},           {"low-power", lowPower}, {"no-battery", noBattery},
    };
    for (const auto& [name, s] : states)
        for (bool dark : {false, true}) {
            const auto history2 = name == "no-battery" ? std::vector<double>{} : history;
            ui::Environment env;
            env.colorScheme = dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
            const View v = view(s, history2);
            // Measured with the same environment the scene is hosted in, so the picture is exactly
            // as large as the panel.
            const ui::Size size = ui::fittingSize(v, env);
            EXPECT_DOUBLE_EQ(size.width, 300) << name;
            host([v] { return v; }, size, {.environment = env, .scale = 2});
            // Without a battery: no battery tiles and no battery rows.
            EXPECT_EQ(frame("tile-health").has_value(), name != "no-battery") << name;
            EXPECT_EQ(frame("tile-time").has_value(), name != "no-battery") << name;
            QImage shot(scene->image().size(), QImage::Format_ARGB32_Premultiplied);
            shot.fill(dark ? QColor(44, 44, 46) : QColor(246, 246, 246));
            // The scene's image is laid over a plain ground in the scheme's shade. The painter is
            // a temporary that ends with this statement, so nothing is still painting on the
            // picture when it is saved.
            QPainter(&shot).drawImage(0, 0, scene->image());
            EXPECT_TRUE(testsupport::saveSnapshot(
                shot, "menubar", "menu-" + name + (dark ? "-dark" : "-light") + ".png"));
        }
}

}  // namespace
}  // namespace statusitem
