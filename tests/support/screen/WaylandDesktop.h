#pragma once
// A private headless Wayland desktop for one test: sway, KWin or mutter, each
// with XWayland, its own system and session buses, a home and runtime folder
// of its own, a person's pointer and keyboard, screenshots, and a native
// probe window that reports what reaches it.
//
//   testsupport::WaylandDesktop desktop(testsupport::Compositor::Mutter);
//   if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
//   auto probe = desktop.openProbe();                  // maximised GTK 3 window
//   ASSERT_TRUE(probe && probe->waitMapped());
//   desktop.click(300, 700);                           // left button, root coordinates
//   EXPECT_TRUE(probe->waitFor([](auto& e) { return e.kind == "press"; }));
//   QImage screen = desktop.screenshot();              // the whole output
//
// How it runs. Everything lives in a namespace of its own (mount, network,
// process), made by `unshare` as root: a private /tmp (the X sockets and lock
// files, so XWayland's display number never meets another test's), loopback
// only, and a passwd entry for an unprivileged user (sway refuses root;
// dbus-daemon wants a name) that runs every program of the desktop. The
// namespace's first process is a child of the test process that dies with it;
// when it goes, the kernel ends every process of the desktop, so nothing
// outlives a test that crashes. The destructor ends them in order first.
// Tests run as root here and in CI; as another user, or where a compositor,
// XWayland or a tool is missing, `ok()` is false and `problem()` says why,
// for GTEST_SKIP.
//
// Files. `base()` is a folder outside /tmp, shared between the test and the
// desktop: `home()` (HOME and the XDG folders), `runtime()`
// (XDG_RUNTIME_DIR, the Wayland socket), `logs()` (every program's output,
// by name: worth printing when a test fails), and whatever the test puts
// there. The private /tmp is not the test's /tmp: put sockets and files the
// application and the test share under base(). Unix sockets under base()
// reach across the namespace (the application's control socket among them).
//
// Programs. `environment()` is what a client of the desktop needs
// (WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DISPLAY and XAUTHORITY of XWayland,
// both bus addresses, HOME and XDG_* folders, XDG_CURRENT_DESKTOP,
// XDG_SESSION_TYPE=wayland, and SWAYSOCK on sway). `start()` runs a program
// inside with it; `launcher()` is the argument prefix that does the same for
// a program a test execs itself (runningapp::RunningApplication takes it):
// the exec'd launcher joins the namespace, becomes the desktop's user, and
// then runs the program with the caller's environment, staying its parent
// (signals to it reach the program, it exits as the program did). The
// application answers on its control socket only its own user: ask it as
// `uid()` (runningapp::ask takes the user to connect as).
//
// Input, in root (output) coordinates of the 1920 x 1080 output: a virtual
// pointer and a virtual keyboard with the standard "us" keymap on sway,
// KWin's fake input, mutter's RemoteDesktop. Keys are evdev codes
// (`evdev::Escape`, `evdev::keyOf('a')`); `type()` types lower-case letters,
// digits and spaces. Each call returns once the compositor has the events.
//
// Screenshots: grim on sway, KWin's ScreenShot2 through a small native tool,
// mutter's ScreenCast stream over PipeWire (started on first need). A null
// image on failure, with the reason in `problem()`.
//
// `startPipeWire()` runs PipeWire and WirePlumber inside (the ScreenCast
// portal needs them; mutter's input and screenshots start them themselves).
#include <QImage>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

enum class Compositor { Sway, KWin, Mutter };
// "sway", "kwin", "mutter": for test names and folders.
std::string compositorName(Compositor compositor);
// For GoogleTest's messages and test names.
void PrintTo(Compositor compositor, std::ostream* out);

namespace evdev {
constexpr int Escape = 1, Backspace = 14, Tab = 15, Enter = 28, LeftCtrl = 29, LeftShift = 42, LeftAlt = 56,
              Space = 57, F11 = 87, LeftMeta = 125, Up = 103, Left = 105, Right = 106, Down = 108;
constexpr int LeftButton = 272, RightButton = 273, MiddleButton = 274;
// The key that types `c` on the "us" layout (lower-case letters, digits,
// space); 0 for anything else.
int keyOf(char c);
}  // namespace evdev

// A program running inside the desktop, ended with the object.
class DesktopProcess {
public:
    DesktopProcess(pid_t pid, int input, int output) : pid_(pid), in_(input), out_(output) {}
    ~DesktopProcess();
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;
    // The launcher's pid, outside the namespace.
    pid_t pid() const { return pid_; }
    bool alive();
    // SIGTERM to the program's group, SIGKILL after `grace`; its wait status
    // (none if it had already been reaped).
    std::optional<int> stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Waits up to `limit` for it to exit by itself; its wait status.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // For programs started with `talk`: writes one line to its stdin and
    // returns the next line it prints ("" on end of file or after `limit`).
    std::string ask(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(30));
    std::string readLine(std::chrono::milliseconds limit);

private:
    pid_t pid_;
    int in_ = -1, out_ = -1;
    std::optional<int> status_;
    std::string pending_;
};

// The probe window's colour on a screenshot.
inline bool isProbeOrange(QRgb c) {
    return qRed(c) > 190 && qGreen(c) > 60 && qGreen(c) < 120 && qBlue(c) < 60;
}

// The native probe window: what reached it, read from its log.
struct ProbeEvent {
    std::string kind;  // shown, mapped, configure, press, key, paste, scroll, enter, leave, focus
    int button = 0, x = 0, y = 0, rootX = 0, rootY = 0, width = 0, height = 0;
    std::string key;   // the key's name (GDK's: "a", "Escape", "space")
    std::string text;  // a paste's
    bool on = false;   // focus in
};

class ProbeWindow {
public:
    // `screenshot`, when given, shows where the compositor has put it.
    ProbeWindow(std::unique_ptr<DesktopProcess> process, std::filesystem::path log,
                std::function<QImage()> screenshot = {})
        : process_(std::move(process)), log_(std::move(log)), screenshot_(std::move(screenshot)) {}
    std::vector<ProbeEvent> events() const;
    std::vector<ProbeEvent> presses() const { return of("press"); }
    std::vector<ProbeEvent> keys() const { return of("key"); }
    // Whether the window has the keyboard, by the last focus change it
    // heard of (none yet: unknown).
    std::optional<bool> focused() const;
    // Waits until the window has (`on`) or has lost the keyboard.
    bool waitFocus(bool on, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits until an event so far passes `test`.
    bool waitFor(const std::function<bool(const ProbeEvent&)>& test,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Mapped and, when maximised or fullscreen, configured to at least
    // `minWidth` wide (a maximised window's first configure is its default
    // size), and shown across the screen's width where a screenshot tells.
    bool waitMapped(int minWidth = 1000, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    DesktopProcess& process() { return *process_; }
    // The log's last lines, for a failure's message.
    std::string logTail() const;

private:
    std::vector<ProbeEvent> of(const std::string& kind) const;
    std::unique_ptr<DesktopProcess> process_;
    std::filesystem::path log_;
    std::function<QImage()> screenshot_;
};

class WaylandDesktop {
public:
    struct Options {
        // sway only: a bottom bar that hosts tray items (swaybar).
        bool bar = false;
        // sway and KWin: the output's scale (pixels a point). On sway the
        // output keeps its `Width` x `Height` pixels; on KWin it keeps that
        // many points (its screenshots have `scale` times the pixels), and
        // X clients scale themselves, as a Plasma session set to let them
        // does it: the X screen has the output's pixels, Xft.dpi is 96 a point.
        int scale = 1;
        // KWin only: its restricted interfaces (window management, fake
        // input, screenshots) go only to programs an installed desktop file
        // names, as in a person's session; otherwise the checks are off.
        bool permissionChecks = false;
        // Data folders (an installed prefix's share folder) for every program
        // of the desktop, in XDG_DATA_DIRS after the desktop's own.
        std::vector<std::filesystem::path> dataFolders;
        // Variables added to the compositor's own environment.
        std::map<std::string, std::string> compositorEnvironment;
    };
    static constexpr int Width = 1920, Height = 1080;

    explicit WaylandDesktop(Compositor compositor) : WaylandDesktop(compositor, Options{}) {}
    WaylandDesktop(Compositor compositor, Options options);
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    bool ok() const { return ok_; }
    const std::string& problem() const { return problem_; }
    Compositor compositor() const { return compositor_; }

    const std::filesystem::path& base() const { return base_; }
    std::filesystem::path home() const { return base_ / "home"; }
    std::filesystem::path runtime() const { return base_ / "run"; }
    std::filesystem::path logs() const { return base_ / "logs"; }
    // The tail of every log, for a failure message.
    std::string logTail(size_t bytesEach = 1500) const;

    std::map<std::string, std::string> environment() const { return env_; }
    std::string display() const { return env_.count("DISPLAY") ? env_.at("DISPLAY") : std::string(); }
    std::vector<std::string> launcher() const;
    uid_t uid() const { return uid_; }

    // Runs `argv` inside, as the desktop's user, with environment() and
    // `env`, its output to logs()/`log` (the program's name when empty).
    // `log` "-" discards the output. `talk`: its stdin and stdout are pipes for DesktopProcess::ask.
    std::unique_ptr<DesktopProcess> start(const std::vector<std::string>& argv,
                                          const std::map<std::string, std::string>& env = {},
                                          const std::string& log = {}, bool talk = false);
    // Runs `argv` inside to its end (up to `limit`); whether it exited 0.
    // `log` as for start(); "-" discards the output.
    bool run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(30),
             const std::map<std::string, std::string>& env = {}, const std::string& log = {});

    // PipeWire and WirePlumber inside; true once PipeWire's socket answers.
    bool startPipeWire();

    // Input; false (with problem()) when the input tool failed.
    bool moveTo(int x, int y);
    bool press(int button = evdev::LeftButton);
    bool release(int button = evdev::LeftButton);
    bool click(int x, int y, int button = evdev::LeftButton);
    // Wheel steps: positive dy scrolls down, positive dx right.
    bool scroll(int dx, int dy);
    // A chord: pressed in order, released backwards.
    bool key(std::initializer_list<int> codes);
    bool key(const std::vector<int>& codes);
    bool type(const std::string& text);

    // The whole output, or a null image (and problem()).
    QImage screenshot();

    // The native probe window, maximised (or fullscreen); null when it
    // could not start. Its log is logs()/probe-N.jsonl.
    std::unique_ptr<ProbeWindow> openProbe(bool fullscreen = false, const std::string& title = "probe");

private:
    bool fail(const std::string& why);
    bool makeNamespace();
    bool startBuses();
    bool startCompositor(const Options& options);
    bool findXWayland();
    bool ensureInput();
    bool send(const std::string& line);

    Compositor compositor_;
    bool ok_ = false;
    std::string problem_;
    std::filesystem::path base_;
    uid_t uid_ = 0;
    pid_t holder_ = -1;  // unshare, outside
    pid_t nsPid_ = -1;   // the namespace's first process
    std::map<std::string, std::string> env_;
    std::vector<std::unique_ptr<DesktopProcess>> daemons_;  // ended last-first
    std::unique_ptr<DesktopProcess> input_;
    bool pipewire_ = false;
    int scale_ = 1;
    int probes_ = 0, shots_ = 0;
};

}  // namespace testsupport
