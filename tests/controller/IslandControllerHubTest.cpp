// The hub in the island's hub slot: opening and closing by right click, the
// lock, the prewarm, the notifications list from the database, and the
// scroll events the home page takes.
#include "IslandControllerFixture.h"
#include "media/SongRecognizer.h"
#include "notifications/NotificationDb.h"
#include "notifications/ReferenceDate.h"
#include "tools/SearchModel.h"
#include "ui/UiTestSupport.h"
#include "ui/hosting/Scene.h"
#include "watchers/PrivacyMonitor.h"

namespace islandtest {
namespace {

using Page = hub::HubState::Page;
using testsupport::NotificationDb;
using testsupport::RecordSpec;

// SetUp() builds the controller, so a style set in a test body reaches one that is already
// running. A test that needs a fresh start calls controller.reset() and make() again.
class IslandHubTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        make();
    }
    // Half the height is taken off the top because y points up. The size is the model's current
    // one, so this must be called after the hub opens to give the centre of the open island.
    rt::Point islandCentre() const {
        const ui::Size s = controller->model().islandSize();
        return {controller->centerX(), controller->screenTop() - s.height / 2};
    }
    // Aims at the notch, which serves for opening and closing alike. The fake pointer moves first
    // so that its position agrees with the events, and the 1 ms of loop time runs what the click
    // queued.
    void rightClick() {
        const rt::Point p = controller->notchRect().center();
        events.setMouseLocation(p);
        for (const auto& e : events.clickEvents(p, true)) events.injectGlobal(e);
        loop.advance(std::chrono::milliseconds(1));
    }
    bool hubShown() { return model().hub->has_value(); }
    // Opens the hub and waits for its notification read.
    void openAndRead() {
        if (!hubShown()) rightClick();
        ASSERT_TRUE(hubShown());
        ASSERT_TRUE(loop.runUntil([this] { return readDone; }));
        readDone = false;
    }
    // Adds a record under a chosen id, so a test can deliver ids out of order. The title follows
    // from the id: 12 becomes "N12".
    int64_t deliver(NotificationDb& db, int64_t id, std::string app = "com.example.chat") {
        RecordSpec r;
        r.app = std::move(app);
        r.title = "N" + std::to_string(id);
        // The date is taken from the loop's clock, the one the controller runs on, and lies a
        // minute in its past.
        r.date = testsupport::referenceSeconds(loop.wallNow()) - 60;
        return db.add(r, id);
    }
    // The ids keep the order of the hub's list, so comparisons against this also check the
    // sorting.
    std::vector<int64_t> listed() {
        std::vector<int64_t> ids;
        for (const auto& item : *controller->hubState().notifications) ids.push_back(item.id);
        return ids;
    }

    bool readDone = false;
    // Belongs to the hub state of the current controller. After a rebuild watchReads() has to be
    // called again, or the new controller's reads go unseen.
    rt::Subscription reads;
    // Either value marks the read as done, so a database that cannot be read ends the wait as
    // well.
    void watchReads() {
        reads =
            controller->hubState().notificationsReadable.sink([this](bool) { readDone = true; });
        // Cleared after subscribing, so that a value handed over by the subscription itself does
        // not pass for a read.
        readDone = false;
    }
};

TEST_F(IslandHubTest, RightClickOpensOnHomeAndASecondClosesIt) {
    auto& state = controller->hubState();
    // The state is put out of its resting position first, to show what opening resets: the page
    // and the scroll offset go back, the chosen tab stays.
    state.tab = 1;
    state.page = Page::timer;
    state.motion.scrollOffset = 80.0;
    rightClick();
    ASSERT_TRUE(hubShown());
    EXPECT_EQ(model().hub->value().id, "hub");
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::features);
    EXPECT_EQ(state.page.value(), Page::home);
    EXPECT_EQ(*state.motion.scrollOffset, 0);
    EXPECT_EQ(*state.tab, 1);
    EXPECT_EQ(model().presentation(), island::IslandModel::Presentation::expanded);
    // The open hub adds 228 points below the notch, so a 38-point notch gives an island 266 points
    // high.
    EXPECT_EQ(model().islandSize().height, model().notchSize->height + 228);

    rightClick();
    EXPECT_FALSE(hubShown());
    EXPECT_FALSE(controller->hubKind());
}

TEST_F(IslandHubTest, LockedScreenRefusesTheHub) {
    // Both the window server's state and the notification are set, so the lock is seen whether the
    // controller asks or listens.
    windowServer.setSessionScreenIsLocked(true);
    distributed.post("com.apple.screenIsLocked", std::nullopt);
    loop.advance(std::chrono::milliseconds(1));
    // The call goes straight to the controller, so the refusal has to sit in the toggle itself and
    // not in the handling of clicks.
    controller->toggleHub();
    EXPECT_FALSE(hubShown());
}

TEST_F(IslandHubTest, PrewarmRendersOnceAfterStartAndAfterEachWake) {
    // Together with the next step this brackets the first prewarm between 3.9 and 4.1 s after the
    // start. The 30 idle seconds then show that it does not repeat by itself.
    advance(3.9);
    EXPECT_EQ(controller->hubPrewarms(), 0);
    advance(0.2);
    EXPECT_EQ(controller->hubPrewarms(), 1);
    advance(30);
    EXPECT_EQ(controller->hubPrewarms(), 1);
    workspace.postWake();
    // After a wake the render is checked once 5.1 s have passed, a longer wait than the first one
    // needed.
    advance(5.1);
    EXPECT_EQ(controller->hubPrewarms(), 2);
    // Not while the hub is shown.
    controller->toggleHub();
    // The hub is open now, so this wake must leave the count at 2.
    workspace.postWake();
    advance(5.1);
    EXPECT_EQ(controller->hubPrewarms(), 2);
}

TEST_F(IslandHubTest, PagesThatKeepTheHubOpenAndOpeningAPage) {
    // Called with the hub closed, this opens it on the given page instead of on home. The next
    // call finds it open and just changes the page.
    controller->openHubPage(Page::focus);
    EXPECT_TRUE(hubShown());
    EXPECT_EQ(controller->hubState().page.value(), Page::focus);
    EXPECT_FALSE(controller->hubStaysOpen());
    controller->openHubPage(Page::mirror);
    EXPECT_TRUE(controller->hubStaysOpen());
    // A click elsewhere leaves a hub on the mirror page open.
    const rt::Point far{100, 100};
    events.setMouseLocation(far);
    for (const auto& e : events.clickEvents(far, false)) events.injectGlobal(e);
    EXPECT_TRUE(hubShown());
    // An explicit close works in spite of hubStaysOpen(), and it puts the page back to home, so
    // the mirror page's exception does not carry over to the next opening.
    controller->closeHub();
    EXPECT_EQ(controller->hubState().page.value(), Page::home);
}

// The mirror page stays through clicks elsewhere, but every rule that
// closes the hub closes it too: a right click on the notch, a panel's hot
// key, the lock screen and a fullscreen window.
TEST_F(IslandHubTest, TheMirrorPageClosesByEveryRuleThatClosesTheHub) {
    using namespace platform::HotKeyModifier;
    // The number of the covering window, with 0 for none. The fullscreen route fills it in through
    // its capture and the cleanup after each route uses it up.
    int64_t cover = 0;
    // A route is one way of closing the hub. The last field is what the hub slot holds afterwards:
    // nothing, or the panel that took the hub's place.
    struct Route {
        const char* name;
        std::function<void()> take;
        std::optional<island::IslandController::HubKind> after;
    };
    const Route routes[] = {
        {"RightClickOnTheNotch", [&] { rightClick(); }, std::nullopt},
        {"SearchHotKey",
         [&] {
             hotKeys.press(49, option);
             loop.runPending();
         },
         island::IslandController::HubKind::search},
        {"ClipboardHotKey",
         [&] {
             hotKeys.press(9, shift | command);
             loop.runPending();
         },
         island::IslandController::HubKind::clipboard},
        {"ScreenLock",
         [&] {
             windowServer.setSessionScreenIsLocked(true);
             distributed.post("com.apple.screenIsLocked", std::nullopt);
             loop.advance(std::chrono::milliseconds(1));
         },
         std::nullopt},
        {"FullscreenWindow",
         [&] {
             // The window covers the whole 1512×982 screen. Calling check() directly means the
             // test need not wait for the watcher to look by itself.
             cover = windowServer.addWindow(4242, {0, 0, 1512, 982});
             controller->fullscreen().check();
             loop.advance(std::chrono::milliseconds(1));
         },
         std::nullopt},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Each route starts from an open mirror page, and the ASSERT below confirms it. Without
        // that a route could pass on a hub that was never held open.
        controller->openHubPage(Page::mirror);
        loop.advance(std::chrono::milliseconds(1));
        ASSERT_TRUE(controller->hubStaysOpen());
        route.take();
        // The page must be home again even where another panel has taken the slot.
        EXPECT_EQ(controller->hubState().page.value(), Page::home);
        EXPECT_FALSE(controller->hubStaysOpen());
        EXPECT_EQ(controller->hubKind(), route.after);
        // Back to a plain desktop for the next route.
        if (controller->hubKind()) controller->closeHub();
        // The lock and the window are undone after each route, whichever one it was, so that no
        // route hands its state to the next.
        windowServer.setSessionScreenIsLocked(false);
        distributed.post("com.apple.screenIsUnlocked", std::nullopt);
        if (cover) windowServer.removeWindow(cover);
        cover = 0;
        controller->fullscreen().check();
        // Leaves time for whatever follows an unlock or the end of fullscreen. The ASSERT after it
        // would catch a hub that came back by itself.
        advance(2.5);
        ASSERT_FALSE(hubShown());
    }
}

TEST_F(IslandHubTest, EveryPluggedPageAndSectionIsLaidOutFromTheControllersModels) {
    setStyle([](app::StatusStyle& s) {
        s.clipboardHistory = true;
        s.networkUsage = true;
    });
    // Copied after the history is switched on, with half a second for the store to notice it, so
    // the clipboard part has an entry to show.
    pasteboard.setString("kopya");
    advance(0.5);
    uitest::guiApp();
    rightClick();
    ASSERT_TRUE(hubShown());
    auto& state = controller->hubState();
    EXPECT_TRUE(*state.clipboardEnabled);
    EXPECT_TRUE(*state.networkUsageEnabled);
    // The activity is copied out of the model and declared before the scene, whose closure refers
    // to it and so must not outlive it.
    const island::IslandActivity hub = model().hub->value();
    ui::Scene scene(loop, [&hub] { return hub.expanded.frame(380, 228); }, {380, 228},
                    {.scale = 1});
    // Renders before each look-up, because the layout reflects the last render. A tag without a
    // frame counts as not shown.
    auto shows = [&](const char* tag) {
        scene.renderNow();
        return scene.layout()->frame(tag).has_value();
    };
    EXPECT_TRUE(shows("calendar-tile-open"));
    EXPECT_TRUE(shows("clipboard-copy"));
    for (auto [page, tag] :
         std::vector<std::pair<Page, const char*>>{{Page::timer, "preset-5"},
                                                   {Page::audio, "hub-page-audio"},
                                                   {Page::focus, "hub-page-focus"},
                                                   {Page::shelf, "shelf-empty"}}) {
        // The page is changed through the controller's state while the scene stays the same, so
        // the activity's view has to follow that state without being rebuilt.
        state.page = page;
        loop.runPending();
        EXPECT_TRUE(shows(tag)) << hub::pageName(page);
    }
    // The clipboard tab lists what the store recorded, with its clear button.
    state.page = Page::home;
    state.select(1);
    loop.runPending();
    EXPECT_TRUE(shows("hub-clear"));
    // Closing puts the page back to home, so the shelf page seen after the drop can come only from
    // the drop.
    controller->closeHub();

    // A drop on the shelf opens the hub on the shelf page.
    controller->shelfDropped({"/tmp/a.txt"});
    ASSERT_TRUE(hubShown());
    EXPECT_EQ(state.page.value(), Page::shelf);
}

TEST_F(IslandHubTest, TheSearchButtonTradesTheHubForTheSearchPanel) {
    uitest::guiApp();
    rightClick();
    ASSERT_TRUE(hubShown());
    const island::IslandActivity hub = model().hub->value();
    // Just the hub's leading part is rendered, as it holds the search button.
    ui::Scene header(loop, [&hub] { return hub.leading; }, {120, 32}, {.scale = 1});
    header.renderNow();
    // The button is found by its tag and pressed in the middle, so the test does not depend on
    // where the header places it.
    const auto button = header.layout()->frame("hub-search");
    ASSERT_TRUE(button);
    header.pointer().pressed({button->midX(), button->midY()});
    header.pointer().released({button->midX(), button->midY()});
    loop.runPending();
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::search);
    EXPECT_EQ(model().hub->value().id, "search");
    // The search panel takes typed text, so the window has to accept the keyboard once it is
    // shown.
    EXPECT_TRUE(controller->panel().acceptsKey);
}

TEST_F(IslandHubTest, DebugTimingsLogEachOpeningsPhasesAndItsEndOfDrawing) {
    // Both measuring lines begin with the same words, so counting that prefix covers the two at
    // once, while the longer strings tell them apart.
    auto count = [this](const std::string& what) {
        const std::string text = logText();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    // The first click opens the hub and the second closes it, so a full round runs with the
    // setting off and the later click opens the hub again.
    rightClick();
    rightClick();
    advance(1);
    EXPECT_EQ(count("panel ölçüm"), 0u);
    // The controller already exists at this point, so the setting has to be read when the hub
    // opens and not just at construction.
    defaults.standard().set("debugHubToggle", platform::DefaultsValue(true));
    rightClick();
    advance(1);
    EXPECT_EQ(count("panel ölçüm: bölümler "), 1u);
    EXPECT_EQ(count("panel ölçüm: çizim bitti "), 1u);
}

TEST_F(IslandHubTest, TheSongCommandOpensAListeningPageThatClosingTheHubEnds) {
    uitest::guiApp();
    const auto commands = controller->searchCommands();
    const auto song =
        std::find_if(commands.begin(), commands.end(),
                     [](const tools::SearchCommand& c) { return c.id == "velka.song"; });
    ASSERT_NE(song, commands.end());
    EXPECT_EQ(song->title, "What’s this song?");
    EXPECT_EQ(song->symbol, "shazam.logo.fill");
    EXPECT_EQ(song->keywords,
              (std::vector<std::string>{"shazam", "şarkı", "song", "what's this song"}));
    song->run();
    ASSERT_TRUE(hubShown());
    EXPECT_EQ(controller->hubState().page.value(), Page::song);

    // The shown page listens; the privacy watcher leaves that use unreported.
    const island::IslandActivity hub = model().hub->value();
    // Two scenes take the place of the panel: this one draws the page, the next one the header's
    // trailing part with the song button. Nothing in the test calls start() here.
    ui::Scene scene(loop, [&hub] { return hub.expanded.frame(380, 228); }, {380, 228},
                    {.scale = 1});
    ui::Scene header(loop, [&hub] { return hub.trailing; }, {120, 22}, {.scale = 1});
    scene.renderNow();
    header.renderNow();
    loop.runPending();
    EXPECT_TRUE(header.layout()->frame("hub-song-button"));
    EXPECT_EQ(controller->song().state->kind, media::SongRecognizer::State::Kind::listening);
    EXPECT_EQ(songRecognition.listeningSessions(), 1u);
    // The sets are compared whole, so the song's name must be the one entry that the privacy
    // watcher ignores.
    EXPECT_EQ(controller->privacy().ignoredMicrophone(), std::set<std::string>{"song"});

    // Closing the hub ends the listening; the microphone is let go 2 s later.
    controller->closeHub();
    // The session ends inside closeHub(): the state is idle and the count is zero before the loop
    // runs again.
    EXPECT_EQ(controller->song().state->kind, media::SongRecognizer::State::Kind::idle);
    EXPECT_EQ(songRecognition.listeningSessions(), 0u);
    // Checks both sides of the 2 s: at 1.9 s the name is still ignored, at 2.1 s it is gone.
    advance(1.9);
    EXPECT_EQ(controller->privacy().ignoredMicrophone(), std::set<std::string>{"song"});
    advance(0.2);
    EXPECT_TRUE(controller->privacy().ignoredMicrophone().empty());

    // An attempt that ends by itself lets the microphone go as well.
    songRecognition.failNextSession = "no network";
    // Started directly on the recognizer with the hub closed. The name is ignored as soon as
    // start() returns, before the loop delivers the failure.
    controller->song().start();
    EXPECT_EQ(controller->privacy().ignoredMicrophone(), std::set<std::string>{"song"});
    loop.runPending();
    EXPECT_EQ(controller->song().state->kind, media::SongRecognizer::State::Kind::failed);
    advance(2.1);
    EXPECT_TRUE(controller->privacy().ignoredMicrophone().empty());
}

TEST_F(IslandHubTest, NotificationsComeFromTheDatabaseAfterTheClearedMark) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    // The ids go in out of order and are expected largest first.
    for (int64_t id : {7, 12, 9}) deliver(db, id);
    deliver(db, 5, "com.example.muted");
    // The setting differs from the stored identifier in its capitals, so muting has to ignore
    // case. Record 5 must not appear in the list.
    setStyle([](app::StatusStyle& s) { s.mutedNotificationApps = {"COM.example.Muted"}; });
    watchReads();
    openAndRead();
    EXPECT_TRUE(*controller->hubState().notificationsReadable);
    EXPECT_EQ(listed(), (std::vector<int64_t>{12, 9, 7}));

    // Clearing stores the largest id; only newer ones come back, across
    // restarts too.
    controller->clearHubNotifications();
    EXPECT_TRUE(controller->hubState().notifications->empty());
    // The mark is the largest id, 12, and not the id added last, which was 9 among the listed
    // ones.
    EXPECT_EQ(defaults.standard().integer("hubNotificationsClearedThrough"), 12);
    // The hub is still open from the read, so this closes it. Record 13 then arrives while it is
    // closed.
    controller->toggleHub();
    deliver(db, 13);
    // The new controller knows nothing of the clearing except through the stored defaults, so 7, 9
    // and 12 stay away only if the mark was saved and is read back.
    controller.reset();
    make();
    watchReads();
    openAndRead();
    EXPECT_EQ(listed(), (std::vector<int64_t>{13}));
    // An empty list stores nothing.
    controller->hubState().notifications = std::vector<notifications::NotificationMonitor::Item>();
    // With no items there is no largest id. The mark has to stay at 12, because a lower one would
    // bring cleared notifications back.
    controller->clearHubNotifications();
    EXPECT_EQ(defaults.standard().integer("hubNotificationsClearedThrough"), 12);
}

TEST_F(IslandHubTest, UnreadableDatabaseOpensAnEmptyUnreadableSection) {
    // No database is created in this test, so the read fails. It must still be reported, or
    // openAndRead() would wait in vain.
    watchReads();
    openAndRead();
    EXPECT_FALSE(*controller->hubState().notificationsReadable);
    EXPECT_TRUE(controller->hubState().notifications->empty());
}

TEST_F(IslandHubTest, TrackpadScrollOnTheHomePageMovesTheHub) {
    rightClick();
    auto& state = controller->hubState();
    // No scene lays the page out here, so the measures that scrolling depends on are filled in by
    // hand.
    state.viewportHeight = 228;
    state.pageWidth = 433;
    state.tabCount = 3;
    const rt::Point p = islandCentre();
    events.setMouseLocation(p);
    double t = 50;
    // Returns what injectLocal() gives: false when the controller took the event, true when it was
    // passed on. Each call moves the time stamp 1/60 s ahead, so the events form an even stream.
    auto scroll = [&](double dy, uint32_t phase, uint32_t momentum = platform::phaseNone) {
        return events.injectLocal(
            events.scrollEvent(p, 0, dy, true, phase, momentum, t += 1.0 / 60));
    };
    EXPECT_FALSE(scroll(0, platform::phaseBegan));  // taken
    // Six steps of -12 give an offset of +72: a negative delta moves the content down the page.
    for (int i = 0; i < 6; ++i) scroll(-12, platform::phaseChanged);
    EXPECT_EQ(*state.motion.scrollOffset, 72);
    scroll(0, platform::phaseEnded);
    // The end of the gesture settles the offset at once, with no loop time in between.
    EXPECT_EQ(*state.motion.scrollOffset, state.homeOffset());

    // A wheel notch up goes home; outside the island nothing is taken.
    EXPECT_FALSE(events.injectLocal(
        events.scrollEvent(p, 0, 1, false, platform::phaseNone, platform::phaseNone, t += 1)));
    EXPECT_EQ(*state.motion.scrollOffset, 0);
    // The pointer is moved along with the event's position, so both agree that the scroll lies
    // outside the island.
    events.setMouseLocation({100, 100});
    EXPECT_TRUE(events.injectLocal(events.scrollEvent({100, 100}, 0, -1, false, platform::phaseNone,
                                                      platform::phaseNone, t += 1)));
    EXPECT_EQ(*state.motion.scrollOffset, 0);
}

TEST_F(IslandHubTest, PhaselessScrollSettlesAfterAPause) {
    rightClick();
    auto& state = controller->hubState();
    state.viewportHeight = 228;
    const rt::Point p = islandCentre();
    events.setMouseLocation(p);
    double t = 50;
    // These events carry neither a phase nor momentum, so no event tells the controller that the
    // scroll has ended.
    for (int i = 0; i < 6; ++i)
        events.injectLocal(events.scrollEvent(p, 0, -12, true, platform::phaseNone,
                                              platform::phaseNone, t += 1.0 / 60));
    EXPECT_EQ(*state.motion.scrollOffset, 72);
    advance(0.1);
    // The offset still holds after 0.1 s and has settled after 0.2 s. The pause that counts as the
    // end lies between the two, so short gaps in a scroll do not make the page jump.
    EXPECT_EQ(*state.motion.scrollOffset, 72);
    advance(0.1);
    EXPECT_EQ(*state.motion.scrollOffset, state.homeOffset());
}

}  // namespace
}  // namespace islandtest
