// The clipboard picker and the timer on the island: layout, a few pixel
// probes, and pictures of every state for people to look at.
#include <gtest/gtest.h>

#include <set>

#include <QColor>
#include <QImage>
#include <QtCore/qnamespace.h>
#include <sys/stat.h>
#include <fstream>
#include "SearchTestEnv.h"
#include "devices/IslandForms.h"
#include "platform/DomainDefaults.h"
#include "platform/FolderFileSearch.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "support/Snapshots.h"
#include "island/IslandViewFixture.h"
#include "support/TestEnv.h"
#include "tools/AppIndex.h"
#include "island/Thumbnails.h"
#include "tools/ClipboardPickerIsland.h"
#include "tools/HubTimerPage.h"
#include "tools/SearchIsland.h"
#include "tools/ShelfIsland.h"
#include "tools/ShortcutsIndex.h"
#include "tools/TimerIsland.h"
#include "ui/SceneTestSupport.h"

namespace {

using namespace std::chrono_literals;
using tools::ClipboardItem;
using tools::ClipboardPickerIsland;
using tools::TimerIsland;
using Kind = ClipboardItem::Kind;
using T = tools::TimerController;

// Hosts island views in an off-screen scene on the virtual loop. The scene base supplies host(),
// settle(), frame() and the loop, and this class adds the simulated services and the snapshot
// helpers. Most tests build an activity from a model, pass it to shoot(), then query the scene
// that shoot() leaves behind.
class ToolsIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    // Labels checked below, such as "1 sa", depend on this language.
    void SetUp() override { searchtest::useLanguage("tr"); }

    // The island draws on a dark scheme with a white foreground.
    static ui::View onIsland(ui::View v) {
        return v.colorScheme(ui::ColorScheme::dark).foregroundStyle(ui::Color::white);
    }

    // Hosts the activity in its expanded or compact form, renders it and saves the picture. An
    // expanded scene is sized from the activity's own height: 74 gives 32 + 74 + 48 = 154. The
    // scene stays alive afterwards, so frame() and pixel() answer for the last picture taken.
    void shoot(const island::IslandActivity& a, const std::string& name, bool expandedForm = true) {
        if (expandedForm) {
            // The activity is captured by value because the scene keeps this builder after shoot()
            // has returned.
            host([a] { return onIsland(devicestest::expanded(a)); },
                 {380, 32 + a.expandedHeight + 48}, {.scale = 2});
        } else {
            host([a] { return onIsland(devicestest::compact(a)); }, {320, 40}, {.scale = 2});
        }
        settle();
        scene->renderNow();
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "tools", name)) << name;
    }
    // Time passes with no scene on screen (its timelines would draw every frame).
    void wait(rt::Duration d) {
        // After this there is no scene to ask, so the next frame or pixel check needs a new
        // shoot() first.
        scene.reset();
        loop.advance(d);
    }
    // Reads the colour at a fraction of the tagged view's frame. Frames are in points and the
    // image has two pixels per point, so a view at x 10 and 100 wide, probed at 0.97, is read at
    // pixel (10 + 97) * 2 = 214. A missing tag gives an invalid colour, so check the frame first.
    QColor pixel(std::string_view tag, double fx = 0.5, double fy = 0.5) const {
        auto f = frame(tag);
        if (!f) return {};
        return scene->image().pixelColor(int((f->x + f->width * fx) * 2),
                                         int((f->y + f->height * fy) * 2));
    }

    testsupport::TempHome home;
    platform::SimPasteboard pasteboard;
    platform::SimSounds sounds;
};

TEST_F(ToolsIslandTest, PickerHeightFollowsTheResultsAndKeepsTheSelectionThird) {
    struct Row {
        size_t results;
        double height;
    };
    // No result takes the same height as one. Each further row adds 34, so two give 74 + 34 = 108
    // and five give 74 + 4 * 34 = 210, where the height stops growing.
    for (auto [n, h] : {Row{0, 74}, Row{1, 74}, Row{2, 108}, Row{5, 210}, Row{12, 210}})
        EXPECT_EQ(ClipboardPickerIsland::expandedHeight(n), h) << n;
    // At most five rows show, and the window starts two above the selection: 9 - 2 = 7. It is held
    // inside the list, so selection 11 also starts at 12 - 5 = 7, and selection 0 or a list of
    // three starts at 0.
    EXPECT_EQ(ClipboardPickerIsland::firstVisible(12, 9), 7u);
    EXPECT_EQ(ClipboardPickerIsland::firstVisible(12, 11), 7u);
    EXPECT_EQ(ClipboardPickerIsland::firstVisible(12, 0), 0u);
    EXPECT_EQ(ClipboardPickerIsland::firstVisible(3, 2), 0u);
}

TEST_F(ToolsIslandTest, PickerStates) {
    tools::ClipboardStore store(loop, pasteboard, home.path() / "Clipboard");
    tools::ClipboardPickerModel model(store);
    shoot(ClipboardPickerIsland::activity(model, true, loop), "picker-empty-history.png");
    EXPECT_TRUE(frame("picker-empty"));

    const auto now = loop.wallNow();
    // A files item keeps all its paths in one text, separated by line breaks.
    store.add({"1",
               Kind::files,
               "/Users/a/Rapor.pdf\n/Users/a/Ek.png\n/Users/a/Not.txt",
               {},
               now - 7200s,
               {}});
    // No file of this name is written to the images folder, so the row has to be drawn without its
    // picture.
    store.add({"2", Kind::image, "", std::string("missing.png"), now - 600s, {}});
    store.add({"3", Kind::link, "https://example.com/velka", {}, now - 120s, {}});
    store.add({"4", Kind::text, "Toplantı notları:\nsalı 14:00", {}, now - 30h, {}});
    store.add({"5", Kind::text, "Merhaba dünya", {}, now, {}});
    // Selects the second row, which the brightness check further down relies on.
    model.setSelection(1);
    auto picker = ClipboardPickerIsland::activity(model, false, loop);
    EXPECT_EQ(picker.expandedHeight, 210);
    shoot(picker, "picker-five-rows.png");
    // Rows are tagged from zero, so row 4 is the last of the five.
    ASSERT_TRUE(frame("picker-row-4"));
    EXPECT_DOUBLE_EQ(frame("picker-row-0")->height, 32);
    // The selected row is lit, the others are not.
    EXPECT_GT(pixel("picker-row-1", 0.97).lightness(), pixel("picker-row-2", 0.97).lightness());

    // A query that matches none of the items ends in the same empty view as a history with nothing
    // in it.
    model.setQuery("yok böyle bir şey");
    shoot(ClipboardPickerIsland::activity(model, true, loop), "picker-no-match.png");
    EXPECT_TRUE(frame("picker-empty"));
    shoot(ClipboardPickerIsland::copiedActivity(), "clipboard-copied.png");
}

// The picker once decoded every visible image at full size on the main
// thread, on every key press. Its rows show the thumbnail the worker makes,
// scaled to the row, and the symbol until it has come.
TEST_F(ToolsIslandTest, PickerImagesComeAsThumbnailsFromTheWorker) {
    tools::ClipboardStore store(loop, pasteboard, home.path() / "Clipboard");
    tools::ClipboardPickerModel model(store);
    std::filesystem::create_directories(store.imagesFolder());
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(QColor(220, 30, 30));
    // The file must be on disk before the row asks for its thumbnail, so it is saved before the
    // item is added.
    ASSERT_TRUE(image.save(QString::fromStdString((store.imagesFolder() / "red.png").string())));
    store.add({"1", Kind::image, "", std::string("red.png"), loop.wallNow(), {}});
    const auto picker = ClipboardPickerIsland::activity(model, true, loop);
    // Hosted directly because shoot() settles the scene first, and the check below needs a row
    // drawn before the loop has run.
    host([picker] { return onIsland(devicestest::expanded(picker)); },
         {380, 32 + picker.expandedHeight + 48}, {.scale = 2});
    scene->renderNow();
    ASSERT_TRUE(frame("picker-row-0"));
    // The decode answers through the loop, which has not run yet.
    EXPECT_FALSE(frame("picker-thumbnail")) << "never decoded while the row is built";
    // The finished thumbnail shows up only in a new rendering, so every poll draws again. If it
    // never comes, runUntil() gives false and the test stops here.
    ASSERT_TRUE(loop.runUntil([&] {
        scene->renderNow();
        return frame("picker-thumbnail").has_value();
    }));
    scene->renderNow();
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "tools", "picker-image.png"));
    const auto thumbnail = frame("picker-thumbnail");
    EXPECT_EQ(thumbnail->width, 22);
    EXPECT_EQ(thumbnail->height, 22);
    // The source colour is 220, 30, 30. The loose limits leave room for small shifts from scaling
    // and encoding.
    const QColor centre = pixel("picker-thumbnail");
    EXPECT_GT(centre.red(), 180);
    EXPECT_LT(centre.green(), 80);
    // The loop is not run again, so this passes only if the thumbnail made for the row is handed
    // back at once. Its height is 22 points at two pixels each, 44.
    const auto made = island::Thumbnails::image(store.imagesFolder() / "red.png", 22, loop);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->height(), 44) << "scaled to the row, not kept at full size";
}

TEST_F(ToolsIslandTest, EventCards) {
    // Zone and locale are fixed here, so the pictures do not follow the settings of the machine.
    const tools::EventCalendar calendar{"Europe/Istanbul", "tr_TR"};
    const tools::EventDraft draft{"Diş hekimi", loop.wallNow() + 30h, false, true};
    // The flag after the draft picks the card: true for an event that was added, false for one
    // that was not.
    auto added = tools::SearchIsland::eventActivity(draft, true, calendar, loop.wallNow());
    EXPECT_EQ(added.id, "search-event");
    EXPECT_EQ(added.expandedHeight, 44);
    shoot(added, "event-added.png");
    shoot(tools::SearchIsland::eventActivity(draft, false, calendar, loop.wallNow()),
          "event-not-added.png");
}

TEST_F(ToolsIslandTest, TimerStates) {
    T timers(loop, sounds);
    timers.start(1500);
    // Leaves 1500 - 746 = 754 seconds, which the countdown format writes as 12:34.
    wait(746s);
    shoot(TimerIsland::timerActivity(timers), "timer-compact.png", false);
    shoot(TimerIsland::timerActivity(timers), "timer-expanded.png");
    // Guards the colour probe that follows, since pixel() has nothing to read without this frame.
    EXPECT_TRUE(frame("timer-toggle"));
    // The pause button is filled with the tint.
    EXPECT_GT(pixel("timer-toggle").red(), pixel("timer-toggle").blue() + 40);
    timers.toggleTimer();
    shoot(TimerIsland::timerActivity(timers), "timer-expanded-paused.png");

    // Starting again replaces the paused countdown without a dismissal. The wait ends exactly at
    // its end, and the picture must be taken before the alarm's minute is over, because the state
    // then returns to idle.
    timers.start(90);
    wait(90s);
    shoot(TimerIsland::finishedActivity(timers), "timer-finished.png");
    EXPECT_TRUE(frame("timer-stop"));

    timers.startStopwatch();
    // One lap of 10 seconds and 73 more give 83 in all, so the total reads 1:23 while the current
    // lap is at 73.
    wait(10s);
    timers.lap();
    wait(73s);
    shoot(TimerIsland::stopwatchActivity(timers), "stopwatch-compact.png", false);
    shoot(TimerIsland::stopwatchActivity(timers), "stopwatch-expanded.png");
    timers.toggleStopwatch();
    shoot(TimerIsland::stopwatchActivity(timers), "stopwatch-expanded-paused.png");
}

// The header's whole seconds and the body's hundredths are one clock: a
// stopwatch started between two seconds of the wall clock shows 0:01 in
// its header once its body shows 0:01.20, not 0:00 until the wall clock's
// next second.
TEST_F(ToolsIslandTest, StopwatchHeaderAndBodyShowTheSameTime) {
    T timers(loop, sounds);
    // Moves the start off a whole second. Counted from the loop's beginning, the stopwatch starts
    // at 0.72 and is drawn at 1.92. A header that ticked with the wall clock would have changed
    // last at 1.00, with 0.28 counted, and would still read 0:00.
    wait(720ms);
    timers.startStopwatch();
    wait(1200ms);
    shoot(TimerIsland::stopwatchActivity(timers), "stopwatch-between-seconds.png");
    std::set<uint64_t> keys;
    // Gathers the keys of everything laid out, so a text can be looked up without knowing its
    // place. The expected texts go through the same formatter as the view, which keeps the check
    // independent of the language.
    devicestest::collectKeys(scene->layout()->root(), keys);
    EXPECT_TRUE(keys.contains(devicestest::textKey(tools::TimeFormat::stopwatch(1.2, true))));
    EXPECT_TRUE(keys.contains(devicestest::textKey(tools::TimeFormat::stopwatch(1.2, false))));
    // Proves the header is not a second behind: no text in the scene may still be zero.
    EXPECT_FALSE(keys.contains(devicestest::textKey(tools::TimeFormat::stopwatch(0, false))));
}

TEST_F(ToolsIslandTest, HubTimerPageStartsAndSteps) {
    T timers(loop, sounds);
    // The page reads and writes this value, in minutes, for its custom countdown.
    rt::Published<int> custom{20};
    int closed = 0, backs = 0;
    host(
        [&] {
            return onIsland(tools::HubTimerPage::body(
                                timers, custom, [&] { ++backs; }, [&] { ++closed; })
                                .padding(16)
                                .frame(380, 150, ui::Alignment::top)
                                .background(ui::Color::black));
        },
        {380, 150}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "tools", "hub-timer-page.png"));
    EXPECT_EQ(tools::HubTimerPage::presetLabel(60), "1 sa");
    EXPECT_EQ(tools::HubTimerPage::presetLabel(45), "45 dk");
    // Each row is a start value, then the result of minus and of plus. Steps are 5 and stay within
    // 1 to 240, so 5 goes down to 1 rather than 0, and 236 goes up to 240 rather than 241.
    for (auto [from, down, up] : {std::array<int, 3>{20, 15, 25},
                                  {1, 1, 6},
                                  {5, 1, 10},
                                  {240, 235, 240},
                                  {236, 231, 240}}) {
        EXPECT_EQ(tools::HubTimerPage::minus(from), down) << from;
        EXPECT_EQ(tools::HubTimerPage::plus(from), up) << from;
    }
    // The 60-minute preset: a click runs an hour's countdown and closes the hub.
    auto click = [&](std::string_view tag) {
        // Presses and releases at the centre of the tagged view, then settles and renders so the
        // next click finds current frames. A failed ASSERT leaves only this lambda, and the test
        // itself goes on.
        auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        const ui::Point at{f->x + f->width / 2, f->y + f->height / 2};
        scene->pointer().pressed(at);
        scene->pointer().released(at);
        settle();
        scene->renderNow();
    };
    click("preset-60");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(*timers.timer(),
              T::TimerState(T::TimerRunning{loop.wallNow() + std::chrono::hours(1), 3600}));
    // Stepping changes only the minutes, 20 to 25. The running countdown and the hub are left
    // alone, so the closed count stays at one.
    click("custom-plus");
    EXPECT_EQ(*custom, 25);
    EXPECT_EQ(closed, 1);
    // Starts 25 * 60 = 1500 seconds in place of the running hour, and closes the hub a second
    // time.
    click("custom-start");
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(*timers.timer(),
              T::TimerState(T::TimerRunning{loop.wallNow() + std::chrono::minutes(25), 1500}));
}

// The search panel over a model with an application, a command, the
// calculator, the clipboard and a file, driven through its query field.
TEST_F(ToolsIslandTest, SearchPanelRowsAndKeyboard) {
    namespace fs = std::filesystem;
    const fs::path apps = home.path() / "Applications", files = home.path() / "files",
                   tool = home.path() / "sc";
    // A minimal application bundle: the folder name gives the title to search for, and the
    // property list gives the identifier.
    fs::create_directories(apps / "Safari Browser.app" / "Contents");
    std::ofstream(apps / "Safari Browser.app" / "Contents" / "Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
           "<string>com.example.safari</string></dict></plist>";
    fs::create_directories(files);
    std::ofstream(files / "safari-notes.txt") << "notes";
    // Stands in for the shortcuts command line tool and prints a single shortcut name. It has to
    // be made executable before the index can run it.
    std::ofstream(tool) << "#!/bin/sh\necho 'Safari temizle'\n";
    ::chmod(tool.c_str(), 0755);
    platform::DomainDefaults defaults{"app.velkanotch.tools-view-test"};
    platform::SimWorkspace workspace;
    platform::FolderFileSearch fileSearch{loop, files};
    tools::AppIndex appIndex{loop, {apps}};
    tools::ShortcutsIndex shortcuts{loop, tool};
    tools::SearchModel::Services services{
        loop,      appIndex,   shortcuts,           fileSearch,
        workspace, pasteboard, defaults.standard(), {"Europe/Istanbul", "tr_TR"},
        "en_US"};
    // The command's title does not contain "safari", so only its keyword can bring it into the
    // results.
    auto model = tools::SearchModel::create(
        services,
        {{"velka.stopwatch", "Kronometreyi başlat", {"safari"}, "stopwatch", ui::Color::orange, [] {
          }}});
    // The model asks for clipboard items through this callback, so no clipboard store is needed
    // here.
    model->clipboardItems = [&] {
        return std::vector<ClipboardItem>{
            {"C1", Kind::text, "safari parolası değil", {}, loop.wallNow(), {}}};
    };
    // Both indexes load through the loop. A query typed earlier could miss the application or the
    // shortcut.
    ASSERT_TRUE(loop.runUntil([&] { return !appIndex.loading() && !shortcuts.loading(); }));
    int closed = 0;
    model->close = [&] { ++closed; };

    // Builds a new activity from the model on every call, so each picture shows the state of that
    // moment.
    auto panel = [&] { return tools::SearchIsland::activity(*model, workspace); };
    shoot(panel(), "search-empty.png");
    EXPECT_EQ(panel().expandedHeight, model->expandedHeight());

    // Typed into the field: the model answers and the panel shows its rows.
    ASSERT_TRUE(scene->keyboard().acceptsText());
    // All three events carry the same key code and differ only in their text, so "saf" shows that
    // the field inserts the text and not the key.
    for (const char* key : {"s", "a", "f"})
        scene->keyboard().keyPressed({Qt::Key_S, false, false, false, key});
    EXPECT_EQ(*model->query(), "saf");
    loop.advance(1s);  // the file search answers after its debounce
    // The application, the shortcut, the command, the clipboard text and the file can all match
    // "saf". At least four rows are required here.
    ASSERT_GE(model->results()->size(), 4u);
    shoot(panel(), "search-rows.png");
    EXPECT_TRUE(frame("search-row-0"));
    // The selection starts at the first row: two steps down reach 2, and one up returns to 1.
    scene->keyboard().keyPressed({Qt::Key_Down, false, false, false, ""});
    scene->keyboard().keyPressed({Qt::Key_Down, false, false, false, ""});
    EXPECT_EQ(*model->selection(), 2);
    scene->keyboard().keyPressed({Qt::Key_Up, false, false, false, ""});
    EXPECT_EQ(*model->selection(), 1);
    // The keys changed the selection after the last picture, so the scene is drawn again before
    // its pixels are compared.
    scene->renderNow();
    EXPECT_GT(pixel("search-row-1", 0.98).lightness(), pixel("search-row-0", 0.98).lightness());
    scene->keyboard().keyPressed({Qt::Key_Escape, false, false, false, ""});
    EXPECT_EQ(closed, 1);

    // Calculator and the flat form of the image export.
    model->setQuery("12*(3+4)");
    // This switch is static and shared by every panel, so it must be turned off again or later
    // pictures would be flat too.
    tools::SearchIsland::flatForPreview = true;
    shoot(panel(), "search-calculator.png");
    tools::SearchIsland::flatForPreview = false;
    // The window starts three rows above the selection, 5 - 3 = 2, and stays inside the list: with
    // ten rows, selection 9 stops at 4 and selection 3 starts at 0.
    EXPECT_EQ(tools::SearchIsland::firstVisible(10, 5), 2u);
    EXPECT_EQ(tools::SearchIsland::firstVisible(10, 9), 4u);
    EXPECT_EQ(tools::SearchIsland::firstVisible(10, 3), 0u);
}

TEST_F(ToolsIslandTest, ShelfDropZoneAndPage) {
    platform::DomainDefaults defaults{"app.velkanotch.tools-shelf-view-test"};
    platform::SimWorkspace workspace;
    platform::SimSharing sharing;
    tools::ShelfStore store(defaults.standard(), workspace, sharing);
    tools::ShelfDropState drop;
    std::vector<std::string> dropped;
    auto activity = tools::ShelfIsland::dropActivity(
        store, drop, [&](std::vector<std::string> f) { dropped = f; });
    EXPECT_EQ(activity.expandedHeight, 92);
    shoot(activity, "shelf-drop.png");
    // The activity is not rebuilt, so the second picture differs only if its view reads this state
    // while it is being drawn.
    drop.isTargeted = true;
    shoot(activity, "shelf-drop-targeted.png");

    // Hosts the shelf page anew, so each call shows what the store holds at that point.
    auto page = [&] {
        host(
            [&] {
                return onIsland(tools::HubShelfPage(store, workspace, [] {})
                                    .padding(16)
                                    .frame(380, 200, ui::Alignment::top)
                                    .background(ui::Color::black));
            },
            {380, 200}, {.scale = 2});
        settle();
        scene->renderNow();
    };
    page();
    EXPECT_TRUE(frame("shelf-empty"));
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "tools", "shelf-page-empty.png"));
    std::vector<std::string> urls;
    // The names mix extensions, a long title with blanks, and letters outside ASCII.
    for (const char* name :
         {"Rapor.pdf", "Sunum uzun bir dosya adı.key", "foto.png", "notlar.txt", "Arşiv.zip"}) {
        rt::writeFileAtomic(home.path() / name, "x");
        urls.push_back((home.path() / name).string());
    }
    store.add(urls);
    page();
    EXPECT_TRUE(frame("shelf-grid"));
    EXPECT_TRUE(frame("shelf-clear"));
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "tools", "shelf-page.png"));

    // The AirDrop button sends every item, left of the clear button.
    auto airDrop = frame("shelf-airdrop");
    ASSERT_TRUE(airDrop);
    EXPECT_LT(airDrop->maxX(), frame("shelf-clear")->x);
    scene->pointer().pressed({airDrop->midX(), airDrop->midY()});
    scene->pointer().released({airDrop->midX(), airDrop->midY()});
    // One click makes one share that holds all five files, not one share for each file.
    ASSERT_EQ(sharing.sent().size(), 1u);
    EXPECT_EQ(sharing.sent()[0].size(), urls.size());
}

TEST_F(ToolsIslandTest, TheShelfPageAsksForEachIconOnce) {
    // Counts how often the grid asks the workspace.
    struct CountingWorkspace : platform::SimWorkspace {
        // Counts the request and passes it on, so the page still gets a real answer. The method is
        // const, which is why the counter is mutable.
        platform::Icon iconForFile(const std::filesystem::path& file) const override {
            ++asked;
            return SimWorkspace::iconForFile(file);
        }
        mutable int asked = 0;
    };
    platform::DomainDefaults defaults{"app.velkanotch.tools-shelf-icon-test"};
    CountingWorkspace workspace;
    platform::SimSharing sharing;
    tools::ShelfStore store(defaults.standard(), workspace, sharing);
    std::vector<std::string> urls;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        rt::writeFileAtomic(home.path() / name, "x");
        urls.push_back((home.path() / name).string());
    }
    store.add(urls);
    // The second round builds a new page over the same store. The counter is never reset, so it
    // must read 3 after both rounds: the icons from the first page have to serve the second.
    for (int build = 0; build < 2; ++build) {
        host([&] { return onIsland(tools::HubShelfPage(store, workspace, [] {})); }, {380, 200},
             {.scale = 2});
        settle();
        scene->renderNow();
        EXPECT_EQ(workspace.asked, 3) << "build " << build;
    }
}

}  // namespace

namespace {

class ShelfOnIslandTest : public testing::Test, public islandtest::IslandViewFixture {};

// Opens the hub once and lets it rest to learn the zone's final frame, closes it, then opens it
// again and samples the frame while the island is still moving.
TEST_F(ShelfOnIslandTest, TheDropZoneOpensWhereItRests) {
    platform::DomainDefaults defaults{"app.velkanotch.tools-shelf-open-test"};
    platform::SimWorkspace workspace;
    platform::SimSharing sharing;
    tools::ShelfStore store(defaults.standard(), workspace, sharing);
    tools::ShelfDropState drop;
    const auto activity =
        tools::ShelfIsland::dropActivity(store, drop, [](std::vector<std::string>) {});
    hostIsland();
    rest();
    auto open = [&] {
        model.hub = activity;
        settle();
    };
    open();
    rest();
    const ui::Rect resting = *frame("shelf-drop-zone");
    // The island must be fully closed and at rest here, or the second opening would not start from
    // the beginning.
    model.hub = std::nullopt;
    settle();
    rest();

    // The island springs open round the zone; the zone itself stays put.
    open();
    const double t = now();
    // Samples the first moments of the opening. The frames are compared exactly, so even a small
    // drift of the zone fails.
    for (double dt : {0.0, 0.05, 0.15}) {
        SCOPED_TRACE(dt);
        at(t + dt);
        EXPECT_EQ(*frame("shelf-drop-zone"), resting);
    }
}

}  // namespace
