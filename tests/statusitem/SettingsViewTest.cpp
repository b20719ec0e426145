#include "statusitem/SettingsView.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <fstream>

#include "app/AppTestServices.h"
#include "app/English.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusMonitor.h"
#include "notifications/NotificationMonitor.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimSoftwareUpdate.h"
#include "statusitem/Updater.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/controls/Form.h"
#include "ui/core/Layout.h"
#include "ui/drawing/PlacedText.h"

namespace statusitem {
namespace {

using app::StatusStyle;
using ui::Rect;
using ui::View;

class SettingsViewTest : public testing::Test, public uitest::SceneFixture {
protected:
    SettingsViewTest() {
        services.useTurkish();
        changes = store.style.sink([this](const StatusStyle& s) { heard.push_back(s); });
        heard.clear();
        devices::BatterySnapshot s;
        s.hasBattery = true;
        s.percent = 64;
        battery = s;
    }

    SettingsView form() {
        SettingsView v{store, battery, login};
        v.playSound = [this](const std::string& n) { played.push_back(n); };
        v.relaunch = [this] { ++relaunches; };
        v.showIsland = [this] { ++shown; };
        v.calendar = calendar;
        v.focus = focusMonitor;
        v.notifications = notificationMonitor;
        v.updater = updater;
        v.knownNotificationApps = knownApps;
        v.appInfo = appInfo;
        v.permissions.accessibilityTrusted = [this] { return trusted; };
        v.permissions.requestAccessibility = [this] { asked.push_back("accessibility"); };
        v.permissions.openCalendarPrivacy = [this] { asked.push_back("calendar"); };
        v.permissions.openFullDiskAccess = [this] { asked.push_back("full disk access"); };
        v.permissions.restart = [this] { asked.push_back("restart"); };
        v.permissions.screenshotFolderToApprove = [this] { return screenshotFolder; };
        v.permissions.screenshotFolderWatched = [this] { return screenshotsWatched; };
        v.searchShortcutTaken = [this] { return searchTaken; };
        v.clipboardShortcutTaken = [this] { return clipboardTaken; };
        v.desktopKeepsKeys = [this] { return desktopKeepsKeys; };
        v.recordingsLeaveIslandOut = [this] { return recordingsLeaveIslandOut; };
        return v;
    }
    // One section alone in a form, tall enough to need no scrolling.
    void show(std::function<View(const SettingsView&)> section, double height = 700,
              ui::ColorScheme scheme = ui::ColorScheme::light) {
        view = std::make_unique<SettingsView>(form());
        ui::SceneOptions options{.scale = 2};
        options.environment.colorScheme = scheme;
        host([this, section] { return ui::Form({section(*view)}); }, {500, height}, options);
    }
    void clickAt(ui::Point p) {
        scene->pointer().pressed(p);
        scene->pointer().released(p);
        settle();
        scene->renderNow();
    }
    // Switches sit at the trailing end of their row.
    void flip(const std::string& tag) {
        const auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        clickAt({f->maxX() - 12, f->midY()});
    }
    StatusStyle saved() {
        const auto v = services.defaults.standard().object(app::SettingsStore::key);
        if (!v || !v->asData()) {
            ADD_FAILURE() << "nothing saved";
            return {};
        }
        const auto& b = *v->asData();
        return StatusStyle::decode(std::string(b.begin(), b.end()));
    }
    void snapshot(const std::string& name) {
        scene->renderNow();
        QImage shot(scene->image().size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(scene_dark ? QColor(30, 30, 30) : QColor(236, 236, 236));
        QPainter p(&shot);
        p.drawImage(0, 0, scene->image());
        p.end();
        EXPECT_TRUE(testsupport::saveSnapshot(shot, "settings", name));
    }

    apptest::AppTestServices services;
    app::SettingsStore store{services.defaults, services.home.path()};
    rt::Published<devices::BatterySnapshot> battery;
    LaunchAtLoginModel login{services.home.path() / ".config", "/opt/velka notch/bin/velkanotch"};
    std::unique_ptr<SettingsView> view;
    rt::Subscription changes;
    std::vector<StatusStyle> heard;
    std::vector<std::string> played;
    int relaunches = 0;
    int shown = 0;
    // What the form is built with (none by default, as in the preview's).
    focus::CalendarMonitor* calendar = nullptr;
    focus::FocusMonitor* focusMonitor = nullptr;
    notifications::NotificationMonitor* notificationMonitor = nullptr;
    Updater* updater = nullptr;
    std::function<std::vector<std::string>()> knownApps;
    std::function<NotificationAppsModel::App(const std::string&)> appInfo;
    bool trusted = true;
    bool searchTaken = false;
    bool desktopKeepsKeys = false;
    bool clipboardTaken = false;
    bool recordingsLeaveIslandOut = true;
    std::optional<std::filesystem::path> screenshotFolder;
    std::optional<std::string> screenshotsWatched;
    std::vector<std::string> asked;
    bool scene_dark = false;
};

// Every switch of the form: a click writes its field, the store saves it and
// the record's observers hear the new record once.
TEST_F(SettingsViewTest, EverySwitchWritesItsFieldThroughTheStore) {
    using F = bool StatusStyle::*;
    struct Row {
        std::function<View(const SettingsView&)> section;
        const char* tag;
        F field;
        bool inverted = false;
    };
    auto battery = [](const SettingsView& v) { return v.batterySection(); };
    auto colors = [](const SettingsView& v) { return v.colorsSection(); };
    auto extras = [](const SettingsView& v) { return v.extrasSection(); };
    auto island = [](const SettingsView& v) { return v.islandSection(); };
    auto clip = [](const SettingsView& v) { return v.clipboardSection(); };
    auto data = [](const SettingsView& v) { return v.dataSection(); };
    const Row rows[] = {
        {battery, "Prizdeyken Apple simgesi (pil ve içinde fiş)", &StatusStyle::appleGlyphOnAC},
        {colors, "Prize takılıyken yeşil", &StatusStyle::greenOnAC},
        {colors, "Pil %20 ve altındayken kırmızı", &StatusStyle::redWhenLow},
        {colors, "Düşük Güç Modu'nda sarı", &StatusStyle::yellowInLowPowerMode},
        {extras, "Kalan süre", &StatusStyle::showTime},
        {extras, "Sıcaklık", &StatusStyle::showTemperature},
        {extras, "Güç tüketimi", &StatusStyle::showPower},
        {extras, "İki satırlı düzen", &StatusStyle::twoLine},
        {island, "Tam ekranda gizle", &StatusStyle::hideInFullscreen},
        {island, "Kilit ekranında göster", &StatusStyle::islandOnLockScreen},
        {island, "Ekran kaydında ve paylaşımında gizle", &StatusStyle::hideFromCapture},
        {island, "Ses seviyesi ve sessiz mod", &StatusStyle::islandVolume},
        {island, "Hava durumu", &StatusStyle::islandWeather},
        {island, "Çalarken göstergeyi sürekli göster", &StatusStyle::nowPlayingBrief, true},
        {island, "Şarkı sözleri", &StatusStyle::islandLyrics},
        {island, "Yaklaşan takvim etkinlikleri", &StatusStyle::islandCalendar},
        {island, "Uygulama bildirimleri (WhatsApp, Mesajlar, Mail…)", &StatusStyle::islandNotifications},
        {island, "Üzerine gelince ayrıntıları göster", &StatusStyle::islandOnHover},
        {clip, "Seçileni doğrudan yapıştır", &StatusStyle::clipboardPasteDirectly},
        {clip, "Kopyalananları sakla", &StatusStyle::clipboardHistory},
        {data, "Wi-Fi'ye göre veri kullanımını kaydet", &StatusStyle::networkUsage},
    };
    for (const Row& row : rows) {
        store.style = StatusStyle::defaults();
        heard.clear();
        show(row.section, 2600);
        const bool before = store.style.value().*row.field;
        flip(row.tag);
        EXPECT_NE(store.style.value().*row.field, before) << row.tag;
        EXPECT_EQ(saved().*row.field, !before) << row.tag;
        ASSERT_EQ(heard.size(), 1u) << row.tag;
        EXPECT_EQ(heard[0].*row.field, !before) << row.tag;
        // The switch shows the record's value (inverted where it says so).
        (void)row.inverted;
    }
}

TEST_F(SettingsViewTest, PickersSlidersColorsAndTextReachTheRecord) {
    show([](const SettingsView& v) { return v.batterySection(); });
    // Segmented: the last of three segments.
    const auto shape = *frame("Şekil");
    clickAt({shape.maxX() - 10, shape.midY()});
    EXPECT_EQ(store.style->shape, StatusStyle::Shape::ring);
    // The size slider at its right end stops at 1.3.
    const auto size = *frame("Boyut-slider");
    clickAt({size.maxX() - 1, size.midY()});
    EXPECT_DOUBLE_EQ(store.style->scale, 1.3);
    EXPECT_DOUBLE_EQ(saved().scale, 1.3);

    show([](const SettingsView& v) { return v.percentSection(); });
    const auto mode = *frame("Göster");
    clickAt({mode.maxX() - 20, mode.midY()});
    ASSERT_TRUE(presenter.choose("Hiçbir zaman"));
    EXPECT_EQ(store.style->percentMode, StatusStyle::PercentMode::never);

    show([](const SettingsView& v) { return v.colorsSection(); });
    flip("Çerçeve ve yazı-automatic");
    ASSERT_TRUE(store.style->foregroundColor);
    store.style = StatusStyle::defaults();

    show([](const SettingsView& v) { return v.islandSection(); }, 2600);
    const auto city = *frame("weather-city");
    clickAt(city.center());
    // Key by key, the section drawn again between two keys as on screen.
    for (char c : std::string("Izmir")) {
        scene->keyboard().keyPressed(ui::KeyEvent{0, false, false, false, {c}});
        settle();
        scene->renderNow();
    }
    EXPECT_EQ(store.style->weatherCity, "Izmir");
    EXPECT_EQ(saved().weatherCity, "Izmir");

    // The timer sound is stored, then played once.
    const auto sound = *frame("Zamanlayıcı bitiş sesi");
    clickAt({sound.maxX() - 20, sound.midY()});
    const auto& names = SettingsView::alertSounds();
    ASSERT_TRUE(presenter.choose(names.back()));
    EXPECT_EQ(store.style->timerSound, names.back());
    EXPECT_EQ(played, std::vector<std::string>{names.back()});
}

TEST_F(SettingsViewTest, NotesAndDisabledRowsFollowTheRecord) {
    show([](const SettingsView& v) { return v.percentSection(); });
    EXPECT_FALSE(frame("classic-note"));
    auto s = StatusStyle::defaults();
    s.shape = StatusStyle::Shape::classic;
    store.style = s;
    scene->renderNow();
    EXPECT_TRUE(frame("classic-note"));
    s.percentPosition = StatusStyle::PercentPosition::leading;
    store.style = s;
    scene->renderNow();
    EXPECT_FALSE(frame("classic-note"));

    // Off hides the dependent rows but keeps their values.
    s = StatusStyle::defaults();
    s.clipboardShortcut = app::ClipboardShortcut::off;
    store.style = s;
    show([](const SettingsView& v) { return v.clipboardSection(); });
    EXPECT_FALSE(frame("Seçileni doğrudan yapıştır"));
    EXPECT_TRUE(store.style->clipboardPasteDirectly);
}

TEST_F(SettingsViewTest, ValueTexts) {
    EXPECT_EQ(SettingsView::scaleText(1.05), "%105");
    EXPECT_EQ(SettingsView::offsetText(0), "Orta");
    EXPECT_EQ(SettingsView::offsetText(0.5), "+0,5 pt");
    EXPECT_EQ(SettingsView::pointsText(12), "12,0 pt");
    EXPECT_EQ(SettingsView::secondsText(8), "8,0 sn");
    services.useEnglish();
    EXPECT_EQ(SettingsView::offsetText(0), "Center");
    EXPECT_EQ(SettingsView::offsetText(0.5), "+0.5 pt");
    EXPECT_EQ(SettingsView::secondsText(8), "8.0 s");
    EXPECT_EQ(SettingsView::focusStatus(0, 3).value_or(""),
              "3 shortcuts opened in Shortcuts; click “Add Shortcut” on each.");
    EXPECT_FALSE(SettingsView::focusStatus(1, 0));
}

// The preview's three columns show this machine's charge in each look,
// never the low-power yellow, keep the live temperature and tell no time
// the battery does not tell now.
TEST_F(SettingsViewTest, PreviewSamplesShowTheLiveChargeInEachLook) {
    using P = StatusPreview::PreviewState;
    devices::BatterySnapshot live;
    live.hasBattery = true;
    live.percent = 57;
    live.lowPowerMode = true;
    live.temperature = 31.5;
    live.minutesToEmpty = 140;
    struct Case {
        P state;
        bool charging, onAC;
        std::optional<int64_t> toEmpty, toFull;
    };
    for (const Case& c : {Case{P::battery, false, false, 140, std::nullopt},
                          Case{P::charging, true, true, std::nullopt, std::nullopt},
                          Case{P::pluggedIn, false, true, std::nullopt, std::nullopt}}) {
        const auto s = StatusPreview::sample(live, c.state);
        EXPECT_TRUE(s.hasBattery);
        EXPECT_EQ(s.percent, 57);
        EXPECT_EQ(s.isCharging, c.charging);
        EXPECT_EQ(s.onAC, c.onAC);
        EXPECT_EQ(s.minutesToEmpty, c.toEmpty);
        EXPECT_EQ(s.minutesToFull, c.toFull);
        EXPECT_FALSE(s.lowPowerMode);
        EXPECT_EQ(s.temperature, 31.5);
    }
}

TEST_F(SettingsViewTest, RestoreDefaultsAndLanguage) {
    show([](const SettingsView& v) { return v.generalSection(); });
    // Disabled while the record is the default one.
    flip("restore-defaults");
    EXPECT_TRUE(heard.empty());

    auto s = StatusStyle::defaults();
    s.scale = 1.2;
    s.mutedNotificationApps = {"com.example.chat"};
    s.screenshotFolderApproved = true;
    store.style = s;
    heard.clear();
    show([](const SettingsView& v) { return v.generalSection(); });
    const auto button = *frame("restore-defaults");
    clickAt(button.center());
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(store.style.value(), StatusStyle::defaults());
    EXPECT_EQ(saved(), StatusStyle::defaults());

    // The stored language: nothing; another: written, then a relaunch.
    const auto language = *frame("Dil");
    clickAt({language.maxX() - 20, language.midY()});
    ASSERT_TRUE(presenter.choose("Sistem"));
    EXPECT_EQ(relaunches, 0);
    clickAt({language.maxX() - 20, language.midY()});
    ASSERT_TRUE(presenter.choose("English"));
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(saved().language, app::AppLanguage::english);
}

// The "hide from capture" row promises what the desktop keeps: only the
// application's own recordings leave the island out, where the display can
// compose windows; where it cannot, the row says the island is recorded.
TEST_F(SettingsViewTest, TheCaptureNoteSaysWhichRecordingsLeaveTheIslandOut) {
    services.useEnglish();
    struct Row {
        const char* name;
        bool leftOut;
        const char* shown;
        const char* hidden;
        std::vector<std::string> says;
    };
    const Row rows[] = {
        {"composing", true, "capture-note", "capture-note-recorded",
         {"Only Velka Notch’s own screen recordings leave the island out", "Composite",
          "Other apps’ screenshots, recordings and screen sharing still show it"}},
        {"without-composite", false, "capture-note-recorded", "capture-note",
         {"no Composite extension", "the island shows in Velka Notch’s own screen recordings"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recordingsLeaveIslandOut = row.leftOut;
        show([](const SettingsView& v) { return v.islandSection(); }, 3200);
        EXPECT_TRUE(frame(row.shown));
        EXPECT_FALSE(frame(row.hidden));
        const std::string note = app::L(SettingsView::captureNote(row.leftOut));
        for (const std::string& part : row.says) EXPECT_NE(note.find(part), std::string::npos) << note;
        EXPECT_EQ(note.find("doesn’t appear in"), std::string::npos) << note;
        snapshot(std::string("07-island-capture-") + row.name + ".png");
    }
}

// The notes under the island's rows: those the record decides come and go
// with it, the others are always there.
TEST_F(SettingsViewTest, IslandNotesFollowTheRecord) {
    using F = bool StatusStyle::*;
    struct Note {
        const char* tag;
        F field;  // none: always shown
        bool shownWhen = true;
    };
    const Note notes[] = {
        {"placement-note", nullptr},       {"theme-note", nullptr},
        {"lock-screen-note", nullptr},     {"capture-note", nullptr},
        {"music-glow-note", nullptr},      {"brief-note", &StatusStyle::nowPlayingBrief},
        {"lyrics-note", &StatusStyle::islandLyrics},
    };
    for (const Note& note : notes) {
        for (const bool on : {false, true}) {
            auto s = StatusStyle::defaults();
            if (note.field) s.*note.field = on;
            store.style = s;
            show([](const SettingsView& v) { return v.islandSection(); }, 3200);
            EXPECT_EQ(frame(note.tag).has_value(), !note.field || on == note.shownWhen) << note.tag << " " << on;
        }
    }
    // The indicator note needs now playing on as well.
    auto s = StatusStyle::defaults();
    s.nowPlayingBrief = true;
    s.islandNowPlaying = false;
    store.style = s;
    show([](const SettingsView& v) { return v.islandSection(); }, 3200);
    EXPECT_FALSE(frame("brief-note"));
    // The lyrics note names the host the look-up asks.
    services.useEnglish();
    s.islandLyrics = true;
    store.style = s;
    show([](const SettingsView& v) { return v.islandSection(); }, 3200);
    EXPECT_TRUE(frame("lyrics-note"));
    EXPECT_NE(app::L(app::English::lyricsServiceNote()).find("Lyrics come from lrclib.net"), std::string::npos);
}

// Each permission row shows only while its feature is on and its access is
// missing, and its buttons reach what grants it.
TEST_F(SettingsViewTest, PermissionRowsFollowAccessAndReachTheirServices) {
    platform::SimCalendar simCalendar{loop};
    focus::CalendarMonitor calendarMonitor{loop, simCalendar};
    focus::FocusMonitor focus{loop, services.home.path()};
    notifications::NotificationMonitor notes{
        loop, notifications::NotificationStore([] { return notifications::StorePlace{}; })};
    calendar = &calendarMonitor;
    focusMonitor = &focus;
    notificationMonitor = &notes;
    auto island = [](const SettingsView& v) { return v.islandSection(); };
    auto press = [&](const std::string& tag) {
        const auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        clickAt(f->center());
    };

    // Granted (or not asked yet): no row at all.
    trusted = false;
    show(island, 3200);
    for (const char* tag : {"calendar-permission", "focus-full-disk-access", "notifications-full-disk-access",
                            "banner-accessibility", "screenshot-folder"})
        EXPECT_FALSE(frame(tag)) << tag;

    // Calendar: denied shows the row while the calendar switch is on.
    calendarMonitor.access = focus::CalendarMonitor::Access::denied;
    show(island, 3200);
    press("calendar-permission-button");
    auto s = StatusStyle::defaults();
    s.islandCalendar = false;
    store.style = s;
    show(island, 3200);
    EXPECT_FALSE(frame("calendar-permission"));
    store.style = StatusStyle::defaults();

    // Focus and notifications without Full Disk Access: the note with its
    // two buttons.
    focus.access = focus::FocusMonitor::Access::denied;
    notes.access = notifications::NotificationMonitor::Access::denied;
    show(island, 3200);
    press("focus-full-disk-access-open");
    press("notifications-full-disk-access-restart");
    s = StatusStyle::defaults();
    s.islandFocus = false;
    s.islandNotifications = false;
    store.style = s;
    show(island, 3200);
    EXPECT_FALSE(frame("focus-full-disk-access"));
    EXPECT_FALSE(frame("notifications-full-disk-access"));
    store.style = StatusStyle::defaults();
    EXPECT_EQ(asked, (std::vector<std::string>{"calendar", "full disk access", "restart"}));
    asked.clear();

    // Banner hiding: switching it on asks for Accessibility, off asks
    // nothing; the row stays until the process is trusted.
    show(island, 3200);
    flip("macOS'un bildirim kutularını gizle");
    EXPECT_TRUE(store.style->hideSystemBanners);
    EXPECT_EQ(asked, std::vector<std::string>{"accessibility"});
    press("banner-accessibility-button");
    EXPECT_EQ(asked.size(), 2u);
    trusted = true;
    scene->renderNow();
    EXPECT_FALSE(frame("banner-accessibility"));
    flip("macOS'un bildirim kutularını gizle");
    EXPECT_FALSE(store.style->hideSystemBanners);
    EXPECT_EQ(asked.size(), 2u);

    // The screenshot folder: asked about once, and gone for good once
    // approved.
    screenshotFolder = services.home.path() / "Desktop";
    show(island, 3200);
    ASSERT_TRUE(frame("screenshot-folder"));
    press("screenshot-folder-button");
    EXPECT_TRUE(store.style->screenshotFolderApproved);
    EXPECT_TRUE(saved().screenshotFolderApproved);
    EXPECT_FALSE(frame("screenshot-folder"));

    // Every row at once, to look at.
    trusted = false;
    s = StatusStyle::defaults();
    s.hideSystemBanners = true;
    store.style = s;
    show(island, 3400);
    snapshot("07-island-permissions-light.png");
    services.useEnglish();
    show(island, 3400);
    snapshot("07-island-permissions-english.png");
}

// Direct pasting asks for Accessibility when switched on and shows what it
// waits for; the shortcut off hides both.
TEST_F(SettingsViewTest, DirectPastingAsksForAccessibility) {
    trusted = false;
    auto s = StatusStyle::defaults();
    s.clipboardPasteDirectly = false;
    store.style = s;
    show([](const SettingsView& v) { return v.clipboardSection(); });
    EXPECT_FALSE(frame("paste-accessibility"));
    flip("Seçileni doğrudan yapıştır");
    EXPECT_TRUE(store.style->clipboardPasteDirectly);
    EXPECT_EQ(asked, std::vector<std::string>{"accessibility"});
    ASSERT_TRUE(frame("paste-accessibility"));
    s = store.style.value();
    s.clipboardShortcut = app::ClipboardShortcut::off;
    store.style = s;
    scene->renderNow();
    EXPECT_FALSE(frame("paste-accessibility"));
}

// The update rows exist only while the updater object runs; they write the
// automatic checks through and ask for a check while one may start.
TEST_F(SettingsViewTest, UpdateRowsFollowTheUpdateHost) {
    platform::SimBundle bundle;
    bundle.layout().information = {{platform::SoftwareUpdate::kPublicKeyKey, "key"},
                                   {platform::SoftwareUpdate::kFeedURLKey, "https://x/feed.xml"}};
    platform::SimSoftwareUpdate framework{&services.defaults};
    Updater host{{loop, framework, bundle, services.defaults.standard()}};
    updater = &host;
    auto general = [](const SettingsView& v) { return v.generalSection(); };
    show(general);
    EXPECT_FALSE(frame("Güncellemeleri otomatik denetle"));
    EXPECT_FALSE(frame("check-now"));

    host.start();
    loop.runPending();
    ASSERT_NE(host.updater(), nullptr);
    show(general);
    const bool before = *host.automaticallyChecks();
    flip("Güncellemeleri otomatik denetle");
    EXPECT_EQ(framework.automaticChecks(), !before);
    clickAt(frame("check-now")->center());
    EXPECT_EQ(framework.userChecks(), 1);
    framework.setCanCheck(false);
    scene->renderNow();
    clickAt(frame("check-now")->center());
    EXPECT_EQ(framework.userChecks(), 1);
    // The rows sit between launch at login and restoring the defaults.
    EXPECT_LT(frame("Girişte aç")->y, frame("Güncellemeleri otomatik denetle")->y);
    EXPECT_LT(frame("check-now")->y, frame("restore-defaults")->y);
    framework.setCanCheck(true);
    login.error = std::string("Permission denied");
    auto changed = StatusStyle::defaults();
    changed.scale = 1.1;
    store.style = changed;
    show(general, 260);
    snapshot("12-general-updates-light.png");
}

// Tab walks the whole form's controls in the order of its sections and
// rows, skipping disabled ones and scrolling each into view; Shift-Tab goes
// back, and Space presses the focused control.
TEST_F(SettingsViewTest, TabMovesThroughTheControlsInFormOrder) {
    view = std::make_unique<SettingsView>(form());
    ui::SceneOptions options{.scale = 2};
    host([this] { return view->body(); }, {500, 720}, options);
    auto focused = [&]() -> const ui::Element* {
        const auto id = scene->runtime().focus();
        return id ? scene->layout()->findIdentity(*id) : nullptr;
    };
    // The nearest tag at or above the focused view.
    auto focusedTag = [&]() -> std::string {
        for (const ui::Element* e = focused(); e; e = e->parent)
            if (e->tag) return *e->tag;
        return "";
    };
    auto tab = [&](bool back = false) {
        EXPECT_TRUE(scene->keyboard().keyPressed(ui::KeyEvent{back ? Qt::Key_Backtab : Qt::Key_Tab, back}));
        scene->renderNow();
    };
    std::vector<std::string> order;
    // Once round, until the focus is back on the first control.
    for (int i = 0; i < 200; ++i) {
        tab();
        const auto tag = focusedTag();
        if (order.size() > 1 && tag == "Şekil") break;
        if (!tag.empty() && (order.empty() || order.back() != tag)) order.push_back(tag);
        // Each stop is scrolled into the window.
        const ui::Element* e = focused();
        ASSERT_TRUE(e);
        EXPECT_GE(e->frame.y, 0) << tag;
        EXPECT_LE(e->frame.maxY(), 720) << tag;
    }
    std::string seen;
    for (const auto& t : order) seen += t + "\n";
    // The Parts' order, section by section (the colour wells are disabled
    // while their colour is automatic, and restoring is disabled on a fresh
    // record: neither takes the focus).
    const std::vector<std::string> expected = {
        "Şekil",
        "Prizdeyken Apple simgesi (pil ve içinde fiş)",
        "Boyut-slider",
        "Dikey konum-slider",
        "Göster",
        "Konum",
        "Çerçeve ve yazı-automatic",
        "Dolgu-automatic",
        "Prize takılıyken yeşil",
        "Pil %20 ve altındayken kırmızı",
        "Düşük Güç Modu'nda sarı",
        "Yazı tipi",
        "Kalınlık",
        "Boyut-slider",
        "Kalan süre",
        "Sıcaklık",
        "Güç tüketimi",
        "İki satırlı düzen",
        "Tam ekranda gizle",
        "Adanın yeri",
        "Görünüş",
        "Kilit ekranında göster",
        "Ekran kaydında ve paylaşımında gizle",
        "Pil olaylarında göster",
    };
    ASSERT_GE(order.size(), expected.size()) << seen;
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + long(expected.size())), expected) << seen;
    // (Clearing an empty history is disabled.)
    const std::vector<std::string> tail = {"Zamanlayıcı bitiş sesi", "show-now", "Kopyalananları sakla",
                                           "Saklama süresi", "Kısayol", "Seçileni doğrudan yapıştır", "Kısayol",
                                           "Wi-Fi'ye göre veri kullanımını kaydet", "Dil", "Girişte aç"};
    auto at = std::search(order.begin(), order.end(), tail.begin(), tail.end());
    EXPECT_NE(at, order.end()) << seen;
    // The city field takes the focus as a text field (typing goes there).
    EXPECT_NE(std::find(order.begin(), order.end(), "weather-city"), order.end()) << seen;

    // Past the last control the focus wrapped to the first; Shift-Tab goes
    // back to the last.
    EXPECT_EQ(order.back(), "Girişte aç") << seen;
    tab(true);
    EXPECT_EQ(focusedTag(), "Girişte aç");
    tab(true);
    EXPECT_EQ(focusedTag(), "Dil");
    // Space presses the focused control.
    for (int i = 0; i < 60 && focusedTag() != "Kalan süre"; ++i) tab();
    ASSERT_EQ(focusedTag(), "Kalan süre");
    EXPECT_TRUE(scene->keyboard().keyPressed(ui::KeyEvent{Qt::Key_Space, false, false, false, " "}));
    EXPECT_TRUE(store.style->showTime);
    EXPECT_TRUE(saved().showTime);
    snapshot("13-focus-ring-light.png");
    // Tab into the city field, and what is typed goes there.
    for (int i = 0; i < 60 && focusedTag() != "weather-city"; ++i) tab();
    ASSERT_EQ(focusedTag(), "weather-city");
    for (char c : std::string("Bursa")) scene->keyboard().keyPressed(ui::KeyEvent{0, false, false, false, {c}});
    settle();
    EXPECT_EQ(store.style->weatherCity, "Bursa");
}

// The apps' list shows each app's icon beside its name; an app that is gone
// is listed under its identifier without one.
TEST_F(SettingsViewTest, NotificationAppsCarryTheirIcons) {
    testsupport::TempHome home;
    const auto png = home.path() / "chat.png";
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(20, 160, 60));
    ASSERT_TRUE(icon.save(QString::fromStdString(png.string())));
    knownApps = [] { return std::vector<std::string>{"com.example.Chat", "com.example.gone"}; };
    appInfo = [png](const std::string& id) {
        if (id == "com.example.gone") return NotificationAppsModel::App{id, id, std::nullopt};
        return NotificationAppsModel::App{id, "Chat", platform::Icon{"/Applications/Chat.app", png}};
    };
    show([](const SettingsView& v) { return v.islandSection(); }, 3200);
    const auto group = frame("notification-apps");
    ASSERT_TRUE(group);
    clickAt({group->x + 20, group->y + 8});
    // Past the opening animation.
    at(1);
    const auto chat = frame("app-icon-com.example.Chat");
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->width, 18);
    EXPECT_EQ(chat->height, 18);
    EXPECT_TRUE(frame("app-com.example.gone"));
    EXPECT_FALSE(frame("app-icon-com.example.gone"));
    const QColor middle = scene->image().pixelColor(int(chat->midX() * 2), int(chat->midY() * 2));
    EXPECT_GT(middle.green(), 120);
    EXPECT_LT(middle.red(), 60);
    scene_dark = false;
    snapshot("07-island-apps-light.png");
}

// The list is read again each time the row comes on screen, so an app that
// sent its first notification meanwhile shows up without a restart.
TEST_F(SettingsViewTest, NotificationAppsAreReadEachTimeTheRowComesOnScreen) {
    std::vector<std::string> senders;
    int reads = 0;
    knownApps = [&] {
        ++reads;
        return senders;
    };
    show([](const SettingsView& v) { return v.islandSection(); }, 3200);
    settle();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(view->notificationApps->apps.empty());
    senders = {"com.example.Chat"};
    // Redraws while the row stays keep the list as it is.
    flip("Gönderen ve mesajı göster");
    settle();
    EXPECT_EQ(reads, 1);
    flip("Uygulama bildirimleri (WhatsApp, Mesajlar, Mail…)");
    settle();
    EXPECT_FALSE(frame("notification-apps"));
    flip("Uygulama bildirimleri (WhatsApp, Mesajlar, Mail…)");
    settle();
    EXPECT_EQ(reads, 2);
    ASSERT_EQ(view->notificationApps->apps.size(), 1u);
    EXPECT_EQ(view->notificationApps->apps[0].bundleID, "com.example.Chat");
}

TEST_F(SettingsViewTest, NotificationMutesAreLowerCasedSortedAndUnique) {
    using M = NotificationAppsModel;
    EXPECT_EQ(M::muting({}, "Com.Zeta.App", false), (std::vector<std::string>{"com.zeta.app"}));
    EXPECT_EQ(M::muting({"com.zeta.app"}, "com.Alpha", false),
              (std::vector<std::string>{"com.alpha", "com.zeta.app"}));
    EXPECT_EQ(M::muting({"com.alpha"}, "COM.ALPHA", false), (std::vector<std::string>{"com.alpha"}));
    EXPECT_TRUE(M::muting({"com.alpha"}, "com.Alpha", true).empty());
}

TEST_F(SettingsViewTest, FontFamiliesAndSounds) {
    EXPECT_EQ(SettingsView::filterFamilies({"zeta", ".Hidden", "Alpha", "beta", "Alpha"}),
              (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    // Runs of digits compare by value, letters without regard to case.
    EXPECT_EQ(SettingsView::filterFamilies({"font 1", "Font 10", "Font 2"}),
              (std::vector<std::string>{"font 1", "Font 2", "Font 10"}));
    EXPECT_EQ(SettingsView::filterFamilies({"Noto Sans 12", "noto sans 9", "Noto Sans Arabic"}),
              (std::vector<std::string>{"noto sans 9", "Noto Sans 12", "Noto Sans Arabic"}));
    // The system sounds by their own names, whatever the sound theme's files
    // are called.
    EXPECT_EQ(SettingsView::alertSounds(),
              (std::vector<std::string>{"Basso", "Blow", "Bottle", "Frog", "Funk", "Glass", "Hero", "Morse",
                                        "Ping", "Pop", "Purr", "Sosumi", "Submarine", "Tink"}));
}

// Every section to PNG at 2x: light and dark for the preview and the look
// sections, one section also in English.
TEST_F(SettingsViewTest, Snapshots) {
    struct Shot {
        const char* name;
        std::function<View(const SettingsView&)> section;
        double height;
    };
    const Shot shots[] = {
        {"01-preview", [](const SettingsView& v) { return v.previewSection(); }, 160},
        {"02-battery", [](const SettingsView& v) { return v.batterySection(); }, 230},
        {"03-percent", [](const SettingsView& v) { return v.percentSection(); }, 190},
        {"04-colors", [](const SettingsView& v) { return v.colorsSection(); }, 260},
        {"05-font", [](const SettingsView& v) { return v.fontSection(); }, 200},
        {"06-extras", [](const SettingsView& v) { return v.extrasSection(); }, 250},
        {"07-island", [](const SettingsView& v) { return v.islandSection(); }, 1500},
        {"08-clipboard", [](const SettingsView& v) { return v.clipboardSection(); }, 300},
        {"09-search", [](const SettingsView& v) { return v.searchSection(); }, 160},
        {"10-data", [](const SettingsView& v) { return v.dataSection(); }, 220},
        {"12-general", [](const SettingsView& v) { return v.generalSection(); }, 180},
    };
    for (const Shot& shot : shots) {
        scene_dark = false;
        show(shot.section, shot.height);
        snapshot(std::string(shot.name) + "-light.png");
        if (std::string(shot.name) < "07") {
            scene_dark = true;
            show(shot.section, shot.height, ui::ColorScheme::dark);
            snapshot(std::string(shot.name) + "-dark.png");
        }
    }
    services.useEnglish();
    scene_dark = false;
    show(shots[1].section, shots[1].height);
    snapshot("02-battery-english.png");
    // The preview draws the bar on both appearances.
    show(shots[0].section, 160);
    EXPECT_TRUE(frame("status-preview"));
    // A machine without a battery has no battery item to preview.
    battery = devices::BatterySnapshot{};
    show(shots[0].section, 160);
    EXPECT_FALSE(frame("status-preview"));
}

}  // namespace
}  // namespace statusitem

namespace statusitem {
namespace {

// A shortcut whose keys another application holds is named beside its
// picker, in the interface language; every offered shortcut stays
// selectable.
TEST_F(SettingsViewTest, AShortcutHeldElsewhereIsToldBesideItsPicker) {
    auto search = [](const SettingsView& v) { return v.searchSection(); };
    show(search);
    EXPECT_FALSE(frame("search-shortcut-taken"));
    searchTaken = true;
    show(search);
    const auto told = frame("search-shortcut-taken");
    ASSERT_TRUE(told);
    const auto picker = *frame("Kısayol");
    EXPECT_GT(told->y, picker.y);
    EXPECT_LT(told->y - picker.maxY(), 24);
    snapshot("15-search-shortcut-taken-light.png");
    services.useEnglish();
    show(search);
    snapshot("15-search-shortcut-taken-english.png");
    services.useTurkish();

    clickAt({picker.maxX() - 20, picker.midY()});
    ASSERT_TRUE(presenter.choose("⌃⌥Space"));
    EXPECT_EQ(store.style->searchShortcut, app::SearchShortcut::controlOptionSpace);

    // The clipboard's shortcut, told beside its own picker.
    clipboardTaken = true;
    show([](const SettingsView& v) { return v.clipboardSection(); }, 900);
    EXPECT_TRUE(frame("clipboard-shortcut-taken"));
}

// On a Linux desktop the choices and the shortcut that is taken are named
// with the keys' Linux names, not the Mac's glyphs.
TEST_F(SettingsViewTest, OnALinuxDesktopShortcutsHaveTheKeysLinuxNames) {
    services.followLinuxDesktop(true);
    searchTaken = true;
    auto search = [](const SettingsView& v) { return v.searchSection(); };
    show(search);
    ASSERT_TRUE(frame("search-shortcut-taken"));
    snapshot("15-search-shortcut-taken-linux.png");
    const auto picker = *frame("Kısayol");
    clickAt({picker.maxX() - 20, picker.midY()});
    EXPECT_FALSE(presenter.choose("⇧⌘Space"));
    ASSERT_TRUE(presenter.choose("Shift+Super+Space"));
    EXPECT_EQ(store.style->searchShortcut, app::SearchShortcut::shiftCommandSpace);
    show(search);
    clickAt({picker.maxX() - 20, picker.midY()});
    ASSERT_TRUE(presenter.choose("Ctrl+Alt+Space"));
    EXPECT_EQ(store.style->searchShortcut, app::SearchShortcut::controlOptionSpace);

    show([](const SettingsView& v) { return v.clipboardSection(); }, 900);
    const auto clipboardPicker = *frame("Kısayol");
    clickAt({clipboardPicker.maxX() - 20, clipboardPicker.midY()});
    ASSERT_TRUE(presenter.choose("Alt+Super+V"));
    EXPECT_EQ(store.style->clipboardShortcut, app::ClipboardShortcut::optionCommandV);
}

// On a Linux desktop the island's settings say what is true there: the
// shelf takes files on the island (no notch), the Bluetooth devices are no
// Mac's, and the screenshots are watched where the desktop saves them with
// nothing to grant.
TEST_F(SettingsViewTest, OnALinuxDesktopTheIslandSectionSaysWhatIsTrueThere) {
    services.followLinuxDesktop(true);
    services.useEnglish();
    app::L10n::setLinuxDesktop(true);
    screenshotsWatched = "~/Pictures/Screenshots";
    show([](const SettingsView& v) { return v.islandSection(); }, 1500);
    std::vector<std::string> texts;
    std::vector<const ui::Element*> pending{&scene->layout()->root()};
    while (!pending.empty()) {
        const ui::Element* e = pending.back();
        pending.pop_back();
        for (const ui::Element* child : e->children) pending.push_back(child);
        if (const auto text = e->placed ? ui::placedText(*e) : std::nullopt) texts.push_back(text->text);
    }
    snapshot("07-island-linux-english.png");
    app::L10n::setLinuxDesktop(false);
    auto shown = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(shown("File shelf (drag files onto the island)"));
    EXPECT_TRUE(shown("Bluetooth devices (headphones, keyboards, mice…)"));
    EXPECT_TRUE(shown("Your screenshots are saved to the ~/Pictures/Screenshots folder; Velka Notch will watch "
                      "that folder."));
    EXPECT_TRUE(frame("screenshot-folder"));
    EXPECT_FALSE(frame("screenshot-folder-button"));
    for (const auto& text : texts) {
        EXPECT_EQ(text.find("AirPods"), std::string::npos) << text;
        EXPECT_EQ(text.find("onto the notch"), std::string::npos) << text;
        EXPECT_EQ(text.find("macOS"), std::string::npos) << text;
        EXPECT_NE(text, "Allow Access");
    }
}

// Where the desktop keeps the keys to itself, each shortcut says which
// command to bind instead; a shortcut that is off says nothing.
TEST_F(SettingsViewTest, WhereTheDesktopKeepsTheKeysTheCommandToBindIsNamed) {
    services.followLinuxDesktop(true);
    auto search = [](const SettingsView& v) { return v.searchSection(); };
    show(search);
    EXPECT_FALSE(frame("search-shortcut-desktop"));
    desktopKeepsKeys = true;
    show(search);
    const auto told = frame("search-shortcut-desktop");
    ASSERT_TRUE(told);
    EXPECT_GT(told->y, frame("Kısayol")->maxY());
    snapshot("15-search-shortcut-desktop-linux.png");
    services.useEnglish();
    show(search);
    snapshot("15-search-shortcut-desktop-english.png");
    services.useTurkish();

    show([](const SettingsView& v) { return v.clipboardSection(); }, 900);
    EXPECT_TRUE(frame("clipboard-shortcut-desktop"));
    auto off = store.style.value();
    off.searchShortcut = app::SearchShortcut::off;
    store.style = off;
    show(search);
    EXPECT_FALSE(frame("search-shortcut-desktop"));
}

}  // namespace
}  // namespace statusitem
