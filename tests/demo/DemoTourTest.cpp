/*
 * Plays the short and the full demo tour on a loop whose time the tests move by hand, and compares
 * what is on screen with what is expected at chosen moments. In the tour tests make() builds the
 * session, at() brings the tour to a time in seconds, and the checks then read the session's
 * script, its glow and the stage state. The tests that pass false as make()'s second argument
 * drive the script, a click or the marker wait themselves. Layout choice, the reduced battery
 * reading and the ring's curve are checked directly, as plain functions of their input.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "DemoFixture.h"
#include "agents/AgentMonitor.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterModel.h"
#include "demo/DemoStage.h"
#include "devices/VolumeMonitor.h"
#include "island/IslandGlow.h"
#include "notifications/NotificationIsland.h"
#include "tools/ClipboardPicker.h"
#include "tools/ClipboardStore.h"

namespace demotest {
namespace {

using demo::Demo;
using Page = hub::HubState::Page;

TEST(DemoLayoutTest, ChosenByExactName) {
    struct Row {
        const char* name;
        std::optional<std::string> value;
        double width, height, inset, caption;
        size_t turkishMenus, englishMenus;
        bool full;
    };
    // Names match exactly, case included: "Compact" and the unknown "wide" get the same values as
    // no name at all, 760 by 475. Compact is the one layout with no menus in either language and
    // without the full menu bar.
    for (const Row& r : {
             Row{"unset", std::nullopt, 760, 475, 158, 15, 1, 2, true},
             Row{"compact", "compact", 480, 500, 30, 19, 0, 0, false},
             Row{"appstore", "appstore", 960, 540, 158, 17, 3, 4, true},
             Row{"capitalised", "Compact", 760, 475, 158, 15, 1, 2, true},
             Row{"other", "wide", 760, 475, 158, 15, 1, 2, true},
         }) {
        const auto l = Demo::layoutFor(r.value);
        EXPECT_EQ(l.size.width, r.width) << r.name;
        EXPECT_EQ(l.size.height, r.height) << r.name;
        EXPECT_EQ(l.batteryInset, r.inset) << r.name;
        EXPECT_EQ(l.captionSize, r.caption) << r.name;
        EXPECT_EQ(l.turkishMenus.size(), r.turkishMenus) << r.name;
        EXPECT_EQ(l.englishMenus.size(), r.englishMenus) << r.name;
        EXPECT_EQ(l.fullMenuBar, r.full) << r.name;
    }
    // The same exact match applies here: one capital letter, or no value, means not lite.
    EXPECT_TRUE(Demo::liteFor("lite"));
    EXPECT_FALSE(Demo::liteFor("Lite"));
    EXPECT_FALSE(Demo::liteFor(std::nullopt));
}

class DemoTourTest : public DemoFixture {};

TEST_F(DemoTourTest, StepsFireInTimeOrderAndEqualTimesInTheOrderAdded) {
    make(true, false);
    auto& script = session->script();
    std::vector<std::string> fired;
    // A fresh engine's list is the tour's; these come after its first steps.
    script.add(0.2, [&] { fired.push_back("b1"); });
    // Added between the two 0.2 steps but due earlier, so it has to overtake b1, while b1 and b2
    // keep their order. A sort that isn't stable could swap those two.
    script.add(0.1, [&] { fired.push_back("a"); });
    script.add(0.2, [&] { fired.push_back("b2"); });
    runAt = loop.now();
    script.run();
    // One late tick: everything overdue fires in it, in order.
    loop.advance(rt::seconds(0.3));
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "b1", "b2"}));
}

TEST_F(DemoTourTest, ShortTourReachesEveryMarkAndEnds) {
    // Read before make(), so that a write to this pasteboard while the session is being built
    // would show in the comparison at the end as well.
    const long userClipboard = pasteboard.changeCount();
    make(true);
    EXPECT_TRUE(hub::HubIsland::liteLook);
    EXPECT_FALSE(state().snapshot->isCharging) << "the menu bar starts on battery";
    EXPECT_EQ(state().snapshot->percent, 72);
    // The current is negative while the snapshot says it is not charging.
    EXPECT_EQ(state().snapshot->amperage, -1180);

    struct Mark {
        double t;
        const char* what;
        std::function<void()> check;
    };
    // Fetched once and used by the checks below through a reference, so the script has to keep
    // this same picker from its creation to the end of the tour.
    auto* picker = session->script().picker();
    // Keep the marks in rising time order: the loop below goes through them once, and the tour is
    // only ever moved forward. Pairs that lie close together, such as 28.19 and 28.21, enclose a
    // single step, so a change to the script's timing needs both moved.
    const Mark marks[] = {
        {0.45, "charging",
         [&] {
             EXPECT_TRUE(state().snapshot->isCharging);
             EXPECT_EQ(state().snapshot->minutesToFull, 52);
             EXPECT_EQ(alertID(), "battery-connected");
             EXPECT_EQ(caption(), "Plug in and watch it charge");
         }},
        {3.2, "dismissed",
         [&] {
             EXPECT_EQ(alertID(), "");
             EXPECT_EQ(caption(), "");
         }},
        {4.1, "meeting",
         [&] {
             EXPECT_EQ(alertID(), "calendar-alert");
             EXPECT_TRUE(*state().cursorVisible);
         }},
        {5.1, "hovering", [&] { EXPECT_TRUE(demoModel().isHovering.value()); }},
        {5.8, "meeting gone",
         [&] {
             EXPECT_FALSE(demoModel().isHovering.value());
             EXPECT_EQ(alertID(), "");
         }},
        {6.4, "picker",
         [&] {
             EXPECT_FALSE(hubID().empty());
             EXPECT_EQ(caption(), "Clipboard history on ⇧⌘V");
             // An ASSERT leaves this lambda only, not the test. It keeps front() from being called
             // on an empty list, and the later marks still run.
             ASSERT_EQ(picker->results().size(), 5u);
             EXPECT_EQ(picker->results().front().text, "Does Friday at 2 PM work?")
                 << "newest first";
         }},
        {7.4, "two rows down", [&] { EXPECT_EQ(*picker->selection(), 2); }},
        {8.31, "typing", [&] { EXPECT_EQ(*picker->query(), "meetin"); }},
        {8.33, "typed",
         [&] {
             // The marks at 8.31 and 8.33 enclose the last keystroke, "meetin" to "meeting". The
             // selection was moved to row 2 at 7.4 and has to be back at 0, since the list has
             // shrunk from five results to one and row 2 no longer exists.
             EXPECT_EQ(*picker->query(), "meeting");
             EXPECT_EQ(*picker->selection(), 0) << "a new query starts at the first result";
             ASSERT_EQ(picker->results().size(), 1u);
         }},
        {9.4, "copied",
         [&] {
             EXPECT_EQ(hubID(), "");
             EXPECT_FALSE(alertID().empty());
         }},
        {11.0, "volume",
         [&] {
             EXPECT_EQ(alertID(), "volume");
             // The volume goes from 0.38 to 0.42 in the first step, 0.04 up, and stands at 0.62 by
             // 11.8. The comparison allows for float rounding, which repeated small additions
             // would bring in.
             EXPECT_FLOAT_EQ(*session->script().volume()->output->volume, 0.38f);
         }},
        {11.13, "first step",
         [&] { EXPECT_FLOAT_EQ(*session->script().volume()->output->volume, 0.42f); }},
        {11.8, "louder",
         [&] { EXPECT_FLOAT_EQ(*session->script().volume()->output->volume, 0.62f); }},
        {12.2, "input source",
         [&] {
             EXPECT_EQ(alertID(), "");
             // This entry is gone again by 14.3, so the single entry found at 14.5 is a new one,
             // the timer, and not this one left over.
             EXPECT_EQ(demoModel().ongoing->size(), 1u);
         }},
        {14.3, "input source gone", [&] { EXPECT_TRUE(demoModel().ongoing->empty()); }},
        {14.5, "timer",
         [&] {
             ASSERT_EQ(demoModel().ongoing->size(), 1u);
             // The timer's id is compared with that of the list's own entry instead of a fixed
             // text. The size is asserted first because front() needs an entry.
             EXPECT_EQ(demoModel().primary()->id, demoModel().ongoing->front().id);
             EXPECT_EQ(caption(), "A timer that stays in sight");
         }},
        {17.0, "menu",
         [&] {
             EXPECT_TRUE(*state().menuOpen);
             // A ring is taken away soon after its click, so this mark has to stay close behind
             // the click that opens the menu.
             EXPECT_TRUE(state().ripple->has_value());
         }},
        {20.4, "menu closed", [&] { EXPECT_FALSE(*state().menuOpen); }},
        {21.5, "hub",
         [&] {
             EXPECT_EQ(hubID(), "hub");
             EXPECT_EQ(caption(), "Everything else, one click away");
         }},
        {25.4, "hub closed", [&] { EXPECT_EQ(hubID(), ""); }},
        {25.8, "timer ended",
         [&] {
             EXPECT_FALSE(*state().cursorVisible);
             EXPECT_TRUE(demoModel().ongoing->empty());
             // Everything has left the screen by now, but the script still holds a last step: the
             // end comes between 28.19 and 28.21.
             EXPECT_EQ(terminations, 0);
         }},
        {28.19, "not yet", [&] { EXPECT_EQ(terminations, 0); }},
        {28.21, "ended", [&] { EXPECT_EQ(terminations, 1); }},
    };
    // The trace adds the mark's name to a failure in its check, which would otherwise give only
    // the line inside the lambda.
    for (const auto& m : marks) {
        at(m.t);
        SCOPED_TRACE(m.what);
        m.check();
    }
    EXPECT_EQ(session->script().pendingCount(), 0u);
    EXPECT_FALSE(session->script().running());
    // The tour's clipboard is its own.
    EXPECT_EQ(pasteboard.changeCount(), userClipboard);
    // rfind with position 0 can match only at the very start, so a result of 0 means the folder
    // name begins with this prefix.
    EXPECT_EQ(
        session->script().clipboardFolder().filename().string().rfind("velka-demo-clipboard-", 0),
        0u);
}

TEST_F(DemoTourTest, ShortTourInTurkishTypesWholeCharacters) {
    language->useTurkish();
    make(true);
    at(8.38);
    // The last letter, "ı", takes two bytes in UTF-8. Typing byte by byte would show half a
    // character between these two marks; by whole characters the text goes straight from seven
    // letters to eight.
    EXPECT_EQ(*session->script().picker()->query(), "toplant");
    at(8.40);
    EXPECT_EQ(*session->script().picker()->query(), "toplantı");
    at(16.95);
    EXPECT_EQ(caption(), "Ayrıntılı pil menüsü");
}

TEST_F(DemoTourTest, LiteBatteryKeepsCapacityShare) {
    devices::BatterySnapshot read;
    read.fullChargeCapacity = 5000;
    read.remainingCapacity = 10;
    read.minutesToFull = 9;
    read.temperature = 31;
    // 3600 is 72 percent of the 5000 full capacity, the percentage the short tour shows, so the 10
    // that was read is replaced.
    EXPECT_EQ(demo::Script::liteSnapshot(read, true).remainingCapacity, 3600);
    EXPECT_EQ(demo::Script::liteSnapshot(read, false).minutesToFull, 9)
        << "kept as read on battery";
    // The temperature is dropped, although 31 was read.
    EXPECT_FALSE(demo::Script::liteSnapshot(read, false).temperature.has_value());
    read.fullChargeCapacity = std::nullopt;
    // Without a full capacity there is nothing to take a share of, so the remaining capacity stays
    // as read.
    EXPECT_EQ(demo::Script::liteSnapshot(read, true).remainingCapacity, 10);
}

TEST_F(DemoTourTest, FullTourReachesEveryMarkAndEnds) {
    make(false);
    auto& glow = session->glow();
    auto& script = session->script();
    struct Mark {
        double t;
        const char* what;
        std::function<void()> check;
    };
    const Mark marks[] = {
        {0.7, "music",
         [&] {
             EXPECT_EQ(demoModel().primary()->id, "now-playing");
             EXPECT_TRUE(*glow.music);
             EXPECT_EQ(caption(), "Music, glowing to the beat in the artwork’s colour");
         }},
        {3.3, "player open: no glow",
         [&] {
             EXPECT_EQ(demoModel().presentation(), island::IslandModel::Presentation::expanded);
             // The marks together give the rule for the music glow: it is on while the music is in
             // front and compact, and off while the player is expanded, an alert is up, the timer
             // is in front or everything has ended.
             EXPECT_FALSE(*glow.music);
         }},
        {5.9, "glow back", [&] { EXPECT_TRUE(*glow.music); }},
        {6.7, "message",
         [&] {
             EXPECT_FALSE(alertID().empty());
             EXPECT_FALSE(*glow.music) << "an alert is in front";
         }},
        {10.39, "typing", [&] { EXPECT_EQ(*script.reply()->text, "Sounds good, see you there"); }},
        {10.45, "typed", [&] { EXPECT_EQ(*script.reply()->text, "Sounds good, see you there!"); }},
        {11.3, "sending",
         [&] { EXPECT_EQ(*script.reply()->state, notifications::ReplyModel::State::sending); }},
        {11.6, "sent",
         [&] { EXPECT_EQ(*script.reply()->state, notifications::ReplyModel::State::sent); }},
        {13.1, "meeting", [&] { EXPECT_EQ(alertID(), "calendar-alert"); }},
        {16.1, "airpods", [&] { EXPECT_EQ(alertID().rfind("bluetooth-a", 0), 0u); }},
        {19.5, "agent",
         [&] {
             EXPECT_EQ(alertID(), "");
             // The agent joins the list as a second entry but does not take the front from the
             // music, unlike the timer at 25.9.
             EXPECT_EQ(demoModel().primary()->id, "now-playing");
             EXPECT_EQ(demoModel().ongoing->size(), 2u);
         }},
        {21.7, "approval",
         [&] {
             ASSERT_TRUE(demoModel().request->has_value());
             // The attention glow goes with the request: both are set here, and both have to be
             // gone once it is answered at 23.4.
             EXPECT_TRUE(glow.attention->has_value());
             EXPECT_EQ(script.agents()->sessions->front().state,
                       agents::AgentMonitor::State::approval);
         }},
        {23.4, "answered",
         [&] {
             EXPECT_FALSE(demoModel().request->has_value());
             EXPECT_FALSE(glow.attention->has_value());
             EXPECT_EQ(script.agents()->sessions->front().reaction,
                       agents::AgentMonitor::Reaction::answered);
         }},
        {25.5, "agent gone", [&] { EXPECT_EQ(demoModel().ongoing->size(), 1u); }},
        {25.9, "timer in front",
         [&] {
             EXPECT_EQ(demoModel().ongoing->size(), 2u);
             EXPECT_NE(demoModel().primary()->id, "now-playing");
             EXPECT_FALSE(*glow.music);
         }},
        {28.4, "menu", [&] { EXPECT_TRUE(*state().menuOpen); }},
        {31.8, "menu closed", [&] { EXPECT_FALSE(*state().menuOpen); }},
        {32.9, "hub",
         [&] {
             EXPECT_EQ(hubID(), "hub");
             EXPECT_EQ(*script.hubState()->page, Page::home);
         }},
        {36.5, "quick", [&] { EXPECT_EQ(*script.hubState()->page, Page::quick); }},
        {39.3, "song", [&] { EXPECT_EQ(*script.hubState()->page, Page::song); }},
        {43.2, "mirror", [&] { EXPECT_EQ(*script.hubState()->page, Page::mirror); }},
        {45.6, "prompter",
         [&] {
             EXPECT_EQ(*script.hubState()->page, Page::prompter);
             EXPECT_TRUE(*state().bubble);
         }},
        {47.8, "prompter running",
         [&] {
             EXPECT_EQ(*script.hubState()->page, Page::home);
             EXPECT_EQ(hubID(), "hub");
             // The hub is back on its home page, yet the mirror is still in use. It becomes idle
             // only by 52.4, when the hub and the bubble are both closed.
             EXPECT_NE(*script.mirror()->state, creator::MirrorCamera::State::idle);
         }},
        {52.4, "closed",
         [&] {
             EXPECT_EQ(hubID(), "");
             EXPECT_FALSE(*state().bubble);
             EXPECT_EQ(*script.mirror()->state, creator::MirrorCamera::State::idle);
         }},
        {52.8, "all ended",
         [&] {
             EXPECT_FALSE(*state().cursorVisible);
             EXPECT_TRUE(demoModel().ongoing->empty());
             EXPECT_EQ(alertID(), "");
             EXPECT_FALSE(*glow.music);
         }},
        {54.99, "not yet", [&] { EXPECT_EQ(terminations, 0); }},
        {55.01, "ended", [&] { EXPECT_EQ(terminations, 1); }},
    };
    for (const auto& m : marks) {
        at(m.t);
        SCOPED_TRACE(m.what);
        m.check();
    }
    EXPECT_EQ(script.pendingCount(), 0u);
    // This flag is static, so it outlives a session: the value the short tour sets has to be
    // cleared before this test runs in the same process.
    EXPECT_FALSE(hub::HubIsland::liteLook) << "the full tour never sets the reduced hub";
}

TEST_F(DemoTourTest, FullTourInTurkishTypesTheReplyByWholeCharacters) {
    language->useTurkish();
    make(false);
    at(10.04);
    // The two marks enclose the last character. The "ı" before the end is two bytes long, so this
    // text also fails if the reply is cut by bytes.
    EXPECT_EQ(*session->script().reply()->text, "Olur, 8'de oradayım");
    at(10.06);
    EXPECT_EQ(*session->script().reply()->text, "Olur, 8'de oradayım!");
    EXPECT_EQ(*session->script().prompter()->fontSize, 17);
}

TEST_F(DemoTourTest, ClickPressesRipplesAndReleases) {
    make(true, false);
    auto& s = state();
    s.cursor = ui::Point{100, 50};
    s.click();
    EXPECT_TRUE(*s.pressed);
    ASSERT_TRUE(s.ripple->has_value());
    EXPECT_EQ((*s.ripple)->point.x, 100);
    loop.advance(rt::seconds(0.1));
    // A second click before the first release: both releases run.
    s.cursor = ui::Point{120, 60};
    s.click();
    loop.advance(rt::seconds(0.05));
    // This is 0.15 seconds after the first click and 0.05 after the second. A new click does not
    // cancel the earlier release, so the pointer shows as released while the second press is still
    // due to last.
    EXPECT_FALSE(*s.pressed) << "the first release clears it early";
    loop.advance(rt::seconds(0.1));
    EXPECT_FALSE(*s.pressed);
    // There is one slot for a ring, and the second click has replaced what was in it. Work left
    // over from the first click must not remove the newer ring.
    EXPECT_EQ((*s.ripple)->point.x, 120) << "the newer ring stays";
    loop.advance(rt::seconds(0.4));
    // 0.55 seconds have passed since the second click.
    EXPECT_FALSE(s.ripple->has_value()) << "faded rings are taken away";
    EXPECT_DOUBLE_EQ(demo::Ripple::scale(0), 0.3);
    EXPECT_DOUBLE_EQ(demo::Ripple::scale(0.45), 1.0);
    EXPECT_DOUBLE_EQ(demo::Ripple::opacity(0), 0.8);
    EXPECT_DOUBLE_EQ(demo::Ripple::opacity(1), 0.0);
}

// The wait for the recorder's marker file.
TEST_F(DemoTourTest, WaitsForARegularMarkerFileAtMostTwentySeconds) {
    const auto dir = home.path() / "markers";
    std::filesystem::create_directories(dir);
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // The pipe and the folder exist from the beginning but have to count as absent, so their rows
    // expect the full wait, just like a file that never appears.
    std::filesystem::create_directory(dir / "folder");
    struct Row {
        const char* name;
        std::optional<std::filesystem::path> marker;
        double createAt;  // < 0: never created
        // The start has to fall between the two times: not yet at notBefore, done by startsBy. A
        // marker created at 3 seconds gives 3.5 to 3.53, half a second after it appears plus a
        // little for noticing it; without any marker the same half second runs from the beginning.
        double startsBy;
        double notBefore;
    };
    for (const Row& r : {
             Row{"no marker", std::nullopt, -1, 0.53, 0.5},
             Row{"already there", dir / "there", 0, 0.53, 0.5},
             Row{"created later", dir / "later", 3, 3.53, 3.5},
             Row{"never created", dir / "never", -1, 20.53, 20.0},
             Row{"a pipe", dir / "fifo", -1, 20.53, 20.0},
             Row{"a folder", dir / "folder", -1, 20.53, 20.0},
         }) {
        SCOPED_TRACE(r.name);
        // Opening the stream creates the file and the temporary closes it at once. It stays empty,
        // so its existence alone has to be enough.
        if (r.createAt == 0) std::ofstream(*r.marker) << "";
        make(true, false);
        const auto begin = loop.now();
        session->startWaiting(r.marker);
        if (r.createAt > 0) {
            loop.advance(rt::seconds(r.createAt));
            std::ofstream(*r.marker) << "";
        }
        // Advances by what is left, not by the whole time: in the "created later" row 3 seconds
        // have already passed, so 0.5 remain of 3.5.
        loop.advance(begin + rt::seconds(r.notBefore) - loop.now());
        EXPECT_FALSE(session->started());
        loop.advance(begin + rt::seconds(r.startsBy) - loop.now());
        EXPECT_TRUE(session->started());
        // The next row builds its own session on the same loop. The marker files are not removed
        // between rows, which is why each row has a name of its own.
        session.reset();
    }
}

}  // namespace
}  // namespace demotest
