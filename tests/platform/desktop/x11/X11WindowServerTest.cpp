// The window manager's windows as the window server and the workspace see
// them, under openbox on a private display: a real fullscreen request, real
// activations, real processes owning the windows.
#include "platform/desktop/x11/X11WindowServer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/desktop/apps/DesktopApplications.h"
#include "platform/desktop/apps/DesktopWorkspace.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11Resources.h"
#include "platform/desktop/x11/X11Screens.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"
#include "support/screen/X11Client.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Any client writes its own WM_CLASS, however it likes.
TEST(X11WindowClass, TwoNamesEachEndedByAZero) {
    using namespace std::string_literals;
    // The text is a std::string because it holds zero bytes, at which a plain C string would end.
    struct Row {
        std::string text;
        WindowClassNames names;
    };
    // The final zero may be missing, a lone name leaves the class empty, and a third name is
    // dropped. Bytes that are not UTF-8 become U+FFFD, written here as ef bf bd: both the stray ff
    // and the c3 that lacks its second byte.
    const Row rows[] = {
        {"player\0Player\0"s, {"player", "Player"}},
        {"player\0Player"s, {"player", "Player"}},
        {"only"s, {"only", ""}},
        {"\0Class\0"s, {"", "Class"}},
        {"a\0b\0c\0"s, {"a", "b"}},
        {""s, {"", ""}},
        {"\xff\0ok\xc3\0"s, {"\xef\xbf\xbd", "ok\xef\xbf\xbd"}},
    };
    for (const auto& row : rows) EXPECT_EQ(windowClassNames(row.text), row.names) << testing::PrintToString(row.text);
}

// Sets up a private server, openbox on it, a client that plays the other programs, and last the
// connection with the objects under test. The client's requests pass through the server and the
// manager, so their effects show only after the loop has run.
class X11WindowServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "no openbox";
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
        openbox = std::make_unique<testsupport::TestOpenbox>(server.display(), home.path());
        ASSERT_TRUE(openbox->runs()) << "openbox did not start";
        client = std::make_unique<testsupport::X11Client>(server.display());
        // Tests the client itself, not the pointer, which make_unique never leaves null.
        ASSERT_TRUE(*client);
        x = X11Connection::open(loop, server.display().c_str());
        ASSERT_TRUE(x);
        screens = std::make_unique<X11Screens>(*x, [](std::string_view) { return std::nullopt; });
        // The process's own id lets the window server tell this program's windows from those of
        // others.
        windows = std::make_unique<X11WindowServer>(*x, screens.get(), int(::getpid()));
        // Counts only changes of spaces. The front window is read inside the callback, so the
        // record holds what a listener would find if it asked at that very moment.
        changes = windows->changes().sink([this](const X11WindowServer::Change& c) {
            if (!c.spaces) return;
            ++spaceChanges;
            const auto list = windows->onScreenWindows();
            frontAtSpaceChange = list && !list->empty() ? list->front().bounds : std::nullopt;
        });
        // Both must be there: the screens come from the server's answers, and managed turns true
        // only once the manager has been noticed.
        ASSERT_TRUE(loop.runUntil([&] { return !screens->screens().empty() && windows->managed(); }));
    }

    // Two monitors side by side, LEFT (primary) and RIGHT, 640 wide each; the
    // output's own monitor gives way to them.
    void splitInTwo(testsupport::X11Client& monitors) {
        // A failed assertion leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        const auto outputs = monitors.outputs();
        ASSERT_FALSE(outputs.empty());
        // Naming the output is what replaces its own monitor. Without it there would be three
        // screens and the wait for two would not end well.
        monitors.setMonitor("LEFT", 0, 0, 640, 800, true, outputs.front());
        monitors.setMonitor("RIGHT", 640, 0, 640, 800, false);
        ASSERT_TRUE(loop.runUntil([&] { return screens->screens().size() == 2; }));
    }

    // Gives 0 for an ordinary space and 4 for a fullscreen one, and nullopt when there is no
    // answer or no such screen.
    std::optional<int64_t> spaceType(size_t screen = 0) const {
        const auto spaces = windows->managedDisplaySpaces();
        if (!spaces || spaces->size() <= screen) return std::nullopt;
        return (*spaces)[screen].currentSpaceType;
    }
    // Returns a copy, or nullopt once the window is gone, so a test may dereference the result
    // only after a wait has shown the window listed.
    std::optional<X11WindowServer::Client> listed(uint32_t window) const {
        for (const auto& c : windows->clients())
            if (c.window == window) return c;
        return std::nullopt;
    }

    // Destruction runs from the bottom up: the subscription first, then the window server, the
    // screens it points to and the connection under both. The programs on the display go before
    // the server, and the loop and the home folder outlive them all.
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    testsupport::PrivateXServer server{1280, 800};
    std::unique_ptr<testsupport::TestOpenbox> openbox;
    std::unique_ptr<testsupport::X11Client> client;
    std::unique_ptr<X11Connection> x;
    std::unique_ptr<X11Screens> screens;
    std::unique_ptr<X11WindowServer> windows;
    rt::Subscription changes;
    int spaceChanges = 0;
    // The front window's bounds as the last change of spaces found them.
    std::optional<rt::Rect> frontAtSpaceChange;
};

// Follows one window into fullscreen, out of it, and in again until it is destroyed. The state and
// the geometry arrive separately, so each has its own wait.
TEST_F(X11WindowServerTest, AFullscreenWindowMakesItsScreensSpaceFullscreenUntilItLeaves) {
    // A real process for the window to belong to, with an id other than the test's own, since this
    // process's windows do not count as fullscreen.
    testsupport::ChildProgram owner({"sleep", "60"});
    const auto window = client->window(100, 100, 400, 300, owner.pid());
    // The owner, the size and the class need not arrive together, so the wait asks for all of them
    // before anything is checked.
    ASSERT_TRUE(loop.runUntil([&] {
        auto c = listed(window);
        return c && c->pid == owner.pid() && c->pixels && c->className == "VelkaTest";
    }));
    EXPECT_EQ(spaceType(), 0);
    ASSERT_TRUE(windows->managedDisplaySpaces());
    EXPECT_EQ(windows->managedDisplaySpaces()->front().displayIdentifier, screens->screens().front().uuid);

    client->fullscreen(window, true);
    ASSERT_TRUE(loop.runUntil([&] { return spaceType() == 4; }));
    // At least one, not exactly one, as the geometry that follows the state may announce a further
    // change.
    EXPECT_GE(spaceChanges, 1);
    EXPECT_TRUE(listed(window)->fullscreen);
    // The window now covers the screen, as the window list shows it.
    ASSERT_TRUE(loop.runUntil([&] {
        const auto list = windows->onScreenWindows();
        return list && !list->empty() && list->front().number == int64_t(window) &&
               list->front().bounds == (rt::Rect{0, 0, 1280, 800});
    }));
    EXPECT_EQ(windows->onScreenWindows()->front().ownerPID, owner.pid());
    EXPECT_EQ(windows->onScreenWindows()->front().layer, 0);

    // Taken while the window is fullscreen, so only changes after this point satisfy the check
    // below.
    const int before = spaceChanges;
    client->fullscreen(window, false);
    ASSERT_TRUE(loop.runUntil([&] { return spaceType() == 0; }));
    EXPECT_GT(spaceChanges, before);
    // The manager moves and resizes the window after its state changed (in
    // one step or two, as its load has it): the spaces change once more when
    // it leaves the screen's rectangle, so whoever asks then finds it no
    // longer covering the screen.
    EXPECT_TRUE(loop.runUntil([&] {
        return frontAtSpaceChange && *frontAtSpaceChange != (rt::Rect{0, 0, 1280, 800});
    })) << (frontAtSpaceChange ? frontAtSpaceChange->width : -1);
    // Compares the size alone: the window must get its 400 by 300 back, while its position is left
    // open.
    EXPECT_TRUE(loop.runUntil([&] {
        const auto list = windows->onScreenWindows();
        return list && !list->empty() && list->front().bounds && list->front().bounds->width == 400 &&
               list->front().bounds->height == 300;
    }));

    // A fullscreen window that vanishes without leaving fullscreen first must free its screen as
    // well.
    client->fullscreen(window, true);
    ASSERT_TRUE(loop.runUntil([&] { return spaceType() == 4; }));
    client->destroy(window);
    ASSERT_TRUE(loop.runUntil([&] { return !listed(window) && spaceType() == 0; }));
}

// One foreign window starts on RIGHT, at x 700, and one of this process on LEFT, at x 50. Both go
// fullscreen, and only RIGHT may change its space.
TEST_F(X11WindowServerTest, OnlyTheScreenUnderTheFullscreenWindowAndNeverThisProcesssOwn) {
    testsupport::X11Client monitors(server.display());
    ASSERT_NO_FATAL_FAILURE(splitInTwo(monitors));

    testsupport::ChildProgram owner({"sleep", "60"});
    const auto other = client->window(700, 100, 300, 200, owner.pid());
    const auto own = client->window(50, 100, 300, 200, int(::getpid()));
    ASSERT_TRUE(loop.runUntil([&] { return listed(other) && listed(own) && listed(own)->pixels; }));

    client->fullscreen(own, true);
    ASSERT_TRUE(loop.runUntil([&] { return listed(own)->fullscreen; }));
    // The check that follows expects nothing to happen, so the events still pending are handled
    // first. Otherwise it could pass merely by looking too early.
    loop.runPending();
    EXPECT_EQ(spaceType(0), 0) << "this process's own window does not hide the island";

    client->fullscreen(other, true);
    // Waits for the width of one monitor, 640, because the fullscreen state can be seen before the
    // window has been resized.
    ASSERT_TRUE(loop.runUntil([&] { return listed(other)->fullscreen && listed(other)->pixels &&
                                           listed(other)->pixels->width == 640; }));
    loop.runPending();
    const auto spaces = windows->managedDisplaySpaces();
    ASSERT_TRUE(spaces);
    // Screens are told apart by their identifier, so the test does not depend on the order of the
    // list.
    for (size_t i = 0; i < spaces->size(); ++i) {
        const bool right = (*spaces)[i].displayIdentifier == X11Screens::monitorUUID("RIGHT");
        EXPECT_EQ((*spaces)[i].currentSpaceType, right ? 4 : 0) << i;
    }
}

// On a Wayland desktop the compositor reports its own fullscreen windows,
// which the X server never lists.
TEST_F(X11WindowServerTest, TheCompositorsFullscreenAreasMakeTheirScreensSpacesFullscreen) {
    testsupport::X11Client monitors(server.display());
    ASSERT_NO_FATAL_FAILURE(splitInTwo(monitors));
    // True only if there are exactly two spaces, RIGHT's being fullscreen and the other not. A
    // missing answer counts as false.
    auto fullscreenOnlyOnTheRight = [&] {
        const auto spaces = windows->managedDisplaySpaces();
        if (!spaces || spaces->size() != 2) return false;
        for (const auto& space : *spaces) {
            const bool right = space.displayIdentifier == X11Screens::monitorUUID("RIGHT");
            if (space.currentSpaceType != (right ? 4 : 0)) return false;
        }
        return true;
    };
    // Splitting the screen may itself have changed the spaces, so the counts below are relative to
    // this one.
    const int before = spaceChanges;
    // Its centre decides: an area round the right screen, larger than it.
    windows->setNativeFullscreen({PixelRect{600, -10, 700, 820}});
    EXPECT_EQ(spaceChanges, before + 1) << "the spaces change at once";
    // The area's centre is x 600 + 350 = 950 and y -10 + 410 = 400, inside RIGHT, although the
    // area begins 40 pixels into LEFT.
    EXPECT_TRUE(fullscreenOnlyOnTheRight());

    windows->setNativeFullscreen({PixelRect{600, -10, 700, 820}});
    EXPECT_EQ(spaceChanges, before + 1) << "the same areas change nothing";
    // An empty list takes back the earlier areas, and that counts as one more change.
    windows->setNativeFullscreen({});
    EXPECT_EQ(spaceChanges, before + 2);
    EXPECT_EQ(spaceType(0), 0);
    EXPECT_EQ(spaceType(1), 0);
}

// Goes from windows to applications: each window's owner is matched to a desktop entry, and the
// workspace reports running, front and activated applications from that.
TEST_F(X11WindowServerTest, TheWorkspaceNamesTheOwnersAfterTheirEntriesAndFollowsTheFront) {
    // One application known by its window's class, one by its program.
    const fs::path apps = home.path() / ".local/share/applications";
    ASSERT_TRUE(rt::createDirectories(apps));
    ASSERT_TRUE(rt::writeFileAtomic(apps / "org.example.Viewer.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %U\n"
                                    "StartupWMClass=VelkaTest\n"));
    ASSERT_TRUE(rt::writeFileAtomic(apps / "sleeper.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=sleep 60\n"));
    // Starts from the environment's options and then replaces the data folders, so the entries
    // installed on the machine cannot match.
    auto options = DesktopApplications::fromEnvironment();
    options.dataFolders = {home.path() / ".local/share"};
    DesktopApplications applications(loop, options);
    bool loaded = false;
    // Loading reports back through the loop, and the entries must be there before any window is
    // matched to them.
    applications.load([&] { loaded = true; });
    ASSERT_TRUE(loop.runUntil([&] { return loaded; }));

    DesktopWorkspace workspace(loop, home.path() / "Trash", "/bin/true");
    // The workspace gets plain pointers, so both objects must outlive it. The applications are
    // declared earlier and the windows belong to the fixture, so they do.
    workspace.setDesktop(windows.get(), &applications);
    std::vector<RunningApplication> activations;
    int spaces = 0;
    auto a = workspace.didActivateApplication().sink([&](const RunningApplication& app) { activations.push_back(app); });
    auto s = workspace.activeSpaceDidChange().sink([&](const rt::Unit&) { ++spaces; });

    // Both processes run sleep, the program of the second entry. The viewer is still recognised as
    // Viewer, so the window's class goes before the executable.
    testsupport::ChildProgram viewer({"sleep", "61"});
    testsupport::ChildProgram sleeper({"sleep", "62"});
    const auto viewerWindow = client->window(10, 10, 200, 200, viewer.pid());
    const auto sleeperWindow = client->window(300, 10, 200, 200, sleeper.pid(), "", "");
    ASSERT_TRUE(loop.runUntil([&] { return workspace.runningApplications().size() == 2; }));
    const auto running = workspace.runningApplications();
    EXPECT_EQ(running[0].pid, viewer.pid()) << "in the order of their first windows";
    EXPECT_EQ(running[0].bundleIdentifier, "org.example.Viewer");
    EXPECT_EQ(running[0].localizedName, "Viewer");
    EXPECT_EQ(running[0].bundlePath, apps / "org.example.Viewer.desktop");
    EXPECT_EQ(running[1].bundleIdentifier, "sleeper") << "known by its executable";
    // The same list narrowed to one identifier, which for a desktop entry is its file name without
    // the extension.
    EXPECT_EQ(workspace.runningApplications("sleeper").size(), 1u);
    EXPECT_EQ(workspace.urlForApplication("sleeper"), apps / "sleeper.desktop");

    // The user brings one to the front: the workspace follows the manager.
    client->activate(viewerWindow);
    ASSERT_TRUE(loop.runUntil([&] {
        return workspace.frontmostApplication() && workspace.frontmostApplication()->pid == viewer.pid();
    }));
    // Guards the calls of back below, which are undefined on an empty vector.
    ASSERT_FALSE(activations.empty());
    EXPECT_EQ(activations.back().bundleIdentifier, "org.example.Viewer");
    // ... and the application asks for another.
    EXPECT_TRUE(workspace.activate(sleeper.pid()));
    // Asking for an activation only starts it: the manager has to act and the loop has to hear of
    // it before the front changes.
    ASSERT_TRUE(loop.runUntil([&] { return activations.back().pid == sleeper.pid(); }));
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "sleeper");
    // An id that owns none of the windows is refused, and the caller learns it from the result.
    EXPECT_FALSE(workspace.activate(999999));

    // Shows that a change of spaces in the window server reaches the workspace's own listeners.
    client->fullscreen(sleeperWindow, true);
    ASSERT_TRUE(loop.runUntil([&] { return spaces > 0; }));

    // The application counts as running through its windows: it leaves the list although its
    // process is still asleep.
    client->destroy(viewerWindow);
    ASSERT_TRUE(loop.runUntil([&] { return workspace.runningApplications().size() == 1; }));
}

// An X server with no window manager.
class X11WindowServerAlone : public testing::Test {
protected:
    // There is no wait for managed here, as it would never come true. The loop runs its pending
    // work instead, so the tests look after the server's answers have been handled.
    void SetUp() override {
        if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
        x = X11Connection::open(loop, server.display().c_str());
        ASSERT_TRUE(x);
        screens = std::make_unique<X11Screens>(*x, [](std::string_view) { return std::nullopt; });
        windowServer = std::make_unique<X11WindowServer>(*x, screens.get(), int(::getpid()));
        ASSERT_TRUE(loop.runUntil([&] { return !screens->screens().empty(); }));
        loop.runPending();
    }
    // The server comes first and so is destroyed last, after the connection that talks to it and
    // the loop that serves it.
    testsupport::PrivateXServer server{640, 480};
    rt::VirtualLoop loop;
    std::unique_ptr<X11Connection> x;
    std::unique_ptr<X11Screens> screens;
    std::unique_ptr<X11WindowServer> windowServer;
};

// Without a manager the answers are nullopt, meaning not known, and not an empty list, which would
// claim that there are no windows.
TEST_F(X11WindowServerAlone, WithoutAWindowManagerNothingRunsAndNothingIsFullscreen) {
    X11WindowServer& windows = *windowServer;
    EXPECT_FALSE(windows.managed());
    EXPECT_EQ(windows.managedDisplaySpaces(), std::nullopt);
    EXPECT_EQ(windows.onScreenWindows(), std::nullopt);
    EXPECT_EQ(windows.sessionScreenIsLocked(), std::nullopt);
    EXPECT_FALSE(windows.lockScreenSpaceFunctions().opened);
    DesktopWorkspace workspace(loop, "/nonexistent/Trash", "/bin/true");
    // The workspace must also cope with having no applications to look entries up in.
    workspace.setDesktop(&windows, nullptr);
    EXPECT_TRUE(workspace.runningApplications().empty());
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}

// A Wayland compositor whose X server has no window manager's list (sway's,
// until an X window maps) still tells of its own fullscreen windows.
TEST_F(X11WindowServerAlone, TheCompositorsFullscreenWindowCountsWithoutAWindowManager) {
    X11WindowServer& windows = *windowServer;
    // The case rests on there being no manager, so that the answer below can come only from the
    // compositor's area.
    ASSERT_FALSE(windows.managed());

    windows.setNativeFullscreen({PixelRect{0, 0, 640, 480}});
    // The same call gave nullopt without a manager in the test above. A reported area is enough to
    // make it answer, with one space for the one screen.
    const auto spaces = windows.managedDisplaySpaces();
    ASSERT_TRUE(spaces);
    ASSERT_EQ(spaces->size(), 1u);
    EXPECT_EQ(spaces->front().currentSpaceType, 4);
    windows.setNativeFullscreen({});
    const auto after = windows.managedDisplaySpaces();
    // With the area gone either answer is accepted, none at all or an ordinary space. The first
    // half also keeps front from being called on a missing list.
    EXPECT_TRUE(!after || after->front().currentSpaceType == 0);
}

}  // namespace
}  // namespace platform
