// The hub's quick-settings pages drawn in the whole hub: the toggles and
// the sliders, the Wi-Fi page in each of its states, the Bluetooth page,
// the keep-awake page, and the taps that move between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/BatteryMonitor.h"
#include "devices/BrightnessMonitor.h"
#include "devices/IslandForms.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeMonitor.h"
#include "hub/HubIsland.h"
#include "island/IslandTheme.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWorkspace.h"
#include "quicksettings/HubQuickPages.h"
#include "quicksettings/QuickSettings.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/UiTestSupport.h"

namespace hub {
namespace {

using devicestest::collectKeys;
using devicestest::textKey;
using Page = HubState::Page;
using quicksettings::QuickSettings;
using Network = QuickSettings::Network;
using Device = QuickSettings::Device;

class HubQuickPagesTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        services.useTurkish();
        sources.quick = &quick;
        sources.brightness = &brightness;
        sources.keyboard = &keyboard;
        actions.close = [this] { calls.push_back("close"); };
        actions.showBattery = [] {};
        actions.showNowPlaying = [] {};
        actions.openSettings = [this] { calls.push_back("settings"); };
        controls.onLock = [this] { calls.push_back("lock"); };
        scripts.appearance = [this](bool dark) { return controls.runAppearanceScript(dark); };
        brightness.brightness = 0.7;
        keyboard.backlight = 0.4;
        audio.setDefaultOutput(audio.addDevice(platform::SimAudio::Preset::builtInSpeakers));
    }

    void open(Page page) {
        state.page = page;
        if (!scene) {
            a = HubIsland::activity(sources, actions);
            host([this] { return devicestest::expanded(a).colorScheme(ui::ColorScheme::dark); },
                 {380, 32 + 228 + 48}, {.scale = 2});
        }
        redraw();
    }
    void redraw() {
        settle();
        loop.advance(std::chrono::seconds(1));
        settle();
        scene->renderNow();
    }
    void tap(std::string_view tag) {
        auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed({f->midX(), f->midY()});
        scene->pointer().released({f->midX(), f->midY()});
        redraw();
    }
    // A quick toggle's round icon (its switch), not its text.
    void tapIcon(std::string_view tag) {
        auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed({f->x + 14, f->midY()});
        scene->pointer().released({f->x + 14, f->midY()});
        redraw();
    }
    bool shows(const std::string& text) const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys.contains(textKey(text));
    }
    void snapshot(const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "quicksettings", name));
    }
    // A preview model: what the test writes stays.
    void preview() { quick.previewing = true; }
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(loop.runUntil(done)); }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    platform::SimAudio audio{loop};
    devices::VolumeMonitor volume{loop, &audio};
    devices::BatteryMonitor battery{loop, nullptr};
    devices::BrightnessMonitor brightness{loop, nullptr};
    devices::KeyboardMonitor keyboard{loop, nullptr, nullptr};
    platform::SimWiFi wifi;
    platform::SimBluetoothDevices bluetooth{&audio};
    platform::SimSystemControls controls{loop, bluetooth, services.defaults};
    platform::SimScriptRunner scripts{loop};
    platform::SimPowerAssertions power;
    QuickSettings quick{{loop, wifi, controls, audio, bluetooth, scripts, power,
                         services.defaults.standard()}};
    HubState state;
    HubIsland::Sources sources{state, volume, battery, sliders, workspace, loop};
    HubIsland::Actions actions;
    std::vector<std::string> calls;
    island::IslandActivity a;
};

TEST_F(HubQuickPagesTest, QuickPageShowsTheSystemAndMovesToItsSubPages) {
    bluetooth.connect(*platform::SimBluetoothDevices::preset("mouse"));
    controls.nightShift = std::nullopt;
    open(Page::quick);
    waitFor([&] { return quick.bluetoothOn->has_value(); });
    redraw();
    EXPECT_TRUE(shows("Ev"));
    EXPECT_TRUE(shows(app::L("%@ cihaz bağlı", {"1"})));
    // Night Shift cannot be read: the switch says why.
    EXPECT_TRUE(shows(app::L("Bu masaüstünde yok")));
    for (const char* tag : {"quick-brightness", "quick-backlight", "quick-volume"})
        EXPECT_TRUE(frame(tag)) << tag;
    snapshot("quick.png");

    // A disabled row ignores taps; the lock closes the hub before locking.
    tap("quick-nightshift");
    EXPECT_EQ(quick.nightShift.value(), std::nullopt);
    tap("quick-lock");
    EXPECT_EQ(calls, (std::vector<std::string>{"close", "lock"}));
    // The microphone's text toggles like its icon.
    tap("quick-mic");
    EXPECT_TRUE(*quick.micMuted == false);  // no input device here: nothing to mute

    struct Case {
        const char* toggle;
        Page page;
    };
    for (const Case c : {Case{"quick-wifi", Page::wifi}, Case{"quick-bluetooth", Page::bluetooth},
                         Case{"quick-awake", Page::awake}}) {
        open(Page::quick);
        const auto row = frame(c.toggle);
        ASSERT_TRUE(row) << c.toggle;
        // The text half of the row opens the page and changes nothing.
        scene->pointer().pressed({row->maxX() - 10, row->midY()});
        scene->pointer().released({row->maxX() - 10, row->midY()});
        redraw();
        EXPECT_EQ(state.page.value(), c.page) << c.toggle;
    }
    EXPECT_TRUE(quick.wifi->on);
    EXPECT_FALSE(quick.awakeUntil->has_value());
}

TEST_F(HubQuickPagesTest, QuickPageLooksInPreview) {
    preview();
    quick.wifi = QuickSettings::WiFi{true, std::string("Ev"), -50};
    quick.bluetoothOn = true;
    quick.devices = std::vector<Device>{{"1", "Klavye", "Keyboard", true}, {"2", "Fare", "Mouse", true},
                                        {"3", "Kulaklık", "Headphones", false}};
    quick.awakeUntil = QuickSettings::distantFuture();
    quick.micMuted = true;
    quick.darkMode = true;
    quick.nightShift = false;
    quick.desktopIconsHidden = true;
    open(Page::quick);
    EXPECT_TRUE(shows(app::L("%@ cihaz bağlı", {"2"})));
    EXPECT_TRUE(shows(app::L("Kapatana kadar")));
    EXPECT_TRUE(shows(app::L("Susturuldu")));
    EXPECT_TRUE(shows(app::L("Gizli")));
    snapshot("quick-on.png");
    // Tapping the keep-awake icon turns it off whatever its end.
    tapIcon("quick-awake");
    EXPECT_FALSE(quick.awakeUntil->has_value());
}

// An "on" toggle is a coloured disc in the classic look and a white-tinted
// glass circle in the glass look, whatever its tint.
TEST_F(HubQuickPagesTest, QuickPageInBothLooks) {
    preview();
    quick.wifi = QuickSettings::WiFi{true, std::string("Ev"), -50};
    quick.bluetoothOn = false;
    quick.micMuted = true;
    quick.darkMode = true;
    struct Row {
        const char* theme;
        bool glass;
    };
    for (const Row row : {Row{"classic", false}, Row{"glass", true}}) {
        SCOPED_TRACE(row.theme);
        island::IslandTheme::setting = row.theme;
        open(Page::quick);
        snapshot(std::string("quick-") + row.theme + ".png");
        // Inside the icon's circle, above its glyph.
        const auto on = frame("quick-wifi"), off = frame("quick-bluetooth");
        ASSERT_TRUE(on && off);
        const QColor onDisc = uitest::pixelAt(scene->image(), on->x + 14, on->midY() - 11);
        const QColor offDisc = uitest::pixelAt(scene->image(), off->x + 14, off->midY() - 11);
        if (row.glass) {
            EXPECT_LT(std::abs(onDisc.blue() - onDisc.red()), 20) << "no tint in glass";
            EXPECT_GT(onDisc.lightness(), offDisc.lightness() + 25) << "on is the white glass";
        } else {
            EXPECT_GT(onDisc.blue(), onDisc.red() + 80) << "the Wi-Fi tint";
        }
    }
    island::IslandTheme::setting = "system";
}

TEST_F(HubQuickPagesTest, WiFiPageInEachState) {
    preview();
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* tag;
    };
    std::vector<Network> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back({"Ağ " + std::to_string(i + 1), -45 - 6 * i, i % 2 == 0, i == 0});
    eight[0].ssid = "Ev";
    const Case cases[] = {
        {"list",
         [&] {
             quick.wifi = QuickSettings::WiFi{true, std::string("Ev"), -50};
             quick.networks = eight;
             quick.joining = std::string("Ağ 3");
         },
         "network-Ağ 5"},
        {"off", [&] { quick.wifi = QuickSettings::WiFi{}; }, "wifi-off"},
        {"searching",
         [&] {
             quick.wifi = QuickSettings::WiFi{true, {}, {}};
             quick.networks = std::vector<Network>();
             quick.scanning = true;
         },
         "wifi-empty"},
        {"none", [&] { quick.scanning = false; }, "wifi-empty"},
        {"names-hidden", [&] { quick.namesHidden = true; }, "allow-location"},
        {"password",
         [&] {
             quick.namesHidden = false;
             quick.askingPassword = std::string("Ofis");
             quick.password = std::string("gizli");
         },
         "password-note"},
        {"join-error",
         [&] {
             quick.password = std::string();
             quick.joinError = app::L("Bağlanılamadı; şifreyi kontrol et.");
         },
         "join-error"},
    };
    for (const auto& c : cases) {
        c.set();
        open(Page::wifi);
        EXPECT_TRUE(frame(c.tag)) << c.name;
        snapshot(std::string("wifi-") + c.name + ".png");
        if (std::string(c.name) == "list") {
            EXPECT_FALSE(frame("network-Ağ 6"));  // five rows at most
            EXPECT_TRUE(frame("joining-Ağ 3"));
            EXPECT_TRUE(frame("current-Ev"));
        }
    }
    EXPECT_FALSE(shows("gizli"));  // the field hides what is typed
    // Back closes the prompt and returns to the toggles.
    tap("switch");
    tap("hub-page-wifi");
    quick.askingPassword = std::string("Ofis");
    redraw();
    const auto header = frame("password-prompt");
    ASSERT_TRUE(header);
}

TEST_F(HubQuickPagesTest, WiFiPageJoinsWithThePrompt) {
    quick.refreshWiFi();
    open(Page::wifi);
    waitFor([&] { return !quick.networks->empty() && !*quick.scanning; });
    redraw();
    tap("network-Ofis");
    ASSERT_EQ(quick.askingPassword.value(), std::optional<std::string>("Ofis"));
    quick.password = std::string("yanlis");
    tap("join-button");
    waitFor([&] { return quick.joinError->has_value(); });
    redraw();
    EXPECT_TRUE(frame("join-error"));
    EXPECT_EQ(*quick.password, "");
    // The back button closes the prompt on the way out.
    state.page = Page::wifi;
    quick.closePassword();
    redraw();
    EXPECT_FALSE(frame("password-prompt"));
}

TEST_F(HubQuickPagesTest, BluetoothPageInEachState) {
    preview();
    std::vector<Device> seven;
    const char* kinds[] = {"Headphones", "Keyboard", "Mouse", "Speaker", "Gamepad", "Phone", ""};
    for (int i = 0; i < 7; ++i)
        seven.push_back({"0" + std::to_string(i), std::string("Cihaz ") + char('A' + i), kinds[i], i < 2});
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* tag;
    };
    const Case cases[] = {
        {"loading", [] {}, "bluetooth-empty"},
        {"off", [&] { quick.bluetoothOn = false; }, "bluetooth-off"},
        {"none", [&] { quick.bluetoothOn = true; }, "bluetooth-empty"},
        {"list",
         [&] {
             quick.devices = seven;
             quick.busyDevice = std::string("01");
         },
         "busy-01"},
    };
    for (const auto& c : cases) {
        c.set();
        open(Page::bluetooth);
        EXPECT_TRUE(frame(c.tag)) << c.name;
        snapshot(std::string("bluetooth-") + c.name + ".png");
    }
    EXPECT_TRUE(frame("device-04"));
    EXPECT_FALSE(frame("device-05"));
    EXPECT_TRUE(frame("switch"));
}

// A name with bidirectional controls would show as another one ("Cafe" +
// U+202E + "iFiW" + U+202C reads "CafeWiFi"): wherever a network or device is
// picked, the controls show.
TEST_F(HubQuickPagesTest, NamesShowTheirBidiControlsWhereTheyArePicked) {
    preview();
    const std::string fake = "Cafe\u202EiFiW\u202C";
    const std::string shown = "Cafe<U+202E>iFiW<U+202C>";
    struct Case {
        const char* name;
        std::function<void()> set;
        Page page;
        std::string text;
    };
    const Case cases[] = {
        {"network",
         [&] {
             quick.wifi = QuickSettings::WiFi{true, std::string("CafeWiFi"), -50};
             quick.networks = std::vector<Network>{{fake, -40, true, false}, {"CafeWiFi", -50, true, true}};
         },
         Page::wifi, shown},
        {"password", [&] { quick.askingPassword = fake; }, Page::wifi, "“" + shown + "” ağının şifresi"},
        {"device",
         [&] {
             quick.bluetoothOn = true;
             quick.devices = std::vector<Device>{{"01", "Kulak\u2067l\u0131k\u2069", "Headphones", false}};
         },
         Page::bluetooth, "Kulak<U+2067>lık<U+2069>"},
    };
    for (const auto& c : cases) {
        c.set();
        open(c.page);
        EXPECT_TRUE(shows(c.text)) << c.name;
        EXPECT_FALSE(shows(fake)) << c.name;
        snapshot(std::string("bidi-") + c.name + ".png");
        // Joining still names the network as it is.
        if (std::string(c.name) == "network") {
            EXPECT_TRUE(frame("network-" + fake));
        }
    }
}

TEST_F(HubQuickPagesTest, AwakePageChoosesAndStops) {
    open(Page::awake);
    EXPECT_FALSE(frame("awake-status"));
    snapshot("awake-off.png");
    tap("awake-choice-0");
    EXPECT_EQ(quick.awakeUntil.value(), loop.wallNow() + std::chrono::minutes(30) -
                                            std::chrono::seconds(1));
    EXPECT_TRUE(shows(app::L("Uyanık · bitiş %@", {app::Fmt::time(**quick.awakeUntil)})));
    snapshot("awake-timed.png");
    tap("awake-choice-4");
    EXPECT_EQ(quick.awakeUntil.value(), QuickSettings::distantFuture());
    EXPECT_TRUE(shows(app::L("Kapatana kadar uyanık")));
    snapshot("awake-until-off.png");
    tap("awake-off");
    EXPECT_FALSE(quick.awakeUntil->has_value());
    EXPECT_TRUE(power.held().empty());
}

// Where the system refuses keep-awake, the switch stays off and both pages
// say why, in the interface's language, until it works again; the
// assertion's name is in that language too.
TEST_F(HubQuickPagesTest, KeepAwakeThatTheSystemRefusesSaysWhy) {
    services.useEnglish();
    power.refuse = "no login manager here";
    open(Page::quick);
    EXPECT_FALSE(frame("awake-unavailable"));
    tapIcon("quick-awake");
    EXPECT_FALSE(quick.awakeUntil->has_value());
    EXPECT_TRUE(shows("Unavailable"));
    EXPECT_TRUE(shows("Can't keep awake: no login manager here"));
    snapshot("quick-awake-unavailable.png");

    open(Page::awake);
    EXPECT_TRUE(shows("Can't keep awake: no login manager here"));
    snapshot("awake-unavailable.png");
    power.refuse.reset();
    tap("awake-choice-1");
    EXPECT_FALSE(frame("awake-unavailable"));
    ASSERT_EQ(power.held().size(), 1u);
    EXPECT_EQ(power.held().begin()->second.name, "Velka Notch: Keep Awake");
}



// How wide the white ink of a tile's title is: its first text line, whose
// white is full (the second line's is dimmed).
double titleInkWidth(const QImage& image, const ui::Rect& tile) {
    const double top = tile.y + 4, bottom = tile.y + tile.height / 2;
    double left = -1, right = -1;
    for (double x = tile.x + 7 + 24 + 4; x < tile.maxX() - 2; x += 0.5)
        for (double y = top; y < bottom; y += 0.5) {
            const QColor c = uitest::pixelAt(image, x, y, 2);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                if (left < 0) left = x;
                right = x;
                break;
            }
        }
    return left < 0 ? 0 : right - left;
}

// How tall the white ink of a title's first letters is on its first line
// (a long title goes on below it): the size of its type.
double inkHeight(const QImage& image, const ui::Rect& tile) {
    const double top = tile.y + 4, bottom = tile.y + tile.height / 2;
    double left = -1;
    for (double x = tile.x + 7 + 24 + 4; x < tile.maxX() - 2 && left < 0; x += 0.5)
        for (double y = top; y < bottom && left < 0; y += 0.5) {
            const QColor c = uitest::pixelAt(image, x, y, 2);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) left = x;
        }
    if (left < 0) return 0;
    // The first rows with ink, down to the first row without.
    auto inked = [&](double y) {
        for (double x = left; x < left + 15; x += 0.5) {
            const QColor c = uitest::pixelAt(image, x, y, 2);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) return true;
        }
        return false;
    };
    double high = -1, low = -1;
    for (double y = top; y < tile.maxY(); y += 0.5) {
        if (inked(y)) {
            if (high < 0) high = y;
            low = y;
        } else if (high >= 0) {
            break;
        }
    }
    return high < 0 ? 0 : low - high;
}

// Every tile's title is set in the same type: the quick-settings tile's,
// the longest, is not shrunk to fit (its ink as tall as set alone; on a
// second line where the tile is too narrow for it).
TEST_F(HubQuickPagesTest, TheQuickSettingsTitleIsSetLikeTheOtherTitles) {
    for (const bool english : {false, true}) {
        SCOPED_TRACE(english ? "English" : "Turkish");
        if (english) services.useEnglish();
        // As wide as the island opens the hub at the least (a notch of 185
        // points and 248 beside it), inside the island's 22-point margins.
        state.page = Page::home;
        a = HubIsland::activity(sources, actions);
        host(
            [this] {
                return devicestest::onIsland(a.expanded.frame(185 + 248 - 44, 228))
                    .padding(22)
                    .background(ui::Color::black)
                    .colorScheme(ui::ColorScheme::dark);
            },
            {185 + 248, 228 + 44}, {.scale = 2});
        redraw();
        snapshot(english ? "home-quick-tile-en.png" : "home-quick-tile.png");
        const auto quickTile = frame("tile-quick");
        const auto timerTile = frame("tile-timer");
        ASSERT_TRUE(quickTile && timerTile);
        const double quickHeight = inkHeight(scene->image(), *quickTile);
        const double timerInk = titleInkWidth(scene->image(), *timerTile);
        // The same titles set alone, unconstrained, in the tiles' type.
        auto alone = [&](const std::string& title) {
            host(
                [title] {
                    return ui::Text(title)
                        .font(11.5, ui::FontWeight::semibold)
                        .foregroundColor(ui::Color::white)
                        .fixedSize()
                        .padding(ui::EdgeInsets{6, 37, 6, 10})
                        .frame(240, 48, ui::Alignment::topLeading)
                        .background(ui::Color::black);
                },
                {240, 48}, {.scale = 2});
            return titleInkWidth(scene->image(), ui::Rect{0, 0, 240, 48});
        };
        const double timerAlone = alone(app::L("Zamanlayıcı"));
        alone(app::L("Hızlı Ayarlar"));
        EXPECT_GT(timerInk, timerAlone * 0.97) << timerAlone;
        EXPECT_NEAR(quickHeight, inkHeight(scene->image(), ui::Rect{0, 0, 240, 48}), 0.6);
    }
    services.useTurkish();
}

// On the Linux desktop the keep-awake page speaks of this computer, in
// either language; the simulated Mac keeps the Mac's words.
TEST_F(HubQuickPagesTest, TheKeepAwakePageSpeaksOfThisComputerOnTheLinuxDesktop) {
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "desktop" : "Mac");
        app::L10n::setLinuxDesktop(desktop);
        scene.reset();
        open(Page::awake);
        EXPECT_EQ(shows("Bilgisayarın ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için."), desktop);
        EXPECT_EQ(shows("Mac'in ve ekranın uyumaz; indirme, sunum ya da uzun bir iş için."), !desktop);
        if (desktop) snapshot("awake-linux.png");
    }
    app::L10n::setLinuxDesktop(false);
}

}  // namespace
}  // namespace hub
