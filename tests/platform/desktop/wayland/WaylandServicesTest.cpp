// The compositor's windows, clipboard and paste keystroke on a Wayland
// desktop: the states and offers as read, then each client against a real
// headless sway with native (GTK on Wayland, wl-clipboard) programs.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <wayland-client.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop/clipboard/ClipboardOffer.h"
#include "platform/desktop/clipboard/WaylandClipboard.h"
#include "platform/desktop/wayland/WaylandConnection.h"
#include "platform/desktop/clipboard/WaylandPasteKeys.h"
#include "platform/desktop/clipboard/WaylandPasteboard.h"
#include "platform/desktop/wayland/WaylandWindows.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimPasteboard.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"
#include "support/screen/OneWriteCopier.h"
#include "support/screen/X11Client.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Two outputs side by side: kRight begins at x 1920, just where kLeft ends. kLeft is also the size
// and place of the single output that sway is given further down, so the tests against sway
// compare with it as well.
constexpr PixelRect kLeft{0, 0, 1920, 1080};
constexpr PixelRect kRight{1920, 0, 1280, 720};

TEST(NativeWindowStates, TheFrontWindowOfEachOutputDecides) {
    using W = NativeWindowStates::Window;
    struct Row {
        const char* name;
        // An id may come more than once; the later entry is then an update of the same window, not
        // a second one.
        std::vector<std::pair<uint64_t, W>> windows;  // in the order the compositor told them
        std::vector<PixelRect> expected;
    };
    const W fullscreenLeft{.fullscreen = true, .outputs = {1}};
    const W plainLeft{.outputs = {1}};
    // A newer window covers an older one on the same output, and being activated brings a window
    // to the front. Without outputs the centre of the place decides: x 1000 with width 1000 has
    // its centre at 1500, left of 1920, so the window counts for kLeft although it reaches into
    // kRight. For the huge place the sum of position and half the size no longer fits 32 bits, and
    // the result must still be no output.
    const Row rows[] = {
        {"NoWindows", {}, {}},
        {"OneFullscreen", {{1, fullscreenLeft}}, {kLeft}},
        {"NewerPlainWindowInFront", {{1, fullscreenLeft}, {2, plainLeft}}, {}},
        {"ActivatedFullscreenInFront",
         {{1, fullscreenLeft}, {2, plainLeft}, {1, {.fullscreen = true, .activated = true, .outputs = {1}}}},
         {kLeft}},
        {"LaterActivationWins",
         {{1, {.fullscreen = true, .activated = true, .outputs = {1}}}, {2, {.activated = true, .outputs = {1}}}},
         {}},
        {"MinimizedFullscreenDoesNotCount", {{1, {.fullscreen = true, .minimized = true, .outputs = {1}}}}, {}},
        {"OnlyItsOwnOutput", {{1, {.fullscreen = true, .outputs = {2}}}}, {kRight}},
        {"PlaceCentrePicksTheOutput",
         {{1, {.fullscreen = true, .place = PixelRect{1920, 0, 1280, 720}}}}, {kRight}},
        {"PlaceStraddlingGoesByCentre",
         {{1, {.fullscreen = true, .place = PixelRect{1000, 0, 1000, 500}}}}, {kLeft}},
        {"EmptyPlaceIsNowhere", {{1, {.fullscreen = true, .place = PixelRect{0, 0, 0, 0}}}}, {}},
        {"HugePlaceDoesNotOverflow",
         {{1, {.fullscreen = true, .place = PixelRect{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}}}}, {}},
        {"UnknownOutputIsNowhere", {{1, {.fullscreen = true, .outputs = {9}}}}, {}},
    };
    for (const auto& row : rows) {
        // Fresh for each row, so that no window of an earlier row is left in front.
        NativeWindowStates states;
        states.setOutput(1, kLeft);
        states.setOutput(2, kRight);
        for (const auto& [id, window] : row.windows) states.setWindow(id, window);
        EXPECT_EQ(states.fullscreenAreas(), row.expected) << row.name;
    }
}

TEST(NativeWindowStates, ClosedWindowsAndGoneOutputsLeave) {
    NativeWindowStates states;
    states.setOutput(1, kLeft);
    states.setWindow(1, {.fullscreen = true, .outputs = {1}});
    states.setWindow(2, {.activated = true, .outputs = {1}});
    // Window 2 is activated and not fullscreen, so it hides the fullscreen window 1 behind it on
    // the same output.
    EXPECT_TRUE(states.fullscreenAreas().empty());
    states.removeWindow(2);
    EXPECT_EQ(states.fullscreenAreas(), std::vector{kLeft});
    // An output without an area stays known but has nothing to report, so its fullscreen window
    // adds no rectangle.
    states.setOutput(1, std::nullopt);
    EXPECT_TRUE(states.fullscreenAreas().empty());
    // The output gets its area back first, so that the empty answer below comes from the removal
    // and not from the missing area.
    states.setOutput(1, kLeft);
    states.removeOutput(1);
    EXPECT_TRUE(states.fullscreenAreas().empty());
}

TEST(ClipboardOffer, ReadsTheBestTextType) {
    struct Row {
        const char* name;
        std::vector<std::string> types;
        std::optional<std::string> text;
    };
    // The rank of a type decides, not its place in the offer: text/plain with the utf-8 charset
    // comes before text/plain, and that before UTF8_STRING, even when UTF8_STRING is offered
    // first. Names are compared with their case.
    const Row rows[] = {
        {"Utf8First", {"UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8"},
        {"PlainBeforeX", {"UTF8_STRING", "text/plain"}, "text/plain"},
        {"XNameOnly", {"TARGETS", "UTF8_STRING"}, "UTF8_STRING"},
        {"ImageOnly", {"image/png"}, std::nullopt},
        {"NoTypes", {}, std::nullopt},
        {"CaseMatters", {"TEXT/PLAIN"}, std::nullopt},
        {"OurMarkIsJustAType", {ClipboardOffer::ownType, "text/plain"}, "text/plain"},
    };
    for (const auto& row : rows) {
        ClipboardOffer offer;
        for (const auto& t : row.types) offer.addType(t);
        EXPECT_EQ(offer.textType(), row.text) << row.name;
    }
}

TEST(ClipboardOffer, KeepsAtMostItsTypesEachOfBoundedLength) {
    ClipboardOffer offer;
    // One byte over the limit: such a type is dropped whole, not cut to a shorter name that nobody
    // offered.
    offer.addType(std::string(ClipboardOffer::maxTypeLength + 1, 'a'));
    offer.addType("");
    EXPECT_TRUE(offer.types().empty());
    for (size_t i = 0; i < ClipboardOffer::maxTypes + 10; ++i) offer.addType("type/" + std::to_string(i));
    // The list is already full, so even a type that could be read is not taken, and textType finds
    // nothing below.
    offer.addType("text/plain");
    EXPECT_EQ(offer.types().size(), ClipboardOffer::maxTypes);
    EXPECT_FALSE(offer.textType());
    ClipboardOffer twice;
    twice.addType("text/plain");
    twice.addType("text/plain");
    EXPECT_EQ(twice.types().size(), 1u);
}

TEST(OfferText, CutAtTheCapOnACharacterAndMadeValid) {
    OfferText text;
    // This leaves room for exactly one byte, while the next character needs two.
    const std::string filler(OfferText::maxBytes - 1, 'x');
    EXPECT_TRUE(text.append(filler));
    // "é" would straddle the cap: it is left out whole.
    EXPECT_FALSE(text.append("\xc3\xa9tail"));
    // One byte is still free, yet nothing more is taken: once the text has been cut, later pieces
    // would no longer join on to it.
    EXPECT_FALSE(text.append("more"));
    EXPECT_EQ(text.text(), filler);

    OfferText bad;
    EXPECT_TRUE(bad.append("a\xff"));
    // The two bytes of one character arrive in separate pieces and must still come out as that
    // character. Validity is therefore judged over the joined text, while the lone FF before them
    // turns into U+FFFD.
    EXPECT_TRUE(bad.append("\xc3"));
    EXPECT_TRUE(bad.append("\xa9"));
    EXPECT_EQ(bad.text(), "a\xef\xbf\xbd\xc3\xa9");
}

// --- Against sway -----------------------------------------------------------

// A headless sway of the test's own, as an unprivileged user when the test
// runs as root (sway refuses root), ended with the test; and native
// programs started on it.
class PrivateSway {
public:
    // Makes the folder, the configuration and the process, then waits up to 20 s for both sockets
    // to appear. A timeout is not reported here, so the caller has to ask runs() before using the
    // rest.
    explicit PrivateSway(const fs::path& folder) : folder_(folder) {
        runtime_ = folder / "run";
        fs::create_directories(runtime_);
        ::chmod(runtime_.c_str(), 0700);
        std::ofstream(folder / "sway.cfg") << "output HEADLESS-1 mode 1920x1080\n"
                                              "xwayland disable\n"
                                              "seat seat0 fallback true\n"
                                              "default_border none\n";
        // The files made so far belong to root, so they are handed to the user sway will run as.
        // This has to come after the folder and the configuration are written and before sway
        // starts. The walk does not include the folder itself, which gets its own chown.
        if (::geteuid() == 0) {
            uid_ = 65534;
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                (void)::chown(entry.path().c_str(), uid_, uid_);
            (void)::chown(folder.c_str(), uid_, uid_);
        }
        pid_ = spawn({"sway", "-c", (folder / "sway.cfg").string()},
                     {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1",
                      "WLR_HEADLESS_OUTPUTS=1"},
                     folder / "sway.log");
        rt::VirtualLoop loop;
        loop.runUntil([&] { return !socket().empty() && !swaySocket().empty(); }, std::chrono::seconds(20));
    }
    ~PrivateSway() {
        // Programs end before the compositor they are connected to, the last one started first.
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) stop(*it);
        if (pid_ > 0) stop(pid_);
    }
    // A copy would stop the same processes a second time, when their ids may already belong to
    // others.
    PrivateSway(const PrivateSway&) = delete;
    PrivateSway& operator=(const PrivateSway&) = delete;

    bool runs() const { return !socket().empty(); }
    pid_t pid() const { return pid_; }
    // The names are picked by sway when it starts, so the sockets are looked up by prefix on each
    // call; until they exist the answer is empty.
    std::string socket() const { return find("wayland-"); }
    std::string swaySocket() const { return find("sway-ipc."); }

    // A program on the desktop, ended with it; its output goes to `log`.
    pid_t start(std::vector<std::string> arguments, const fs::path& log) {
        // The display is given as a full path, which the Wayland client library accepts in place
        // of a name.
        const pid_t pid = spawn(std::move(arguments), {"WAYLAND_DISPLAY=" + socket(), "GDK_BACKEND=wayland"}, log);
        children_.push_back(pid);
        return pid;
    }
    // Runs a program to its end (at most 10 s); its exit status, -1 when it
    // did not end.
    int run(std::vector<std::string> arguments, const fs::path& log) {
        // The process is reaped here, so it does not go into children_. The call blocks its
        // thread: a test whose loop must serve the program meanwhile has to call it from another
        // thread.
        const pid_t pid = spawn(std::move(arguments),
                                {"WAYLAND_DISPLAY=" + socket(), "SWAYSOCK=" + swaySocket()}, log);
        // 1000 rounds of 10 ms make the 10 s. A program ended by a signal gives -1 as well.
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            ::usleep(10000);
        }
        stop(pid);
        return -1;
    }
    int swaymsg(const std::string& command) { return run({"swaymsg", command}, folder_ / "swaymsg.log"); }

private:
    std::string find(const std::string& prefix) const {
        // With the error code a folder that cannot be read gives an empty range instead of an
        // exception.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(runtime_, ec)) {
            const std::string name = entry.path().filename().string();
            // A lock file lies next to the Wayland socket and starts with the same prefix, so both
            // its ending and the kind of file are checked.
            if (name.starts_with(prefix) && !name.ends_with(".lock") && entry.is_socket())
                return entry.path().string();
        }
        return {};
    }
    pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> extra, const fs::path& log) {
        // The environment is built from nothing rather than inherited, so that no program finds
        // the display or session of the desktop the tests run on.
        std::vector<std::string> environment{"HOME=" + folder_.string(), "XDG_RUNTIME_DIR=" + runtime_.string(),
                                             "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "NO_AT_BRIDGE=1"};
        environment.insert(environment.end(), extra.begin(), extra.end());
        // Everything the child needs is made before the fork.
        std::vector<char*> argv, envp;
        // The pointers lead into the strings of arguments and environment, so neither vector may
        // change between here and the exec.
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const uid_t uid = uid_;
        const pid_t pid = ::fork();
        // The parent returns here, also with -1 when the fork failed. The child goes on and makes
        // itself the leader of a process group with its own id; stop() signals that group, which
        // reaches what the program itself has started.
        if (pid != 0) return pid;
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Opened while the child still has its first user, and for appending, so repeated runs add
        // to the same log. The close-on-exec flag does not pass to the copies made as descriptors
        // 1 and 2.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // The order matters: once the user is changed, the process may no longer change its
        // groups. A failure ends the child, so the program never runs as root by accident. _exit
        // leaves out the exit handlers and buffers copied from the parent.
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    static void stop(pid_t pid) {
        ::kill(-pid, SIGTERM);
        // The group gets 200 rounds of 10 ms, about 2 s, to end by itself before it is killed.
        // Both ways reap the process, so no zombie is left.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
            ::usleep(10000);
        }
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    fs::path folder_;
    fs::path runtime_;
    // Zero means that the programs keep the user of the test.
    uid_t uid_ = 0;
    pid_t pid_ = 0;
    std::vector<pid_t> children_;
};

// A GTK window on Wayland with a text field, which logs what the field
// holds whenever it changes and when it takes the focus.
constexpr const char* kProbe = R"(import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title=sys.argv[1])
entry = Gtk.Entry()
entry.connect("changed", lambda e: print("text:" + e.get_text(), flush=True))
w.connect("focus-in-event", lambda *a: print("focus", flush=True) or False)
w.add(entry)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
)";

class WaylandDesktopTest : public testing::Test {
protected:
    // Brings up sway, the connection and the virtual keyboard in that order, each needing the one
    // before. A machine without sway skips the tests, while a sway that does not come up fails
    // them and shows its log.
    void SetUp() override {
        if (!testsupport::onPath("sway")) GTEST_SKIP() << "no sway";
        sway = std::make_unique<PrivateSway>(home.path());
        ASSERT_TRUE(sway->runs()) << rt::readFile(home.path() / "sway.log").value_or("");
        connection = WaylandConnection::open(loop, sway->socket().c_str());
        ASSERT_TRUE(connection);
        ASSERT_TRUE(loop.runUntil([&] { return connection->isReady(); }, std::chrono::seconds(10)));
        // The application's virtual keyboard is the seat's only keyboard: without
        // one no window takes the focus.
        keys = std::make_unique<WaylandPasteKeys>(*connection, std::make_unique<SimHotKeys>(loop));
        std::ofstream(home.path() / "probe.py") << kProbe;
    }

    // Starts the probe window and waits until it has the focus.
    void startProbe(const std::string& title) {
        // Each title has its own log, so a line written by another probe window cannot be taken
        // for this one's.
        probeLog = home.path() / (title + ".log");
        sway->start({"/usr/bin/python3", (home.path() / "probe.py").string(), title}, probeLog);
        ASSERT_TRUE(loop.runUntil([&] { return probeSaid("focus"); }, std::chrono::seconds(30)))
            << rt::readFile(probeLog).value_or("");
    }
    // Lines are compared whole: a field that holds just the first part of the awaited text does
    // not count as a match.
    bool probeSaid(const std::string& line) const {
        std::istringstream in(rt::readFile(probeLog).value_or(""));
        for (std::string l; std::getline(in, l);)
            if (l == line) return true;
        return false;
    }

    // Members are destroyed from the last to the first, and the order here relies on it: the keys
    // go before the connection they use, the connection before sway, and sway before the folder it
    // runs in.
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    std::unique_ptr<PrivateSway> sway;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WaylandPasteKeys> keys;
    fs::path probeLog;
};

// A round trip is answered while the compositor runs, never while it hangs,
// and once it runs again.
TEST_F(WaylandDesktopTest, ARoundTripIsAnsweredOnlyWhileTheCompositorRuns) {
    int answers = 0;
    connection->roundTrip([&] { ++answers; });
    ASSERT_TRUE(loop.runUntil([&] { return answers == 1; }, std::chrono::seconds(20)));
    ::kill(sway->pid(), SIGSTOP);
    // Sent while the compositor is stopped. The same request must be answered after SIGCONT, so it
    // may be late but not lost.
    connection->roundTrip([&] { ++answers; });
    EXPECT_FALSE(loop.runUntil([&] { return answers == 2; }, std::chrono::seconds(2)));
    ::kill(sway->pid(), SIGCONT);
    EXPECT_TRUE(loop.runUntil([&] { return answers == 2; }, std::chrono::seconds(20)));
    // Two under way at once are each answered once.
    connection->roundTrip([&] { ++answers; });
    connection->roundTrip([&] { ++answers; });
    EXPECT_TRUE(loop.runUntil([&] { return answers == 4; }, std::chrono::seconds(20)));
    // The condition never holds, so this simply runs the loop for 200 ms, in which a surplus
    // answer would show up in the count: 1 + 1 + 2 makes 4.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(answers, 4);
}

TEST_F(WaylandDesktopTest, ANativeFullscreenWindowCoversItsOutput) {
    WaylandWindows windows(*connection);
    int changes = 0;
    auto sub = windows.changes().sink([&](const rt::Unit&) { ++changes; });
    // Which protocol the compositor offers is known only after the loop has run for a while, so
    // the source begins as none.
    ASSERT_TRUE(loop.runUntil([&] { return windows.source() != WaylandWindows::Source::none; },
                              std::chrono::seconds(10)));
    EXPECT_EQ(windows.source(), WaylandWindows::Source::foreignToplevels);
    startProbe("fullprobe");
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(windows.fullscreenAreas().empty());

    // The exit status 0 tells that sway took the command; the new state reaches the connection
    // later, through the loop.
    ASSERT_EQ(sway->swaymsg("[title=fullprobe] fullscreen enable"), 0);
    ASSERT_TRUE(loop.runUntil([&] { return !windows.fullscreenAreas().empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(windows.fullscreenAreas(), std::vector{kLeft});
    EXPECT_GE(changes, 1);

    ASSERT_EQ(sway->swaymsg("[title=fullprobe] fullscreen disable"), 0);
    EXPECT_TRUE(loop.runUntil([&] { return windows.fullscreenAreas().empty(); }, std::chrono::seconds(10)));
}

TEST_F(WaylandDesktopTest, ANativeCopyArrivesWhileANativeWindowHasTheFocus) {
    WaylandClipboard clipboard(*connection);
    SimPasteboard toolkit;
    WaylandPasteboard pasteboard(toolkit, clipboard);
    // A copy made before the clipboard is ready could be missed or counted as the starting state,
    // so the wait comes before the count is taken.
    ASSERT_TRUE(loop.runUntil([&] { return clipboard.available(); }, std::chrono::seconds(10)));
    startProbe("copyprobe");
    const long before = pasteboard.changeCount();

    // wl-copy returns at once and leaves a process in the background that serves the text, so
    // run() ends while the copy can still be read.
    ASSERT_EQ(sway->run({"wl-copy", "-t", "text/plain", "copied in a native program"}, home.path() / "copy.log"), 0);
    // The history polls every 0.5 s; the copy is there well inside 3 s.
    ASSERT_TRUE(loop.runUntil([&] { return pasteboard.changeCount() != before; }, std::chrono::milliseconds(2500)));
    EXPECT_EQ(pasteboard.string(), "copied in a native program");
    const auto types = pasteboard.types();
    EXPECT_NE(std::find(types.begin(), types.end(), kPasteboardTypeString), types.end());
    EXPECT_TRUE(pasteboard.fileURLs().empty());

    // A later change on the toolkit's side is what the pasteboard holds.
    toolkit.setString("from an X program");
    EXPECT_EQ(pasteboard.string(), "from an X program");
}

TEST_F(WaylandDesktopTest, OwnCopiesReachNativeProgramsAndAreNotReadBack) {
    WaylandClipboard clipboard(*connection);
    SimPasteboard toolkit;
    WaylandPasteboard pasteboard(toolkit, clipboard);
    // Counts copies reported as coming from other programs; the application's own must not be
    // among them.
    int copies = 0;
    auto sub = clipboard.copied().sink([&](const WaylandClipboard::Copy&) { ++copies; });
    ASSERT_TRUE(loop.runUntil([&] { return clipboard.available(); }, std::chrono::seconds(10)));
    const long before = pasteboard.changeCount();
    // 300 KB is more than a pipe holds at once, so the text can arrive only if the loop goes on
    // writing as the reader empties the pipe.
    const std::string large(300 * 1024, 'z');
    ASSERT_TRUE(pasteboard.setString("ours " + large));
    EXPECT_GT(pasteboard.changeCount(), before);
    EXPECT_EQ(pasteboard.string(), "ours " + large);
    // wl-paste waits on the application's pipe: the loop must keep writing.
    const fs::path pasted = home.path() / "pasted.txt";
    std::atomic<bool> done = false;
    // run() blocks until wl-paste ends, and wl-paste waits for this process to write. On the
    // loop's own thread each would wait for the other.
    std::thread paster([&] {
        sway->run({"sh", "-c", "wl-paste -n > " + pasted.string()}, home.path() / "paste.log");
        done = true;
    });
    // 15 s is longer than the 10 s run() allows the program, so the join below does not normally
    // have to wait.
    loop.runUntil([&] { return done.load(); }, std::chrono::seconds(15));
    paster.join();
    EXPECT_EQ(rt::readFile(pasted).value_or(""), "ours " + large);
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(copies, 0);
    EXPECT_TRUE(clipboard.ownsSelection());
}

// Qt's data source writes its text with one write(): the pipe's writing end
// must take it all, not the 64 KB a non-blocking pipe holds.
TEST_F(WaylandDesktopTest, ACopyWrittenAtOnceArrivesWhole) {
    WaylandClipboard clipboard(*connection);
    std::vector<WaylandClipboard::Copy> copies;
    auto sub = clipboard.copied().sink([&](const WaylandClipboard::Copy& c) { copies.push_back(c); });
    ASSERT_TRUE(loop.runUntil([&] { return clipboard.available(); }, std::chrono::seconds(10)));
    std::string text(1'000'000, ' ');
    // The letters run from a to z over and over, so a piece that is lost or out of place changes
    // the text and not just its length.
    for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);

    testsupport::OneWriteCopier copier(sway->socket(), text, {"text/plain"});
    ASSERT_TRUE(copier.copied());
    ASSERT_TRUE(loop.runUntil([&] { return !copies.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(copier.wrote(), ssize_t(text.size()));
    EXPECT_EQ(copies[0].text.size(), text.size());
    // Compared as a plain truth value, because EXPECT_EQ would print both million-byte texts on a
    // failure.
    EXPECT_TRUE(copies[0].text == text);
}

// Our mark is a type like any other: a program that offers it still has its
// copy read, and our older copy is no longer what the pasteboard holds.
TEST_F(WaylandDesktopTest, AForeignOfferOfOurTypeIsNotOurCopy) {
    WaylandClipboard clipboard(*connection);
    SimPasteboard toolkit;
    WaylandPasteboard pasteboard(toolkit, clipboard);
    int copies = 0;
    auto sub = clipboard.copied().sink([&](const WaylandClipboard::Copy&) { ++copies; });
    ASSERT_TRUE(loop.runUntil([&] { return clipboard.available(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(pasteboard.setString("our older copy"));
    bool answered = false;
    // The answer shows that the compositor has dealt with the copy sent before it. Without this
    // wait the foreign copy could overtake ours and the test would check nothing.
    connection->roundTrip([&] { answered = true; });
    ASSERT_TRUE(loop.runUntil([&] { return answered; }, std::chrono::seconds(10)));
    ASSERT_TRUE(clipboard.ownsSelection());

    // The offer carries our mark next to a readable type, so taking the mark for proof of
    // ownership would leave this copy unread.
    testsupport::OneWriteCopier copier(sway->socket(), "theirs", {ClipboardOffer::ownType, "text/plain"});
    ASSERT_TRUE(copier.copied());
    EXPECT_TRUE(loop.runUntil([&] { return copies == 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(clipboard.ownsSelection());
    EXPECT_EQ(pasteboard.string(), "theirs");
}

TEST_F(WaylandDesktopTest, TheVirtualKeyboardPastesIntoTheNativeWindow) {
    WaylandClipboard clipboard(*connection);
    // Both halves of a paste must be ready: the clipboard to offer the text and the keyboard to
    // send the keystroke.
    ASSERT_TRUE(loop.runUntil([&] { return clipboard.available() && keys->canPostPasteKeystroke(); },
                              std::chrono::seconds(10)));
    EXPECT_EQ(keys->path(), WaylandPasteKeys::Path::virtualKeyboard);
    startProbe("pasteprobe");
    ASSERT_TRUE(clipboard.setText("pasted by the picker"));
    // Gives the new selection time to reach the compositor, as the window reads the clipboard as
    // soon as the keystroke arrives.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_TRUE(keys->postPasteKeystroke(9));
    // The probe logs its field at each change, so this line appears once the field holds the
    // pasted text and nothing else.
    EXPECT_TRUE(loop.runUntil([&] { return probeSaid("text:pasted by the picker"); }, std::chrono::seconds(10)))
        << rt::readFile(probeLog).value_or("");
}

}  // namespace
}  // namespace platform
