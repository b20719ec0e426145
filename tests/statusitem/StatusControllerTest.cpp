/*
 * Drives a StatusController against a recording status item, a simulated battery and a virtual
 * clock, and checks what arrives at the item. A test prepares the power source, the monitor or the
 * store, calls make(), then plays the desktop's part: it opens or closes the menu, chooses rows
 * and moves the time on. What the controller shows ends up in RecordingItem, and the commands it
 * runs end up in the fixture's counters and lists. Energy samples run beside the loop, so tests
 * that open the menu call settleEnergy() before they read the outcome. Expected texts are Turkish
 * unless a test switches the language.
 */
#include "statusitem/StatusController.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "platform/sim/SimPower.h"
#include "rt/VirtualLoop.h"
#include "statusitem/MenuContentView.h"
#include "ui/drawing/Renderer.h"
#include "ui/SceneTestSupport.h"

namespace statusitem {
namespace {

// Records what the controller asks of its item.
struct RecordingItem : StatusItem {
    bool button = true;
    bool dark = false;
    // Images and tooltips are kept as histories: the number of images tells a redraw from none,
    // and the last tooltip is the current one.
    std::vector<StatusImage> images;
    std::vector<std::string> tooltips;
    std::string accessibility;
    std::vector<StatusMenuItem> menu;
    int menuSets = 0;
    int detailChanges = 0;
    int closes = 0;
    std::vector<std::string> alerts;
    int popUps = 0;

    bool hasButton() const override { return button; }
    void setImage(const StatusImage& image) override { images.push_back(image); }
    void setToolTip(const std::string& text) override { tooltips.push_back(text); }
    void setAccessibilityLabel(const std::string& text) override { accessibility = text; }
    bool isDark() const override { return dark; }
    void setMenu(const std::vector<StatusMenuItem>& items) override {
        menu = items;
        ++menuSets;
    }
    void detailsChanged() override {
        ++detailChanges;
        // Runs inside the controller's call, so the hook sees the monitor as it is at the moment
        // of telling, not as it is later.
        if (onDetailsChanged) onDetailsChanged();
    }
    // What the details view does when told: it reads the monitor.
    std::function<void()> onDetailsChanged;
    void closeMenu() override { ++closes; }
    void popUpMenu(std::optional<rt::Point>) override { ++popUps; }
    void showAlert(const std::string& text) override { alerts.push_back(text); }

    // One string per row, so order and position can be compared in one go. Indexes match those of
    // menu: titles()[3] and menu[3] are the same row.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& m : menu)
            out.push_back(m.kind == StatusMenuItem::Kind::separator ? "---"
                          : m.kind == StatusMenuItem::Kind::details ? "[details]"
                                                                    : m.title);
        return out;
    }
    // The first row with exactly this title, or null. The pointer leads into menu and is stale
    // once the controller sets a new one, so look the row up again after an action.
    const StatusMenuItem* find(const std::string& title) const {
        for (const auto& m : menu)
            if (m.title == title) return &m;
        return nullptr;
    }
    void choose(const std::string& title) {
        auto* m = find(title);
        // A failure here leaves choose() but not the test that called it.
        ASSERT_TRUE(m && m->action) << title;
        // Copied because the action may lead to setMenu(), which replaces the rows and would
        // destroy the function while it runs.
        auto action = m->action;
        action();
    }
};

class StatusControllerTest : public testing::Test {
protected:
    StatusControllerTest() {
        uitest::guiApp();
        services.useTurkish();
    }
    ~StatusControllerTest() override {
        // The charge-limit read and the energy sample run on workers that
        // read this fixture's power source and sampler: they end first.
        loop.runUntil([&] {
            // A test that never calls make(), such as the one for tooltips, gets here with no
            // controller.
            return !monitor.isCheckingChargeLimit() && (!controller || !controller->energy().isSampling());
        });
    }
    // Builds the controller on the fixture's item, monitor and store. The commands assigned below
    // overwrite those of the caller; checkForUpdates and liteLook pass through as given.
    void make(StatusController::Commands commands = {}) {
        commands.openSettings = [this] { ++settingsOpened; };
        commands.openApp = [this](const std::string& path) { openedApps.push_back(path); };
        // Works on the path alone and needs no file: /Applications/App1.app becomes
        // /icons/App1.png.
        commands.iconFile = [](const std::string& path) {
            return "/icons/" + std::filesystem::path(path).stem().string() + ".png";
        };
        commands.openBatterySettings = [this] {
            // Counted before the answer, so a refused opening raises the count too.
            ++batterySettings;
            return batterySettingsExist;
        };
        commands.launchAtLoginEnabled = [this] { return loginOn; };
        // An empty result means success. A text is the reason for a refusal and leaves loginOn as
        // it was.
        commands.setLaunchAtLogin = [this](bool on) -> std::optional<std::string> {
            if (loginRefusal) return loginRefusal;
            loginOn = on;
            return std::nullopt;
        };
        controller = std::make_unique<StatusController>(
            loop, item, monitor, store, [this] {
                ++samples;
                return nextApps;
            },
            std::move(commands));
    }
    // Runs the loop until no sample is under way. Needs a controller, so make() comes first.
    void settleEnergy() {
        ASSERT_TRUE(loop.runUntil([&] { return !controller->energy().isSampling(); }));
    }

    // The order counts: the monitor is built from the loop and the power source, the store from
    // the services. The controller comes after them and so is destroyed before them.
    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    platform::SimPower power;
    devices::BatteryMonitor monitor{loop, &power};
    app::SettingsStore store{services.defaults, services.home.path()};
    RecordingItem item;
    std::unique_ptr<StatusController> controller;
    // Atomic because the sampler raises it on a worker while the test reads it.
    std::atomic<int> samples{0};
    // A plain vector that the sampler copies on a worker: change it only while no sample is
    // running, as after settleEnergy().
    std::vector<watchers::EnergyApp> nextApps;
    int settingsOpened = 0;
    int batterySettings = 0;
    bool batterySettingsExist = true;
    bool loginOn = false;
    std::optional<std::string> loginRefusal;
    std::vector<std::string> openedApps;
};

TEST_F(StatusControllerTest, TheMenuInOrder) {
    make();
    EXPECT_EQ(item.titles(),
              (std::vector<std::string>{"[details]", "---", "Enerji Kullanan Uygulamalar",
                                        "Ölçülüyor…", "---", "Ayarlar…", "Girişte Aç", "---",
                                        "Pil Ayarları…", "---", "Velka Notch’tan Çık"}));
    EXPECT_EQ(item.find("Ayarlar…")->keyEquivalent, ",");
    EXPECT_EQ(item.find("Velka Notch’tan Çık")->keyEquivalent, "q");
    EXPECT_FALSE(item.find("Ölçülüyor…")->enabled);
    EXPECT_TRUE(item.find("Girişte Aç")->checkable);
    // With an updater the check is offered, after the settings.
    int checks = 0;
    StatusController::Commands commands;
    commands.checkForUpdates = [&] { ++checks; };
    // The old controller goes first. Left to the assignment in make(), it would be destroyed after
    // the new one had already set up the same item.
    controller.reset();
    make(commands);
    // Settings is row 5, behind the details, a separator, the heading, the measuring row and
    // another separator.
    EXPECT_EQ(item.titles()[6], "Güncellemeleri Denetle…");
    item.choose("Güncellemeleri Denetle…");
    item.choose("Ayarlar…");
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(StatusControllerTest, RedrawsOnlyWhenTheLabelOrTheAppearanceChanges) {
    // Read before the controller exists, so the refresh further down differs from this reading in
    // temperature alone.
    monitor.refresh(false);
    make();
    ASSERT_EQ(item.images.size(), 1u) << "the first image at construction, once";
    EXPECT_TRUE(item.images[0].isTemplate);

    // A reading the label does not show: no new image, a new tooltip.
    power.setBattery([&] {
        auto b = power.battery();
        b.temperature = 41.2;
        return b;
    }());
    monitor.refresh(false);
    EXPECT_EQ(item.images.size(), 1u);
    EXPECT_NE(item.tooltips.back().find("41,2 °C"), std::string::npos) << item.tooltips.back();

    // Default colours: the template follows the appearance by itself.
    item.dark = true;
    item.appearanceChanged();
    // Gives a redraw that was put off to the loop the chance to happen before the images are
    // counted.
    loop.runPending();
    EXPECT_EQ(item.images.size(), 1u);

    // Any setting makes a new label: one redraw.
    app::StatusStyle next = *store.style;
    next.islandWeather = false;
    // The count is read with no run of the loop in between: the store has to pass the change on
    // within the assignment.
    store.style = next;
    EXPECT_EQ(item.images.size(), 2u);

    // With a custom colour the appearance counts.
    next.fillColor = app::RGBAColor{0, 0, 1, 1};
    store.style = next;
    EXPECT_EQ(item.images.size(), 3u);
    // A template is recoloured where it is shown, which would lose the custom fill, so this image
    // has to carry its own colours.
    EXPECT_FALSE(item.images.back().isTemplate);
    item.dark = false;
    item.appearanceChanged();
    loop.runPending();
    EXPECT_EQ(item.images.size(), 4u);
    // The same signal with dark unchanged: being told is not enough, the appearance itself must
    // differ from the one last drawn.
    item.appearanceChanged();
    loop.runPending();
    EXPECT_EQ(item.images.size(), 4u);

    // No button: nothing drawn.
    item.button = false;
    // A new percentage would normally draw a fifth image; the missing button is what prevents it.
    power.setPercent(10);
    monitor.refresh(false);
    EXPECT_EQ(item.images.size(), 4u);
}

TEST_F(StatusControllerTest, TenMinutesOfASteadyBatteryDrawOnceThenOncePerChange) {
    monitor.start();
    make();
    // At a reading every 5 s this is some 120 readings for one draw. The ten minutes with the menu
    // open, at one every 2 s, add some 300 more.
    loop.advance(rt::seconds(600));
    EXPECT_EQ(controller->imageDraws(), 1);
    // The menu opened: readings every 2 s, still nothing new to draw.
    item.menuWillOpen();
    settleEnergy();
    loop.advance(rt::seconds(600));
    settleEnergy();
    EXPECT_EQ(controller->imageDraws(), 1);
    power.setPercent(79);
    // Long enough for a timer reading at either pace.
    loop.advance(rt::seconds(5));
    EXPECT_EQ(controller->imageDraws(), 2);
    loop.advance(rt::seconds(600));
    settleEnergy();
    EXPECT_EQ(controller->imageDraws(), 2);
}

TEST_F(StatusControllerTest, TooltipsInBothLanguages) {
    devices::BatterySnapshot s;
    s.hasBattery = true;
    s.percent = 57;
    s.minutesToEmpty = 95;
    // Shown with one decimal: 36.54 becomes 36,5 or 36.5. The 95 minutes above become 1 h 35 min.
    s.temperature = 36.54;
    devices::BatterySnapshot charging = s;
    charging.onAC = charging.isCharging = true;
    // minutesToEmpty is still 95 from the copy, so this row also shows that a charging battery
    // reports the time to full instead.
    charging.minutesToFull = 45;
    // With no temperature its part of the text goes, along with the dot before it.
    charging.temperature.reset();
    struct Row {
        devices::BatterySnapshot s;
        const char* turkish;
        const char* english;
    };
    for (const Row& row : {
             Row{devices::BatterySnapshot{}, "Pil yok", "No battery"},
             Row{s, "Pil %57 · 1 sa 35 dk kaldı · 36,5 °C", "Battery 57% · 1 h 35 min left · 36.5 °C"},
             Row{charging, "Pil %57 · dolmasına 45 dk", "Battery 57% · full in 45 min"},
         }) {
        // The language changes twice for each row, so the text must be made in the language in
        // force at the call.
        services.useTurkish();
        EXPECT_EQ(StatusController::tooltip(row.s), row.turkish);
        services.useEnglish();
        EXPECT_EQ(StatusController::tooltip(row.s), row.english);
    }
}

TEST_F(StatusControllerTest, EnergyListMeasuringNoneAndFiveApps) {
    make();
    EXPECT_EQ(item.titles()[3], "Ölçülüyor…");
    // Opening the menu samples at once; an empty result says so.
    item.menuWillOpen();
    settleEnergy();
    EXPECT_EQ(item.titles()[3], "Önemli miktarda enerji kullanan yok");
    EXPECT_FALSE(item.menu[3].enabled);
    // Five applications, in the monitor's order, while the menu stays open.
    for (int i = 0; i < 5; ++i)
        nextApps.push_back({"/Applications/App" + std::to_string(i) + ".app",
                            "App" + std::to_string(i), 20.0 - i * 3.25});
    loop.advance(rt::seconds(10));
    settleEnergy();
    const auto titles = item.titles();
    // The apps take rows 3 to 7 in place of the single message row, which moves the separator from
    // 4 to 8.
    EXPECT_EQ(std::vector<std::string>(titles.begin() + 3, titles.begin() + 8),
              (std::vector<std::string>{"App0", "App1", "App2", "App3", "App4"}));
    EXPECT_EQ(titles[8], "---");
    // App1 has 20.0 − 3.25 = 16.75, rounded to one decimal and written with the Turkish comma.
    EXPECT_EQ(item.menu[4].toolTip, "Enerji etkisi: 16,8");
    EXPECT_EQ(item.menu[4].iconFile, "/icons/App1.png");
    item.choose("App2");
    EXPECT_EQ(openedApps, std::vector<std::string>{"/Applications/App2.app"});
    // Closing the menu stops sampling and slows the battery down again.
    item.menuDidClose();
    // Taken after closing, so a timer left running would raise the count within the next minute.
    const int before = samples;
    loop.advance(rt::seconds(60));
    EXPECT_EQ(samples, before);
    EXPECT_FALSE(controller->energy().hasTimer());
}

TEST_F(StatusControllerTest, OpeningTheMenuReadsFasterAndRefreshesTheDetails) {
    // Only the timer reads the battery here.
    power.setPowerSourceNotifications(false);
    monitor.start();
    make();
    // Lets the read already under way finish, so that a higher count later can be put down to
    // opening the menu.
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.isCheckingChargeLimit(); }));
    const int reads = power.chargeLimitReads();
    item.menuWillOpen();
    settleEnergy();
    EXPECT_TRUE(loop.runUntil([&] { return power.chargeLimitReads() > reads; }))
        << "the charge limit is read again";
    const int changes = item.detailChanges;
    // A reading every 2 s while open: a changed battery shows within 2 s.
    power.setPercent(70);
    // Slightly more than one period, so that a reading is sure to fall within it.
    loop.advance(rt::seconds(2.1));
    EXPECT_GT(item.detailChanges, changes);
    EXPECT_EQ(controller->lastLabel()->percent, 70);
    item.menuDidClose();
    loop.runPending();
    power.setPercent(60);
    loop.advance(rt::seconds(2.1));
    EXPECT_EQ(controller->lastLabel()->percent, 70) << "back to 5 s readings";
    // Together with the 2.1 s before, 5.1 s have passed since the change: just over one slow
    // period.
    loop.advance(rt::seconds(3));
    EXPECT_EQ(controller->lastLabel()->percent, 60);
}

// The details view reads the monitor when told of a change: by then the
// monitor holds the new reading, or an open menu would keep showing the one
// before it until the battery changed again.
TEST_F(StatusControllerTest, AnOpenMenusDetailsAreToldOnceTheReadingIsStored) {
    monitor.start();
    make();
    item.menuWillOpen();
    settleEnergy();
    loop.runPending();
    std::vector<int64_t> seen;
    item.onDetailsChanged = [&] { seen.push_back(monitor.snapshot->percent); };
    // Two changes in a row, because a view told too early would see 41 in the second round, the
    // reading before, instead of 23.
    for (int percent : {41, 23}) {
        SCOPED_TRACE(percent);
        seen.clear();
        power.setPercent(percent);
        loop.advance(rt::seconds(2.1));
        ASSERT_FALSE(seen.empty()) << "the details were not told";
        // The last telling counts: an earlier one within the 2.1 s may still have seen the old
        // value.
        EXPECT_EQ(seen.back(), percent);
    }
}

TEST_F(StatusControllerTest, CommandsLoginAndBatterySettings) {
    make();
    item.menuWillOpen();
    EXPECT_FALSE(item.find("Girişte Aç")->checked);
    item.choose("Girişte Aç");
    EXPECT_TRUE(loginOn);
    EXPECT_TRUE(item.find("Girişte Aç")->checked);
    loginRefusal = "Reddedildi";
    // The row is ticked, so this asks to switch it off. The refusal leaves loginOn true, and the
    // tick must follow that, not the click.
    item.choose("Girişte Aç");
    EXPECT_EQ(item.alerts, std::vector<std::string>{"Reddedildi"});
    EXPECT_TRUE(item.find("Girişte Aç")->checked) << "the real state";

    item.choose("Pil Ayarları…");
    EXPECT_EQ(batterySettings, 1);
    // Still the one alert from the refused login: an opening that succeeds says nothing.
    EXPECT_EQ(item.alerts.size(), 1u);
    batterySettingsExist = false;
    item.choose("Pil Ayarları…");
    EXPECT_EQ(item.alerts.back(), "Bu masaüstünde pil ayarları açılamıyor.");

    // The charge-limit row of the details closes the menu first.
    batterySettingsExist = true;
    devices::BatterySnapshot s;
    s.hasBattery = true;
    s.percent = 80;
    s.onAC = true;
    s.chargeLimit = 80;
    // Set on the monitor directly, past the power source, to give the details a battery held at
    // its limit of 80.
    monitor.snapshot = s;
    ASSERT_TRUE(item.menu[0].view);
    uitest::SceneFixture fixture;
    fixture.host(item.menu[0].view, {300, 420});
    auto row = fixture.frame("charge-limit");
    ASSERT_TRUE(row);
    // Press and release at the same point, a little inside the row's top left corner, make one
    // click.
    fixture.scene->pointer().pressed({row->x + 20, row->y + 5});
    fixture.scene->pointer().released({row->x + 20, row->y + 5});
    fixture.settle();
    EXPECT_EQ(item.closes, 1);
    // Two from the menu row, the refused one included, and one from this click.
    EXPECT_EQ(batterySettings, 3);
}

// The reduced look of the demo's lite scenario reaches the menu through its
// commands: an unreadable temperature gives its tile to the cycle count.
TEST_F(StatusControllerTest, TheMenuTakesTheLiteLookFromAbove) {
    devices::BatterySnapshot s = *monitor.snapshot;
    s.hasBattery = true;
    s.percent = 64;
    s.temperature = std::nullopt;
    s.cycleCount = 214;
    s.designCycleCount = 1000;
    monitor.snapshot = s;
    auto render = [](ui::View v) { return ui::renderView(v.frame(300, 460), {300, 460}, 1); };
    for (bool lite : {false, true}) {
        SCOPED_TRACE(lite ? "lite" : "full");
        StatusController::Commands commands;
        // Captured by value: the controller keeps the command beyond this round of the loop, until
        // the next reset.
        commands.liteLook = [lite] { return lite; };
        controller.reset();
        make(commands);
        ASSERT_EQ(item.menu.at(0).kind, StatusMenuItem::Kind::details);
        const QImage shown = render(item.menu.at(0).view());
        // Draws the details directly from the same readings. The virtual clock stands still
        // between the two renderings, so the images can be compared pixel by pixel.
        const auto expected = [&](bool look) {
            return render(MenuContentView{*monitor.snapshot, *monitor.powerHistory, [] {},
                                          loop.wallNow(), look});
        };
        EXPECT_TRUE(shown == expected(lite));
        // Proves that the two looks differ for this battery. Were they alike, the check above
        // would pass even if the command were ignored.
        EXPECT_FALSE(shown == expected(!lite));
    }
}

}  // namespace
}  // namespace statusitem
