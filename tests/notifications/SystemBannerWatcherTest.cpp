/*
 * Checks how banners of the system's notification centre are found, read, published and, on
 * request, moved off the screen. The simulated centre shows windows in an accessibility tree; the
 * watcher attaches to its process, scans the windows for a while after activity and publishes each
 * new banner through appeared, which the fixture collects in seen. Hiding only moves a window, so
 * hidden banners are still published. The last test covers the search for an application's bundle
 * by its name.
 */
#include "notifications/SystemBannerWatcher.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace notifications {
namespace {

using namespace std::chrono_literals;
using platform::AXElement;
using Spec = platform::SimAccessibility::Spec;
using Center = platform::SimNotificationCenter;

struct SystemBannerWatcherTest : testing::Test {
    rt::VirtualLoop loop;
    platform::SimAccessibility ax{loop};
    platform::SimWorkspace workspace;
    Center center{ax, workspace};
    std::vector<std::string> logged;
    std::map<std::string, std::string> installed;
    SystemBannerWatcher watcher{loop,
                                ax,
                                workspace,
                                "/nonexistent",
                                [this](const std::string& line) { logged.push_back(line); },
                                [this](const std::string& name) -> std::optional<std::string> {
                                    // Takes the place of the search on disk, so that a test
                                    // decides through installed which applications exist besides
                                    // the running ones.
                                    auto it = installed.find(name);
                                    if (it == installed.end()) return std::nullopt;
                                    return it->second;
                                }};
    std::vector<SystemBannerWatcher::Banner> seen;
    // Declared after seen, so it ends before the vector that its callback writes to is destroyed.
    rt::Subscription subscription =
        watcher.appeared.publisher().sink([this](const auto& b) { seen.push_back(b); });

    void SetUp() override {
        ax.setTrusted(true);
        // One name is the beginning of the other, so a match by prefix alone would take Chat Pro
        // for Chat.
        workspace.launch({0, "com.example.chat", "Chat"});
        workspace.launch({0, "com.example.chatpro", "Chat Pro"});
    }
    rt::Point position(AXElement window) {
        return std::get<rt::Point>(*ax.stored(window, "AXPosition"));
    }
};

// The banner is published as soon as pending work runs, without waiting for a timed scan. Later
// scans recognise it by its key. Scanning ends twelve seconds after the last activity, so it still
// runs after 1 s and has stopped after 13.
TEST_F(SystemBannerWatcherTest, PublishesEachBannerOnceAndStopsScanningAfterTwelveSeconds) {
    watcher.start();
    auto banner = center.show({"Chat", "Ada", "See you at 5"});
    loop.runPending();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, banner.identifier);
    EXPECT_EQ(seen[0].appName, "Chat");
    EXPECT_EQ(seen[0].bundleID, "com.example.chat");
    EXPECT_EQ(seen[0].title, "Ada");
    EXPECT_EQ(seen[0].message, "See you at 5");
    EXPECT_EQ(seen[0].element, banner.element);
    EXPECT_EQ(seen[0].actions.size(), 3u);

    loop.advance(1s);  // scans keep seeing it; it is not published again
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(watcher.isScanning());
    loop.advance(12s);
    EXPECT_FALSE(watcher.isScanning());

    // Without trust nothing is attached; granting it is picked up by the
    // 3 s re-attach.
    watcher.stop();
    ax.setTrusted(false);
    watcher.start();
    // 0 means that no process is observed. The watcher stays started all the same, so the later
    // grant needs no second start().
    EXPECT_EQ(watcher.observedPID(), 0);
    ax.setTrusted(true);
    loop.advance(3s);
    EXPECT_EQ(watcher.observedPID(), center.pid());
    center.launch();
    loop.advance(3s);
    EXPECT_EQ(watcher.observedPID(), center.pid());
}

TEST_F(SystemBannerWatcherTest, HidesAllOrChosenApplicationsAndSkipsCrowdedWindows) {
    watcher.start();
    // Applications are chosen by bundle id, although a banner shows only a name, so hiding one
    // depends on the name being resolved.
    watcher.hiddenApps = {"com.example.chatpro"};
    auto plain = center.show({"Chat", "Ada", "x"});
    auto chosen = center.show({"Chat Pro", "Bo", "y"});
    auto crowded = center.show(std::vector<Center::BannerSpec>(4, {"Chat Pro", "C", "z"}));
    loop.runPending();
    EXPECT_EQ(position(plain.window), (rt::Point{1132, 38}));
    EXPECT_EQ(position(chosen.window), (rt::Point{-20000, -20000}));
    // Four banners share this window and would vanish together, so it stays in place although
    // their application is chosen. None of the four is published either, which is why seen holds
    // two.
    EXPECT_EQ(position(crowded[0].window), (rt::Point{1132, 38}));
    EXPECT_EQ(seen.size(), 2u);  // hidden banners are still published

    // Applies to what is already on screen as well: the plain banner, left alone so far, is moved
    // by a later scan.
    watcher.hides = true;
    auto any = center.show({"Chat", "Cem", "z"});
    ax.setSettable(any.window, "AXPosition", false);
    loop.runPending();
    ax.setSettable(any.window, "AXPosition", false);
    center.show({"Chat", "Dan", "w"});
    loop.advance(100ms);
    EXPECT_EQ(position(plain.window), (rt::Point{-20000, -20000}));
    // The failing move is tried again in later scans, but it is logged once, so the log does not
    // fill while the banner stays.
    EXPECT_EQ(logged,
              std::vector<std::string>{"kutu penceresi taşınamadı (-25205); kutu gizlenemiyor"});
}

// The list shares the process with the banners, so it can be left at the place where hidden
// windows are put. At -20000 it is brought back to 0; at -5000 it is left alone, since another
// cause may have put it there.
TEST_F(SystemBannerWatcherTest, PutsTheNotificationListBackOnlyWhenFarOffScreen) {
    watcher.start();
    auto listAt = [&](double x) {
        return ax.addWindow(center.pid(), {"AXWindow",
                                           {{"AXSubrole", std::string("AXSystemDialog")},
                                            {"AXPosition", rt::Point{x, 0}}},
                                           {},
                                           {"AXPosition"},
                                           {{"AXButton", {}, {"AXPress"}}}});
    };
    AXElement far = listAt(-20000);
    AXElement near = listAt(-5000);
    loop.runPending();
    EXPECT_EQ(position(far), (rt::Point{0, 0}));
    EXPECT_EQ(position(near), (rt::Point{-5000, 0}));
}

TEST_F(SystemBannerWatcherTest, ForgetsABannerAfterFiftyOthers) {
    watcher.start();
    auto showOnce = [&](Center::BannerSpec spec) {
        auto banner = center.show(spec);
        loop.runPending();
        center.dismiss(banner);
    };
    // The last field fixes the identifier, so later banners with the same one count as the same
    // banner whatever their title.
    showOnce({"Chat", "first", "x", true, "same"});
    for (int i = 0; i < 49; ++i) showOnce({"Chat", "t", "x"});
    // Fifty keys are remembered by now, "same" being the oldest. This banner is recognised and not
    // published, and seeing it again does not renew its place: the next new key pushes "same" out,
    // and the last banner is published as the 52nd.
    showOnce({"Chat", "remembered", "x", true, "same"});
    EXPECT_EQ(seen.size(), 50u);
    showOnce({"Chat", "t", "x"});
    center.show({"Chat", "again", "x", true, "same"});
    loop.runPending();
    ASSERT_EQ(seen.size(), 52u);
    EXPECT_EQ(seen.back().title, "again");
}

// Fifty-one banners on screen once started a storm of publications: every
// scan forgot one of them and published it again.
TEST_F(SystemBannerWatcherTest, EachBannerOnScreenIsPublishedOnceHoweverManyShow) {
    watcher.start();
    // One more than the limit is the smallest count that goes wrong if keys of visible banners are
    // dropped. Three seconds give time for many scans, in which the number must not grow.
    for (size_t count : {SystemBannerWatcher::handledLimit + 1, size_t{200}}) {
        SCOPED_TRACE(count);
        seen.clear();
        std::vector<Center::Banner> shown;
        for (size_t i = 0; i < count; ++i) shown.push_back(center.show({"Chat", "t", "x"}));
        loop.advance(3s);
        EXPECT_EQ(seen.size(), count);
        for (const auto& banner : shown) center.dismiss(banner);
    }
}

TEST_F(SystemBannerWatcherTest, ParsesTheDescription) {
    installed["Mail"] = "com.example.mail";
    struct Case {
        const char* name;
        std::string description;
        std::string titleChild;
        std::string app;
        std::optional<std::string> bundle;
        std::string title;
        std::string message;
    };
    // The name is matched against running applications first, the longest match winning, and then
    // against installed ones. What follows is split at the first comma into title and message. A
    // title child fixes the title and is taken off once, so "Ada, Ada, hello" leaves "Ada, hello";
    // a child that merely repeats the application's name is ignored. The invisible direction mark
    // after Mail must not spoil the match.
    const Case cases[] = {
        {"running app, subject, body", "Chat, Hi, How are you", "", "Chat", "com.example.chat",
         "Hi", "How are you"},
        {"longest name wins", "Chat Pro, Hi, body", "", "Chat Pro", "com.example.chatpro", "Hi",
         "body"},
        {"only the name", "Chat", "", "Chat", "com.example.chat", "", ""},
        {"title child", "Chat, Ada, Ada, hello", "Ada", "Chat", "com.example.chat", "Ada",
         "Ada, hello"},
        {"title child equal to the app", "Chat, Ada, hello", "Chat", "Chat", "com.example.chat",
         "Ada", "hello"},
        {"installed, not running", "Mail\u200E, Bill, due", "", "Mail", "com.example.mail", "Bill",
         "due"},
        {"unknown", "Other, T, m", "", "Other", std::nullopt, "T", "m"},
    };
    // parse() is called on elements directly, without start(), so no scan takes part.
    AXElement app = ax.addProcess(center.pid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spec spec{"AXGroup", {{"AXDescription", c.description}}};
        if (!c.titleChild.empty())
            spec.children.push_back(
                {"AXStaticText",
                 {{"AXIdentifier", std::string("title")}, {"AXValue", c.titleChild}}});
        auto banner = watcher.parse(ax.add(app, spec), "k", {"AXPress"});
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->appName, c.app);
        EXPECT_EQ(banner->bundleID, c.bundle);
        EXPECT_EQ(banner->title, c.title);
        EXPECT_EQ(banner->message, c.message);
    }
    // An empty description names no application, so there is no banner at all rather than one with
    // empty fields.
    EXPECT_FALSE(
        watcher.parse(ax.add(app, {"AXGroup", {{"AXDescription", std::string()}}}), "", {}));
}

TEST(InstalledApplicationTest, FindsBundlesByNameButNeverOutsideTheFolders) {
    testsupport::TempHome home;
    auto makeApp = [&](const std::filesystem::path& at, const std::string& id) {
        std::filesystem::create_directories(at / "Contents");
        std::ofstream(at / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier"
               "</key><string>"
            << id << "</string></dict></plist>";
    };
    auto apps = home.path() / "Applications";
    auto system = home.path() / "System";
    makeApp(system / "Mail.app", "com.example.system-mail");
    // Mail lies in both folders. The folders are searched in the order given, so this copy wins
    // over the one in System.
    makeApp(apps / "Mail.app", "com.example.mail");
    makeApp(home.path() / "Evil.app", "com.example.evil");
    const std::vector<std::filesystem::path> folders{apps, system};
    EXPECT_EQ(SystemBannerWatcher::installedApplication("Mail", folders), "com.example.mail");
    EXPECT_EQ(SystemBannerWatcher::installedApplication("Notes", folders), std::nullopt);
    // The bundle does exist one level above the folder, so simply joining the name to the path
    // would find it. A name comes from the text of a banner and must not choose the directory.
    EXPECT_EQ(SystemBannerWatcher::installedApplication("../Evil", folders), std::nullopt);
    EXPECT_EQ(SystemBannerWatcher::installedApplication("x/../../Evil", folders), std::nullopt);
    EXPECT_EQ(SystemBannerWatcher::installedApplication("", folders), std::nullopt);
}

}  // namespace
}  // namespace notifications
