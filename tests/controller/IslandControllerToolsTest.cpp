// The island's tools through the controller: the clipboard history and its
// hot key and picker, the search hot key, the countdown and stopwatch rows,
// and file drags to the shelf.
#include "IslandControllerFixture.h"
#include "tools/ClipboardPicker.h"
#include "tools/ClipboardStore.h"
#include "tools/GlobalHotKey.h"
#include "tools/SearchModel.h"
#include "tools/ShelfStore.h"
#include "tools/TimerController.h"

namespace {

using namespace platform::HotKeyModifier;
using HubKind = island::IslandController::HubKind;
using islandtest::IslandControllerTest;

class IslandToolsTest : public IslandControllerTest {
protected:
    std::optional<std::string> alertID() {
        const auto& alert = *model().alert;
        return alert ? std::optional<std::string>(alert->id) : std::nullopt;
    }
    bool ongoing(const std::string& id) {
        const auto& list = *model().ongoing;
        return std::any_of(list.begin(), list.end(),
                           [&](const island::IslandActivity& a) { return a.id == id; });
    }
    void pressClipboardKey() {
        hotKeys.press(9, shift | command);
        loop.runPending();
    }
};

TEST_F(IslandToolsTest, HotKeysFollowTheSettingsAndTheLayout) {
    make();
    using Combination = platform::SimHotKeys::Combination;
    auto combos = [&] {
        std::vector<Combination> out;
        for (const auto& [id, c] : hotKeys.registered()) out.push_back(c);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(combos(), (std::vector<Combination>{{9, shift | command}, {49, option}}));

    // The layout moves "v": the clipboard key follows the input source.
    hotKeys.setLayout(platform::SimHotKeys::dvorak());
    keyboard.select("com.apple.keylayout.US");
    loop.runPending();
    EXPECT_EQ(combos(), (std::vector<Combination>{{47, shift | command}, {49, option}}));

    // History off: no clipboard key, whatever the shortcut says.
    setStyle([](app::StatusStyle& s) { s.clipboardHistory = false; });
    EXPECT_EQ(combos(), (std::vector<Combination>{{49, option}}));
    EXPECT_FALSE(controller->clipboardHotKey());

    // A combination held elsewhere: one log line, no key.
    hotKeys.holdElsewhere({49, shift | command}, true);
    setStyle(
        [](app::StatusStyle& s) { s.searchShortcut = app::SearchShortcut::shiftCommandSpace; });
    EXPECT_TRUE(combos().empty());
    EXPECT_NE(logText().find("arama kısayolu kaydedilemedi: ⇧⌘Space başka bir uygulamada"),
              std::string::npos);
}

TEST_F(IslandToolsTest, TheClipboardKeyOpensThePickerAndAChoicePastesOrConfirms) {
    make();
    EXPECT_TRUE(*controller->clipboard().isRunning());
    pasteboard.setString("first");
    advance(0.5);
    pasteboard.setString("second");
    advance(0.5);
    ASSERT_EQ(controller->clipboard().items()->size(), 2u);

    pressClipboardKey();
    ASSERT_EQ(controller->hubKind(), HubKind::clipboard);
    EXPECT_EQ((*model().hub)->id, "clipboard-picker");
    EXPECT_EQ((*model().hub)->expandedHeight, 108);
    EXPECT_TRUE(controller->panel().acceptsKey);
    // Typing narrows the list, and the island follows on the next turn.
    controller->clipboardPicker()->setQuery("first");
    loop.runPending();
    EXPECT_EQ((*model().hub)->expandedHeight, 74);

    // Trusted: the item goes back, the hub closes, the paste follows.
    controller->clipboardPicker()->submit();
    EXPECT_FALSE(controller->hubKind());
    EXPECT_FALSE(controller->panel().acceptsKey);
    EXPECT_EQ(pasteboard.string(), "first");
    advance(0.07);
    EXPECT_TRUE(hotKeys.pastes().empty());
    advance(0.02);
    EXPECT_EQ(hotKeys.pastes(), std::vector<uint32_t>{9});
    EXPECT_FALSE(alertID());
    advance(1);
    EXPECT_EQ(controller->clipboard().items()->size(), 2u);  // its own write is not recorded

    // Not trusted: copied, closed, "Kopyalandı" for 1.6 s.
    controller->accessibilityTrusted = [] { return false; };
    pressClipboardKey();
    controller->clipboardPicker()->move(1);
    controller->clipboardPicker()->submit();
    EXPECT_EQ(pasteboard.string(), "second");
    EXPECT_EQ(alertID(), "clipboard-copied");
    advance(1.59);
    EXPECT_EQ(alertID(), "clipboard-copied");
    advance(0.02);
    EXPECT_FALSE(alertID());
    EXPECT_EQ(hotKeys.pastes().size(), 1u);

    // Trusted, but no keystroke reaches the application in front (a Wayland
    // desktop without a virtual keyboard): copied and said so, as untrusted.
    controller->accessibilityTrusted = [] { return true; };
    hotKeys.setCanPaste(false);
    pressClipboardKey();
    controller->clipboardPicker()->move(1);
    controller->clipboardPicker()->submit();
    EXPECT_EQ(pasteboard.string(), "first");
    EXPECT_EQ(alertID(), "clipboard-copied");
    advance(1.7);
    EXPECT_EQ(hotKeys.pastes().size(), 1u);
    hotKeys.setCanPaste(true);

    // The key again closes the picker; with history off it never opens.
    pressClipboardKey();
    pressClipboardKey();
    EXPECT_FALSE(controller->hubKind());
    setStyle([](app::StatusStyle& s) { s.clipboardHistory = false; });
    EXPECT_FALSE(*controller->clipboard().isRunning());
    controller->toggleClipboardPicker();
    EXPECT_FALSE(controller->hubKind());
}

TEST_F(IslandToolsTest, TheSearchKeyOpensThePanelAndItsRowsActThroughTheController) {
    make();
    controller->model().showAlert(island::IslandActivity{"some-alert"}, 10);
    hotKeys.press(49, option);
    loop.runPending();
    ASSERT_EQ(controller->hubKind(), HubKind::search);
    EXPECT_EQ((*model().hub)->id, "search");
    EXPECT_FALSE(alertID());  // opening removes a showing alert
    EXPECT_TRUE(controller->panel().acceptsKey);
    auto ids = [](const std::vector<tools::SearchCommand>& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c.id);
        return out;
    };
    EXPECT_EQ(ids(controller->searchCommands()),
              (std::vector<std::string>{"velka.stopwatch", "velka.features", "velka.settings",
                                        "velka.clipboard", "velka.wifi", "velka.bluetooth", "velka.dark", "velka.nightshift",
                                        "velka.awake", "velka.desktop", "velka.mic", "velka.lock",
                                        "velka.song", "velka.mirror", "velka.prompter"}));

    // A timer phrase: the panel closes and the countdown runs.
    controller->searchModel()->setQuery("timer 5");
    loop.runPending();
    controller->searchModel()->submit();
    loop.runPending();
    EXPECT_FALSE(controller->hubKind());
    EXPECT_TRUE(std::holds_alternative<tools::TimerController::TimerRunning>(
        *controller->timers().timer()));

    // An event phrase with calendar access refused: the not-added card, 4 s.
    calendar.setAuthorization(platform::CalendarAuthorization::denied);
    controller->toggleSearch();
    controller->searchModel()->setQuery("yarın 15:00 diş hekimi");
    loop.runPending();
    const auto& rows = *controller->searchModel()->results();
    const auto event = std::find_if(rows.begin(), rows.end(), [](const tools::SearchResult& r) {
        return r.kind == tools::SearchResult::Kind::event;
    });
    ASSERT_NE(event, rows.end());
    controller->searchModel()->setSelection(static_cast<int>(event - rows.begin()));
    controller->searchModel()->submit();
    loop.runPending();
    EXPECT_EQ(alertID(), "search-event");
    advance(3.9);
    EXPECT_EQ(alertID(), "search-event");
    advance(0.2);
    EXPECT_FALSE(alertID());

    // History off: no clipboard command.
    setStyle([](app::StatusStyle& s) { s.clipboardHistory = false; });
    EXPECT_EQ(ids(controller->searchCommands()),
              (std::vector<std::string>{"velka.stopwatch", "velka.features", "velka.settings",
                                        "velka.wifi", "velka.bluetooth", "velka.dark", "velka.nightshift",
                                        "velka.awake", "velka.desktop", "velka.mic", "velka.lock",
                                        "velka.song", "velka.mirror", "velka.prompter"}));
    hotKeys.press(49, option);
    loop.runPending();
    hotKeys.press(49, option);
    loop.runPending();
    EXPECT_FALSE(controller->hubKind());
}

TEST_F(IslandToolsTest, RetentionSettingPrunesAtOnce) {
    make();
    auto& clipboard = controller->clipboard();
    clipboard.add({"A",
                   tools::ClipboardItem::Kind::text,
                   "a",
                   {},
                   loop.wallNow() - std::chrono::hours(2),
                   {}});
    setStyle([](app::StatusStyle& s) { s.clipboardRetentionHours = 0; });  // acts as one hour
    EXPECT_EQ(clipboard.retention(), 3600);
    EXPECT_TRUE(clipboard.items()->empty());
}

TEST_F(IslandToolsTest, CountdownAndStopwatchOnTheIsland) {
    make();
    auto& timers = controller->timers();
    timers.start(60);
    loop.runPending();
    EXPECT_TRUE(ongoing("timer"));
    advance(60);
    EXPECT_FALSE(ongoing("timer"));
    EXPECT_EQ(alertID(), "timer-finished");
    EXPECT_EQ(sounds.playing().size(), 1u);
    // Cleared by something else while still finished: it comes back.
    model().clearAlert();
    loop.runPending();
    EXPECT_EQ(alertID(), "timer-finished");
    // The alarm's own stop after 60 s ends the countdown and the alert.
    advance(60);
    EXPECT_FALSE(alertID());
    EXPECT_TRUE(sounds.playing().empty());

    // A new countdown while the finished alert shows removes it at once.
    timers.start(10);
    advance(10);
    EXPECT_EQ(alertID(), "timer-finished");
    timers.start(30);
    EXPECT_FALSE(alertID());
    EXPECT_TRUE(ongoing("timer"));
    timers.cancelTimer();
    EXPECT_FALSE(ongoing("timer"));

    timers.startStopwatch();
    EXPECT_TRUE(ongoing("stopwatch"));
    timers.toggleStopwatch();
    EXPECT_TRUE(ongoing("stopwatch"));
    timers.resetStopwatch();
    EXPECT_FALSE(ongoing("stopwatch"));
}

TEST_F(IslandToolsTest, AFileDragNearTheNotchOpensTheDropZone) {
    make();
    const double centerX = controller->centerX();
    const double top = controller->screenTop();
    // A drag of text never opens it, and is judged once.
    dragPasteboard.setString("words");
    events.injectGlobal(events.dragEvent({centerX, top - 10}));
    EXPECT_FALSE(controller->hubKind());
    EXPECT_FALSE(controller->fileDragActive());

    const auto file = home.path() / "report.pdf";
    rt::writeFileAtomic(file, "%PDF");
    dragPasteboard.clearContents();
    dragPasteboard.setFileURLs({file.string()});
    const rt::Rect notch = controller->notchRect();
    events.injectGlobal(events.dragEvent({notch.x - 85, top - 10}));  // just outside the zone
    EXPECT_TRUE(controller->fileDragActive());
    EXPECT_FALSE(controller->hubKind());
    events.injectGlobal(events.dragEvent({notch.x - 75, top - 10}));
    ASSERT_EQ(controller->hubKind(), HubKind::shelfDrop);
    EXPECT_EQ((*model().hub)->id, "shelf-drop");
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());

    // Released without a drop: closed half a second later.
    events.injectGlobal(
        events.mouseEvent(platform::EventType::leftMouseUp, {notch.x - 75, top - 10}));
    advance(0.49);
    EXPECT_EQ(controller->hubKind(), HubKind::shelfDrop);
    advance(0.02);
    EXPECT_FALSE(controller->hubKind());

    // A drop puts the files on the shelf, once each.
    controller->openShelfDrop();
    controller->shelfDropped({file.string(), "file://" + file.string()});
    EXPECT_EQ(controller->shelf().items()->size(), 1u);
    EXPECT_EQ(controller->hubKind(), HubKind::features);
}

TEST_F(IslandToolsTest, ADesktopDragOverThePanelFeedsTheSameDropZone) {
    make();
    const double top = controller->screenTop();
    const rt::Rect notch = controller->notchRect();
    const rt::Point inZone{notch.midX(), top - 10};
    // Another application's drag near the notch (nothing on the drag
    // pasteboard): the panel takes the pointer so the drag can find it.
    ASSERT_TRUE(controller->panel().ignoresMouseEvents());
    events.injectGlobal(events.dragEvent({notch.x - 200, top - 300}));
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
    events.injectGlobal(events.dragEvent(inZone));
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());
    EXPECT_FALSE(controller->hubKind());

    // Over the panel it says what it offers: no files, nothing opens.
    auto& panel = controller->panel();
    panel.fileDragMoved(false, inZone);
    EXPECT_FALSE(controller->hubKind());
    panel.fileDragMoved(true, inZone);
    ASSERT_EQ(controller->hubKind(), HubKind::shelfDrop);

    // On a busy machine the button's release is seen before the drag's last
    // moves over the panel and its drop: the zone waits for them.
    events.injectGlobal(events.mouseEvent(platform::EventType::leftMouseUp, inZone));
    panel.fileDragMoved(true, inZone);
    advance(0.51);
    EXPECT_EQ(controller->hubKind(), HubKind::shelfDrop);

    // Left without a drop: the release gives nothing back while the zone
    // waits, and the zone closes half a second later.
    panel.fileDragEnded();
    events.injectGlobal(events.mouseEvent(platform::EventType::leftMouseUp, inZone));
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());
    advance(0.51);
    EXPECT_FALSE(controller->hubKind());

    // A drag that never said it carries files gives the pointer back on
    // release.
    events.injectGlobal(events.dragEvent(inZone));
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());
    events.injectGlobal(events.mouseEvent(platform::EventType::leftMouseUp, inZone));
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
}

}  // namespace

namespace {

// ⌥Space held by the desktop (its window menu): the island says so once,
// the settings flag stays while the choice does, and another offered
// shortcut registers and opens the search.
TEST_F(IslandToolsTest, AShortcutHeldElsewhereIsToldOnceAndAnotherCanBeChosen) {
    hotKeys.holdElsewhere({49, option}, true);
    make();
    EXPECT_FALSE(controller->searchHotKey());
    EXPECT_TRUE(*controller->searchShortcutTaken);
    EXPECT_FALSE(*controller->clipboardShortcutTaken);
    EXPECT_EQ(alertID(), "shortcut-taken");
    advance(7);
    EXPECT_EQ(alertID(), std::nullopt);

    // Off and back: still taken, not told again.
    setStyle([](app::StatusStyle& s) { s.searchShortcut = app::SearchShortcut::off; });
    EXPECT_FALSE(*controller->searchShortcutTaken);
    setStyle([](app::StatusStyle& s) { s.searchShortcut = app::SearchShortcut::optionSpace; });
    EXPECT_TRUE(*controller->searchShortcutTaken);
    EXPECT_EQ(alertID(), std::nullopt);

    setStyle([](app::StatusStyle& s) { s.searchShortcut = app::SearchShortcut::controlOptionSpace; });
    EXPECT_FALSE(*controller->searchShortcutTaken);
    ASSERT_TRUE(controller->searchHotKey());
    EXPECT_TRUE(hotKeys.press(49, control | option));
    loop.runPending();
    EXPECT_EQ(controller->hubKind(), HubKind::search);

    // The clipboard's shortcut is told on its own.
    hotKeys.holdElsewhere({9, control | option}, true);
    setStyle([](app::StatusStyle& s) { s.clipboardShortcut = app::ClipboardShortcut::controlOptionV; });
    EXPECT_TRUE(*controller->clipboardShortcutTaken);
}

}  // namespace

namespace {

// The process-wide set with a system that follows a Linux desktop's
// conventions, as a plain start on Linux installs it; the set before comes
// back after.
class LinuxDesktopSet {
public:
    LinuxDesktopSet() : before_(app::services()) {
        system_.setConventions(platform::DesktopConventions::linuxDesktop);
        app::installServices({before_.defaults, &system_, before_.folders});
    }
    ~LinuxDesktopSet() { app::installServices(before_); }

private:
    app::Services before_;
    platform::SimSystemInfo system_;
};

// A first start on a Linux desktop, whose window manager holds Alt+Space
// for its window menu: the search takes Ctrl+Alt+Space without a word, and
// a shortcut that is taken is named with the keys' Linux names.
TEST_F(IslandToolsTest, OnALinuxDesktopTheSearchKeyIsFreeAndTakenKeysHaveLinuxNames) {
    LinuxDesktopSet linuxDesktop;
    store = std::make_unique<app::SettingsStore>(defaults, home.path() / "keep");
    hotKeys.holdElsewhere({49, option}, true);
    hotKeys.holdElsewhere({9, shift | command}, true);
    make();
    ASSERT_TRUE(controller->searchHotKey());
    EXPECT_FALSE(*controller->searchShortcutTaken);
    EXPECT_TRUE(*controller->clipboardShortcutTaken);
    EXPECT_EQ(alertID(), "shortcut-taken");
    const std::string log = logText();
    EXPECT_NE(log.find("Shift+Super+V"), std::string::npos) << log;
    EXPECT_EQ(log.find("⇧⌘V"), std::string::npos) << log;
    EXPECT_EQ(log.find("arama kısayolu"), std::string::npos) << log;

    EXPECT_TRUE(hotKeys.press(49, control | option));
    loop.runPending();
    EXPECT_EQ(controller->hubKind(), HubKind::search);
}

}  // namespace
