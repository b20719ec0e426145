/*
 * Runs a headless sway, KWin or mutter with its own D-Bus daemons and XWayland, shut in mount,
 * network and process namespaces, and lets a test send input, take screenshots and open a probe
 * window there. The constructor goes through fixed steps: namespace, buses, compositor, XWayland,
 * input tool. The later steps need nsPid_, which lets start() enter the namespace, and env_, which
 * grows as each service comes up and is given to what start() launches next. A step that fails
 * leaves its reason in problem_, and ok_ is set only after the last one. Input is a line sent to
 * the tool and a line read back; the probe window reports through a log file that is read afresh
 * for each question.
 */
#include "support/screen/WaylandDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/services/PrivateBus.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

#ifndef VELKA_WL_INPUT
// Empty means that no input tool was built. The constructor then turns down sway and KWin, while
// mutter goes on, since its input comes from a Python script.
#define VELKA_WL_INPUT ""
#endif

// One user for every desktop: each lives in a process namespace of its own,
// so desktops running side by side cannot reach each other's processes.
constexpr uid_t kUser = 64200;

// Asks `done` every 50 ms until it holds or the time is up. The limit is not checked while `done`
// runs, so a slow predicate (a screenshot, an xset call) can carry the wait past it.
template <class Predicate>
bool waitUntil(std::chrono::milliseconds limit, Predicate done) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One more look after the deadline. With a limit of 0 ms the loop body does not run and this
    // is the only test, which findXWayland() uses for sway.
    return done();
}

bool desktopToolInstalled(const std::string& program) {
    // A name with a slash is taken as a path and tested directly; others are looked up along PATH,
    // as the shell does.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The first folder on the way to `path` that `uid` (in a group of its own)
// may not pass, or empty: a checkout under a folder only its owner may
// enter (mktemp -d makes one) leaves the desktop's user without its tools.
fs::path closedTo(uid_t uid, const fs::path& path) {
    fs::path walked;
    // Goes from the root down to the folder that holds `path`; the last component itself is not
    // tested.
    for (const auto& part : fs::absolute(path).parent_path()) {
        walked /= part;
        struct stat st {};
        // A folder that cannot be examined counts as closed, so a path that does not exist is
        // reported as well.
        if (::stat(walked.c_str(), &st) != 0) return walked;
        // As in the kernel, the first class that matches decides alone: owner, else group, else
        // others. A folder of root's with mode 0700 is tested for S_IXOTH; 0700 & 0001 is 0, so it
        // is returned as closed.
        const mode_t bit = st.st_uid == uid ? S_IXUSR : st.st_gid == uid ? S_IXGRP : S_IXOTH;
        if (!(st.st_mode & bit)) return walked;
    }
    return {};
}

void own(const fs::path& path) {
    if (::chown(path.c_str(), kUser, kUser) != 0) { /* the desktop then reports what it cannot write */ }
}

// The mode is set after creation because the umask trims what create_directories() asks for. Only
// the last folder of `path` gets the mode and the owner; parents made on the way stay root's. That
// is why the constructor lists "home/.local" before "home/.local/share".
fs::path makeFolder(const fs::path& path, mode_t mode = 0755) {
    std::error_code ec;
    fs::create_directories(path, ec);
    ::chmod(path.c_str(), mode);
    own(path);
    return path;
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    own(path);
}

// The first entry of `folder` whose name starts with `prefix` (and does not
// end with `notSuffix`), or empty.
std::string entryStarting(const fs::path& folder, const std::string& prefix, const std::string& notSuffix = {}) {
    // With an error code, a folder that is missing gives an empty loop instead of an exception, so
    // callers can poll before the folder exists.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // With prefix "wayland-" and suffix ".lock", "wayland-1.lock" is passed over and
        // "wayland-1" is returned. Without this the lock file could be taken for the socket, as
        // entries come in no particular order.
        if (!notSuffix.empty() && name.size() >= notSuffix.size() &&
            name.compare(name.size() - notSuffix.size(), notSuffix.size(), notSuffix) == 0)
            continue;
        return name;
    }
    return {};
}

// What a child of the test would inherit, less what points at the test's own
// display, buses, sound server and platform.
std::vector<std::string> inheritedEnvironment() {
    // These are prefixes of whole NAME=value entries. "HOME=" carries its equals sign so that only
    // HOME itself goes, while "XDG_" takes the whole family. start() then adds the desktop's own
    // values.
    static const char* const dropped[] = {"QT_",    "WAYLAND_", "VELKA_", "DBUS_",     "PULSE_", "XDG_",
                                          "DISPLAY", "XAUTHORITY", "GDK_", "WLR_", "SWAYSOCK", "HOME="};
    std::vector<std::string> kept;
    for (char** v = environ; *v; ++v) {
        const std::string entry = *v;
        bool drop = false;
        for (const char* prefix : dropped) drop = drop || entry.rfind(prefix, 0) == 0;
        if (!drop) kept.push_back(entry);
    }
    return kept;
}

}  // namespace

std::string compositorName(Compositor compositor) {
    switch (compositor) {
        case Compositor::Sway: return "sway";
        case Compositor::KWin: return "kwin";
        case Compositor::Mutter: return "mutter";
    }
    return "unknown";
}

// GoogleTest finds this by argument-dependent lookup and prints the compositor's name for a test
// parameter instead of its bytes.
void PrintTo(Compositor compositor, std::ostream* out) { *out << compositorName(compositor); }

int evdev::keyOf(char c) {
    // Key codes run on along each row of the keyboard, so a key's code is its row's first code
    // plus its place: 'e' is at index 2 of the row that starts at 16, giving 18. Capitals and
    // other characters give 0, which type() refuses.
    static const std::string rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int first[] = {2, 16, 30, 44};
    if (c == ' ') return Space;
    for (int r = 0; r < 4; ++r)
        if (const auto at = rows[r].find(c); at != std::string::npos) return first[r] + int(at);
    return 0;
}

// ---- DesktopProcess ------------------------------------------------------

DesktopProcess::~DesktopProcess() {
    // The process is ended and reaped before the pipe ends are closed.
    stop();
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0) ::close(out_);
}

bool DesktopProcess::alive() {
    // Once the status is known the pid has been reaped and the kernel may give it to another
    // process, so it is not waited for again.
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    // This check is also what reaps the child: the status can be collected just once, so it is
    // kept in status_ for wait() and stop().
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<int> DesktopProcess::wait(std::chrono::milliseconds limit) {
    waitUntil(limit, [&] { return !alive(); });
    // Empty when the limit ran out. Otherwise it is the raw status from waitpid(), to be taken
    // apart with WIFEXITED and WEXITSTATUS as run() does.
    return status_;
}

std::optional<int> DesktopProcess::stop(std::chrono::milliseconds grace) {
    // alive() comes first so that no signal goes to a pid that was already reaped.
    if (!alive()) return status_;
    ::kill(pid_, SIGTERM);
    if (wait(grace)) return status_;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught or ignored, so this wait may block without a limit.
    if (::waitpid(pid_, &status, 0) == pid_) status_ = status;
    return status_;
}

std::string DesktopProcess::readLine(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (out_ >= 0) {
        // Lines already buffered are handed out before the clock is looked at. One read() may
        // bring more than a line; what follows the newline stays in pending_ for the next call.
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // The time left is worked out anew each round, so output that trickles in without a
        // newline cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return {};
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) continue;
        char buffer[1024];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error gives an empty string, the same as a timeout or an empty
        // line; the caller cannot tell them apart.
        if (n <= 0) return {};
        pending_.append(buffer, size_t(n));
    }
    return {};
}

std::string DesktopProcess::ask(const std::string& line, std::chrono::milliseconds limit) {
    if (in_ < 0) return {};
    const std::string text = line + "\n";
    // A tool that has died gives EPIPE here, since the desktop's constructor ignores SIGPIPE; the
    // caller then gets an empty answer. A partial write counts as failure too, as the tool would
    // hold half a command.
    if (::write(in_, text.data(), text.size()) != ssize_t(text.size())) return {};
    return readLine(limit);
}

// ---- ProbeWindow ---------------------------------------------------------

std::vector<ProbeEvent> ProbeWindow::events() const {
    std::vector<ProbeEvent> events;
    // The whole log is read again on each call and no position is kept, so every question sees all
    // events since the window started.
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, a line that does not parse becomes a discarded value, which
        // is not an object and is skipped below.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_object() || !j.contains("kind")) continue;  // a line being written
        ProbeEvent e;
        e.kind = j.value("kind", "");
        e.button = j.value("button", 0);
        e.x = j.value("x", 0);
        e.y = j.value("y", 0);
        e.rootX = j.value("rx", 0);
        e.rootY = j.value("ry", 0);
        e.width = j.value("w", 0);
        e.height = j.value("h", 0);
        e.key = j.value("name", "");
        // Tested by hand because value() throws when the key is there with another type, such as
        // null.
        if (j.contains("text") && j["text"].is_string()) e.text = j["text"].get<std::string>();
        e.on = j.value("on", false);
        events.push_back(std::move(e));
    }
    return events;
}

std::vector<ProbeEvent> ProbeWindow::of(const std::string& kind) const {
    std::vector<ProbeEvent> picked;
    for (auto& e : events())
        if (e.kind == kind) picked.push_back(e);
    return picked;
}

std::optional<bool> ProbeWindow::focused() const {
    // The last focus event wins. Without one the result stays empty, which equals neither true nor
    // false, so waitFocus(false) waits for a reported loss of focus and does not pass on a window
    // that has said nothing yet.
    std::optional<bool> on;
    for (const auto& e : events())
        if (e.kind == "focus") on = e.on;
    return on;
}

bool ProbeWindow::waitFocus(bool on, std::chrono::milliseconds limit) const {
    return waitUntil(limit, [&] { return focused() == on; });
}

bool ProbeWindow::waitFor(const std::function<bool(const ProbeEvent&)>& test, std::chrono::milliseconds limit) const {
    return waitUntil(limit, [&] {
        // Events logged before the call count as well: a test that repeats an action must tell the
        // new event from the old one itself.
        for (const auto& e : events())
            if (test(e)) return true;
        return false;
    });
}

bool ProbeWindow::waitMapped(int minWidth, std::chrono::milliseconds limit) const {
    // Settled: a compositor resizes a window it maximises more than once, and
    // a press while it still moves lands elsewhere.
    std::optional<Clock::time_point> since;
    size_t seen = 0;
    return waitUntil(limit, [&] {
        const auto all = events();
        bool mapped = false, wide = false;
        for (const auto& e : all) {
            mapped = mapped || e.kind == "mapped";
            // The latest size decides: a window that was wide enough and then shrank is not ready.
            if (e.kind == "configure") wide = e.width >= minWidth;
        }
        if (!mapped || !wide) return false;
        // Any new event, not just a change of size, restarts the quiet period. An event seen 300
        // ms into it means another 400 ms from then.
        if (all.size() != seen || !since) {
            seen = all.size();
            since = Clock::now();
        }
        if (Clock::now() - *since < 400ms) return false;
        // A loaded compositor tells the window its size before it puts it
        // there: a press then lands where the window is still moving from.
        if (!screenshot_) return true;
        const QImage screen = screenshot_();
        // A failed screenshot is a null image of width 0. It ends up here and is simply tried
        // again on the next round.
        if (screen.width() < minWidth) return false;
        // Six points must show the probe's colour. For a minWidth of 1000 on a screen 600 high
        // these are x 40, 500 and 960 at y 300 and 500: near both edges and in the middle, all in
        // the lower half.
        for (const int x : {40, minWidth / 2, minWidth - 40})
            for (const int y : {screen.height() / 2, screen.height() * 5 / 6})
                if (!isProbeOrange(screen.pixel(x, y))) return false;
        return true;
    });
}

std::string ProbeWindow::logTail() const {
    std::ifstream in(log_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.size() > 2000) text.erase(0, text.size() - 2000);
    return "\n--- probe.log\n" + text;
}

// ---- WaylandDesktop ------------------------------------------------------

bool WaylandDesktop::fail(const std::string& why) {
    // Returns false so that a step can end with `return fail(...)`. A later failure replaces the
    // text of an earlier one.
    problem_ = why;
    return false;
}

WaylandDesktop::WaylandDesktop(Compositor compositor, Options options) : compositor_(compositor), uid_(kUser) {
    const std::string name = compositorName(compositor);
    // A tool that dies must not take the test with it when it is written to.
    ::signal(SIGPIPE, SIG_IGN);
    // The checks from here to mkdtemp() change nothing on disk, so a machine that lacks something
    // is turned down with a reason and nothing to clear away.
    if (::geteuid() != 0) {
        fail("a test desktop needs root (a namespace of its own and an unprivileged user to run it)");
        return;
    }
    const std::map<Compositor, std::string> binary = {
        {Compositor::Sway, "sway"}, {Compositor::KWin, "kwin_wayland"}, {Compositor::Mutter, "mutter"}};
    std::vector<std::string> needed = {"unshare", "dbus-daemon", "Xwayland", "xset", "/usr/bin/python3",
                                       binary.at(compositor)};
    if (compositor == Compositor::Sway) needed.push_back("grim");
    // ensureInput() starts PipeWire for mutter before its input script, so these are needed even
    // by a test that uses no sound or video.
    if (compositor == Compositor::Mutter) needed.insert(needed.end(), {"pipewire", "wireplumber", "gst-launch-1.0"});
    for (const auto& program : needed)
        if (!desktopToolInstalled(program)) {
            fail(program + " is not installed (scripts/setup installs it)");
            return;
        }
    if (std::string(VELKA_WL_INPUT).empty() && compositor != Compositor::Mutter) {
        fail("the input tool was not built (wayland-client, xkbcommon or wayland-scanner missing at configure)");
        return;
    }
    // An empty path, the input tool that was not built, is passed over.
    for (const char* tool : {VELKA_WL_INPUT, VELKA_WL_SCRIPTS})
        if (const auto closed = closedTo(kUser, tool); *tool && !closed.empty()) {
            fail("the desktop's user cannot reach the build's tools: " + closed.string() +
                 " is closed to others (chmod o+x it, or build elsewhere)");
            return;
        }
    // Outside /tmp: the namespace's /tmp is a fresh one.
    std::string pattern = "/var/tmp/velka-wl-" + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        fail("no folder for the desktop in /var/tmp: " + std::string(std::strerror(errno)));
        return;
    }
    // Set only once the folder exists: the destructor removes whatever base_ names and does
    // nothing while it is empty.
    base_ = pattern;
    ::chmod(base_.c_str(), 0755);
    own(base_);
    for (const char* sub : {"home", "home/.config", "home/.local", "home/.local/share", "home/.local/state",
                            "home/.cache", "logs", "shots", "share", "share/applications", "bin"})
        makeFolder(base_ / sub);
    // Closed to other users after the loop above made it 0755; programs expect the XDG runtime
    // folder below to be their user's alone.
    makeFolder(home(), 0700);
    makeFolder(runtime(), 0700);

    // The order is the order of precedence: the desktop's own folder, where startCompositor() puts
    // KWin's desktop files, then the test's folders, then the system's.
    std::string dataDirs = (base_ / "share").string();
    for (const auto& folder : options.dataFolders) dataDirs += ":" + folder.string();
    dataDirs += ":/usr/local/share:/usr/share";
    // Given to every process that start() launches, on top of the cleaned inheritance. Bus
    // addresses, WAYLAND_DISPLAY and DISPLAY join it as those services come up. The memory backend
    // keeps GSettings changes from being stored.
    env_ = {{"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()},
            {"XDG_STATE_HOME", (home() / ".local/state").string()},
            {"XDG_CACHE_HOME", (home() / ".cache").string()},
            {"XDG_RUNTIME_DIR", runtime().string()},
            {"XDG_DATA_DIRS", dataDirs},
            {"XDG_SESSION_TYPE", "wayland"},
            {"XDG_CURRENT_DESKTOP", compositor == Compositor::Sway   ? "sway"
                                    : compositor == Compositor::KWin ? "KDE"
                                                                     : "GNOME"},
            {"GSETTINGS_BACKEND", "memory"},
            {"NO_AT_BRIDGE", "1"},
            {"LANG", "C.UTF-8"}};
    // The input tool starts with the desktop: mutter's keyboard appears only
    // with its first key, which would otherwise be lost to the window that
    // takes focus with it.
    scale_ = options.scale;
    // The order matters, and the first failure stops the chain. start() needs the namespace, the
    // compositor needs the bus addresses, the search for XWayland needs the compositor, and the
    // input tool needs the Wayland socket.
    if (!makeNamespace() || !startBuses() || !startCompositor(options) || !findXWayland() || !ensureInput()) return;
    ok_ = true;
}

WaylandDesktop::~WaylandDesktop() {
    // Taken down from the newest to the oldest: first the input tool, then the daemons from the
    // back of the list, so that the compositor goes while its buses still run. Each one is stopped
    // and reaped before the next.
    input_.reset();
    while (!daemons_.empty()) daemons_.pop_back();
    if (holder_ > 0) {
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
    }
    // With VELKA_KEEP_DESKTOP set, the folder with its logs and screenshots stays behind to be
    // looked at.
    if (!base_.empty() && !std::getenv("VELKA_KEEP_DESKTOP")) {
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
}

bool WaylandDesktop::makeNamespace() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return fail("no pipe");
    // The strings are built before fork(): if the test has other threads, the child may not
    // allocate memory between fork() and exec.
    const std::string script = std::string(VELKA_WL_SCRIPTS) + "/ns-init.sh";
    const std::string uid = std::to_string(uid_), log = (logs() / "namespace.log").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(ready[1], 1);
        // Messages of unshare and the script go to a log of their own, where logTail() picks them
        // up for the failure text.
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (err >= 0) ::dup2(err, 2);
        // --kill-child: the namespace's first process dies with unshare,
        // and with it every process of the namespace.
        ::execlp("unshare", "unshare", "--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc",
                 "/bin/sh", script.c_str(), base_.c_str(), uid.c_str(), VELKA_WL_NS, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        return fail("no fork");
    }
    holder_ = pid;
    std::string said;
    const auto end = Clock::now() + 30s;
    // Reads up to the first newline. If the script ends early, end of file breaks the loop and the
    // test for "ready" below reports it.
    while (said.find('\n') == std::string::npos && Clock::now() < end) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char c[64];
        const ssize_t n = ::read(ready[0], c, sizeof c);
        if (n <= 0) break;
        said.append(c, size_t(n));
    }
    ::close(ready[0]);
    if (said.rfind("ready", 0) != 0) return fail("the namespace did not start: " + logTail());
    // unshare's child is the namespace's first process; its namespaces are
    // the ones to join.
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    // The kernel lists the children's pids separated by spaces, and the first is taken. It is the
    // pid as seen from outside the namespace, the one the launcher and /proc paths here use.
    children >> nsPid_;
    if (nsPid_ <= 0) return fail("the namespace's first process is gone");
    return true;
}

std::vector<std::string> WaylandDesktop::launcher() const {
    return {VELKA_WL_NS, "enter", std::to_string(nsPid_), std::to_string(uid_)};
}

std::unique_ptr<DesktopProcess> WaylandDesktop::start(const std::vector<std::string>& argv,
                                                      const std::map<std::string, std::string>& env,
                                                      const std::string& log, bool talk) {
    // Without a namespace nothing is started, so a command cannot end up running on the test's own
    // system.
    if (nsPid_ <= 0 || argv.empty()) return nullptr;
    std::vector<std::string> args = launcher();
    args.insert(args.end(), argv.begin(), argv.end());
    std::vector<std::string> environment = inheritedEnvironment();
    // The call's own values replace the desktop's where the names are the same, and env_ itself
    // stays unchanged.
    auto all = env_;
    for (const auto& [k, v] : env) all[k] = v;
    for (const auto& [k, v] : all) environment.push_back(k + "=" + v);
    // These point into the strings of `args` and `environment`, so neither vector may change from
    // here until the spawn is done.
    std::vector<char*> argp, envp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Without a name the log is called after the program: "/usr/bin/python3" writes to
    // python3.log. The name "-" throws the output away. Logs are appended to, so several runs
    // under one name share a file.
    const std::string name = log.empty() ? fs::path(argv[0]).filename().string() : log;
    const std::string logPath = name == "-" ? "/dev/null" : (logs() / (name + ".log")).string();
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of other children. Were one to hold a copy of the
    // write end, readLine() would not see end of file when the tool dies. The copies made by
    // adddup2 below lose the flag, as the tool needs them.
    if (talk && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (talk) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    // Success only means that the launcher was started. Whether the command itself runs shows
    // later, in the exit status or the log.
    const int error = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (talk) {
        ::close(in[0]);
        ::close(out[1]);
    }
    if (error != 0) {
        if (talk) {
            ::close(in[1]);
            ::close(out[0]);
        }
        return nullptr;
    }
    // The remaining pipe ends now belong to the DesktopProcess, whose destructor closes them;
    // without `talk` they are -1 and ask() returns at once.
    return std::make_unique<DesktopProcess>(pid, talk ? in[1] : -1, talk ? out[0] : -1);
}

bool WaylandDesktop::run(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         const std::map<std::string, std::string>& env, const std::string& log) {
    auto process = start(argv, env, log);
    if (!process) return false;
    const auto status = process->wait(limit);
    // A command that overruns is stopped and counts as failed, even if it then exits with 0,
    // because `status` stays empty.
    if (!status) process->stop();
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

bool WaylandDesktop::startBuses() {
    for (const std::string name : {"system", "session"}) {
        const fs::path socket = base_ / (name + "-bus");
        writeFile(base_ / (name + "-bus.conf"), busConfiguration(socket.string()));
        // --nofork keeps the daemon as the very process that was started; one that put itself in
        // the background would look dead to alive() and escape stop().
        auto daemon = start({"dbus-daemon", "--nofork", "--nosyslog", "--config-file=" + (base_ / (name + "-bus.conf")).string()},
                            {}, name + "-bus");
        if (!daemon) return fail("dbus-daemon did not start");
        // Handed over before the wait, so that the destructor also stops a daemon that never
        // became ready.
        daemons_.push_back(std::move(daemon));
        if (!waitUntil(20s, [&] { return fs::exists(socket); }))
            return fail("the " + name + " bus did not start: " + logTail());
        // Set only once the socket is there, so whatever starts later finds a bus to connect to.
        env_[name == "system" ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket.string();
    }
    return true;
}

bool WaylandDesktop::startCompositor(const Options& options) {
    std::map<std::string, std::string> env = options.compositorEnvironment;
    std::vector<std::string> argv;
    const std::string socket = "wayland-1";
    const std::string size = std::to_string(Width) + "x" + std::to_string(Height);
    switch (compositor_) {
        case Compositor::Sway: {
            std::string config = "output HEADLESS-1 mode " + size + " scale " + std::to_string(options.scale) +
                                 " position 0 0 bg #335577 solid_color\n"
                                 "seat seat0 fallback true\n"
                                 "xwayland force\n"
                                 "default_border none\n";
            if (options.bar)
                config += "bar {\n position bottom\n tray_output *\n status_command while true; do date +%T; sleep 5; done\n}\n";
            writeFile(base_ / "sway.conf", config);
            // insert() leaves keys that are already there: a value from
            // options.compositorEnvironment wins over these.
            env.insert({{"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"},
                        {"WLR_HEADLESS_OUTPUTS", "1"}});
            argv = {"sway", "-c", (base_ / "sway.conf").string()};
            break;
        }
        case Compositor::KWin: {
            // No animations: a window that still grows into its place takes
            // a press at the wrong spot.
            for (const char* file : {"kdeglobals", "kwinrc"})
                writeFile(home() / ".config" / file,
                          std::string("[KDE]\nAnimationDurationFactor=0\n") +
                              (std::string(file) == "kwinrc" && options.scale != 1
                                   ? "[Xwayland]\nScale=" + std::to_string(options.scale) + "\n"
                                   : ""));
            // The installed binary carries file capabilities, which the
            // namespace refuses: a plain copy runs.
            std::error_code ec;
            // Made anew for each desktop inside base_, so it goes with the folder.
            const fs::path copy = base_ / "bin/kwin_wayland";
            fs::copy_file("/usr/bin/kwin_wayland", copy, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail("cannot copy kwin_wayland: " + ec.message());
            ::chmod(copy.c_str(), 0755);
            // KWin answers ScreenShot2 only for a program a desktop file names.
            writeFile(base_ / "share/applications/velka-wl-kwin-shot.desktop",
                      std::string("[Desktop Entry]\nType=Application\nName=Test screenshots\nNoDisplay=true\nExec=") +
                          VELKA_WL_KWIN_SHOT +
                          "\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n");
            // The test's own input tool is such a program too.
            writeFile(base_ / "share/applications/velka-wl-input.desktop",
                      std::string("[Desktop Entry]\nType=Application\nName=Test input\nNoDisplay=true\nExec=") +
                          VELKA_WL_INPUT + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
            // With the checks left on, the two desktop files above are what lets the screenshot
            // and input tools use the restricted interfaces.
            if (!options.permissionChecks) env.insert({"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"});
            argv = {copy.string(), "--virtual", "--xwayland", "--socket", socket, "--width", std::to_string(Width),
                    "--height", std::to_string(Height), "--no-lockscreen"};
            if (options.scale != 1) {
                argv.push_back("--scale");
                argv.push_back(std::to_string(options.scale));
            }
            break;
        }
        case Compositor::Mutter:
            argv = {"mutter", "--headless", "--wayland", "--virtual-monitor", size, "--wayland-display", socket};
            break;
    }
    auto process = start(argv, env, "compositor");
    if (!process) return fail("the compositor did not start");
    daemons_.push_back(std::move(process));
    std::string found;
    if (!waitUntil(40s, [&] {
            found = entryStarting(runtime(), "wayland-", ".lock");
            // The compositor must also be running: a socket file left by one that crashed is not
            // taken for a working desktop.
            return !found.empty() && daemons_.back()->alive();
        }))
        return fail(compositorName(compositor_) + " offered no Wayland socket: " + logTail());
    // The name is taken from what was found, not from `socket`, because sway is not told a name
    // and picks its own.
    env_["WAYLAND_DISPLAY"] = found;
    if (compositor_ == Compositor::Sway) {
        std::string ipc;
        // A missing IPC socket is no failure: SWAYSOCK is then left unset and the desktop goes on.
        if (waitUntil(20s, [&] { return !(ipc = entryStarting(runtime(), "sway-ipc.")).empty(); }))
            env_["SWAYSOCK"] = (runtime() / ipc).string();
    }
    return true;
}

bool WaylandDesktop::findXWayland() {
    // The namespace has a /tmp of its own, so the X socket is looked up from outside through the
    // root folder of its first process.
    const fs::path sockets = "/proc/" + std::to_string(nsPid_) + "/root/tmp/.X11-unix";
    std::string x;
    if (!waitUntil(40s, [&] { return !(x = entryStarting(sockets, "X")).empty(); }))
        return fail("XWayland did not start: " + logTail());
    // The socket "X0" stands for display ":0".
    env_["DISPLAY"] = ":" + x.substr(1);
    // KWin and mutter give XWayland an authority file in the runtime folder.
    waitUntil(compositor_ == Compositor::Sway ? 0ms : 10000ms, [&] {
        // Sway gets one look, the others up to ten seconds. Finding no file is not an error here;
        // if XWayland does want one, the xset check below fails.
        for (const char* prefix : {".mutter-Xwaylandauth.", "xauth_", "Xauthority"}) {
            const std::string file = entryStarting(runtime(), prefix);
            if (!file.empty()) {
                env_["XAUTHORITY"] = (runtime() / file).string();
                return true;
            }
        }
        return false;
    });
    if (!waitUntil(60s, [&] { return run({"xset", "q"}, 10s, {}, "-"); }))
        return fail("XWayland on " + display() + " does not answer: " + logTail());
    // What Plasma's session start merges for X clients that scale themselves.
    if (compositor_ == Compositor::KWin && scale_ != 1) {
        // 96 dpi is the unscaled size, so a scale of 2 gives 192.
        writeFile(base_ / "Xresources", "Xft.dpi: " + std::to_string(96 * scale_) + "\n");
        if (!run({"xrdb", "-merge", (base_ / "Xresources").string()}, 10s))
            return fail("xrdb could not set Xft.dpi: " + logTail());
    }
    return true;
}

bool WaylandDesktop::startPipeWire() {
    // Only a complete start sets this flag, so it is harmless to call again after success, and a
    // failed start is tried anew.
    if (pipewire_) return true;
    if (!desktopToolInstalled("pipewire") || !desktopToolInstalled("wireplumber")) return fail("pipewire or wireplumber is not installed");
    auto pw = start({"pipewire"});
    if (!pw) return fail("pipewire did not start");
    daemons_.push_back(std::move(pw));
    // wireplumber is a client of PipeWire and connects through this socket, so it may start only
    // when the socket is there.
    if (!waitUntil(20s, [&] { return fs::exists(runtime() / "pipewire-0"); }))
        return fail("pipewire offered no socket: " + logTail());
    auto wp = start({"wireplumber"});
    if (!wp) return fail("wireplumber did not start");
    daemons_.push_back(std::move(wp));
    pipewire_ = true;
    return true;
}

bool WaylandDesktop::ensureInput() {
    // Called before every command: a tool that has died, or that send() has dropped, is started
    // again here.
    if (input_ && input_->alive()) return true;
    if (compositor_ == Compositor::Mutter) {
        if (!startPipeWire()) return false;
        input_ = start({"/usr/bin/python3", std::string(VELKA_WL_SCRIPTS) + "/mutter_input.py"}, {}, "input", true);
    } else {
        input_ = start({VELKA_WL_INPUT, std::to_string(Width), std::to_string(Height)}, {}, "input", true);
    }
    if (!input_) return fail("the input tool did not start");
    // Reading the greeting also takes it out of the pipe; otherwise it would be read as the answer
    // to the first command and every later answer would be one behind.
    const std::string said = input_->readLine(40s);
    if (said.rfind("ready", 0) != 0) {
        input_.reset();
        return fail("the input tool is not ready (" + said + "): " + logTail());
    }
    return true;
}

bool WaylandDesktop::send(const std::string& line) {
    if (!ensureInput()) return false;
    // One line goes out and one comes back. Dropping a silent tool below also makes sure that its
    // late answer is not taken for that of the next command. A tool that answers with an error is
    // kept.
    const std::string answer = input_->ask(line, 30s);
    if (answer == "ok") return true;
    // A tool that gave no answer is stuck on the compositor: later input
    // fails at once instead of waiting as long again.
    if (answer.empty()) input_.reset();
    return fail("input '" + line + "': " + (answer.empty() ? "no answer in 30 s" : answer) + logTail());
}

bool WaylandDesktop::moveTo(int x, int y) { return send("abs " + std::to_string(x) + " " + std::to_string(y)); }
bool WaylandDesktop::press(int button) { return send("press " + std::to_string(button)); }
bool WaylandDesktop::release(int button) { return send("release " + std::to_string(button)); }
bool WaylandDesktop::click(int x, int y, int button) {
    // A pause between the motion and the press: the compositor picks the
    // surface under the pointer on motion.
    if (!moveTo(x, y)) return false;
    std::this_thread::sleep_for(50ms);
    // No release is sent when the press failed.
    return press(button) && release(button);
}
bool WaylandDesktop::scroll(int dx, int dy) { return send("scroll " + std::to_string(dx) + " " + std::to_string(dy)); }
bool WaylandDesktop::key(std::initializer_list<int> codes) { return key(std::vector<int>(codes)); }
bool WaylandDesktop::key(const std::vector<int>& codes) {
    // All codes go out in a single command: {29, 46} becomes "key 29 46".
    std::string line = "key";
    for (int c : codes) line += " " + std::to_string(c);
    return send(line);
}
bool WaylandDesktop::type(const std::string& text) {
    for (char c : text) {
        // Characters are sent one by one, so those before an unknown one have already been typed:
        // "abC" types a and b, then fails at C.
        const int code = evdev::keyOf(c);
        if (!code) return fail(std::string("no key types '") + c + "'");
        if (!key({code})) return false;
    }
    return true;
}

QImage WaylandDesktop::screenshot() {
    // The running number gives each picture a file of its own, so an old one is never loaded in
    // place of one that failed.
    const fs::path file = base_ / "shots" / ("shot-" + std::to_string(++shots_) +
                                             (compositor_ == Compositor::KWin ? ".ppm" : ".png"));
    bool taken = false;
    switch (compositor_) {
        case Compositor::Sway: taken = run({"grim", "-t", "png", file.string()}, 30s); break;
        case Compositor::KWin: taken = run({VELKA_WL_KWIN_SHOT, file.string()}, 30s, {}); break;
        // Mutter's picture is taken by the input tool, so it waits its turn with the other
        // commands and can start the tool again.
        case Compositor::Mutter: taken = send("shot " + file.string()); break;
    }
    QImage image;
    if (!taken || !image.load(QString::fromStdString(file.string()))) {
        fail("no screenshot: " + logTail());
        return {};
    }
    // One pixel format for all three compositors, so that tests can compare colours without asking
    // where the picture came from.
    return image.convertToFormat(QImage::Format_RGB32);
}

std::unique_ptr<ProbeWindow> WaylandDesktop::openProbe(bool fullscreen, const std::string& title) {
    // Each probe writes to its own file, so events of two windows in one test do not mix.
    const fs::path log = logs() / ("probe-" + std::to_string(++probes_) + ".jsonl");
    auto process = start({"/usr/bin/python3", std::string(VELKA_WL_SCRIPTS) + "/probe.py", log.string(),
                          fullscreen ? "--fullscreen" : "--maximize", "--title", title},
                         {{"GDK_BACKEND", "wayland"}}, "probe-" + std::to_string(probes_));
    if (!process) {
        fail("the probe window did not start");
        return nullptr;
    }
    // The callback holds a pointer to this desktop, so the desktop must outlive the probe window.
    return std::make_unique<ProbeWindow>(std::move(process), log, [this] { return screenshot(); });
}

std::string WaylandDesktop::logTail(size_t bytesEach) const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(logs(), ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.empty()) continue;
        // Only the end of a long log is kept, marked with "..." in front, since the reason for a
        // failure tends to stand last. Empty logs are left out.
        if (content.size() > bytesEach) content = "..." + content.substr(content.size() - bytesEach);
        text += "\n--- " + entry.path().filename().string() + "\n" + content;
    }
    return text;
}

}  // namespace testsupport
