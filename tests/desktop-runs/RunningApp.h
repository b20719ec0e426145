#pragma once
// The real executable, started by a test on the offscreen platform or on an
// X display of the test's own, and driven through its simulation control
// socket as a person with scripts/sim would; and a person's pointer on that
// display.
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <array>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/screen/XPixel.h"

extern char** environ;

namespace runningapp {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline fs::path executable() {
    // Tests live in <build>/tests; the application in <build>.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
}

// In a forked child before it runs its program: it ends when the test
// process does, so a test that dies holds no program that keeps its output
// open (the test runner would wait for it until its time limit).
inline void endWithTest() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// A connection of the test's own to `display`. Windows of other clients
// come and go between a query and the next look at them; Xlib's default
// answer to such an error ends the whole test process, so the test's
// connections take errors as the empty answers they return.
inline Display* openDisplay(const std::string& display) {
    static const bool quiet = [] {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        return true;
    }();
    (void)quiet;
    return XOpenDisplay(display.c_str());
}

// A person's keyboard (and pointer) on the display, through the X server's
// test extension.
class Keyboard {
public:
    explicit Keyboard(const std::string& display) : d_(openDisplay(display)) {}
    ~Keyboard() {
        if (d_) XCloseDisplay(d_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    explicit operator bool() const { return d_ != nullptr; }
    // Presses `key` while `held` are down, as a person types a combination.
    void press(KeySym key, std::initializer_list<KeySym> held = {}) {
        for (KeySym h : held) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, h), True, CurrentTime);
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), True, CurrentTime);
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), False, CurrentTime);
        for (auto h = std::rbegin(held); h != std::rend(held); ++h)
            XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *h), False, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Lower-case letters and digits, one key each.
    void type(const std::string& text) {
        for (char ch : text) press(XStringToKeysym(std::string(1, ch).c_str()));
    }
    void movePointer(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XSync(d_, False);
    }

private:
    Display* d_;
};

class RunningApplication {
public:
    // On `display` (an X display) when given, else offscreen; `env` adds to
    // its environment. `launcher` runs it (its arguments come first), as a
    // test desktop's launcher() runs it inside that desktop.
    RunningApplication(const fs::path& home, const fs::path& socket,
                       const std::string& display = {},
                       const std::vector<std::pair<std::string, std::string>>& env = {},
                       const std::string& argument = {},
                       const std::vector<std::string>& launcher = {}) {
        // Made before the fork: the child of a process with threads only execs.
        std::vector<std::string> args = launcher;
        args.push_back(executable().string());
        if (!argument.empty()) args.push_back(argument);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            endWithTest();
            if (display.empty()) {
                ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            } else {
                ::setenv("QT_QPA_PLATFORM", "xcb", 1);
                ::setenv("DISPLAY", display.c_str(), 1);
            }
            ::setenv("VELKA_SIM_CONTROL", socket.c_str(), 1);
            ::setenv("VELKA_LANG", "en", 1);
            ::setenv("HOME", home.c_str(), 1);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    // An application that does not end on SIGTERM is a fault of its own,
    // told as one, rather than a test that hangs until its time is up.
    ~RunningApplication() {
        if (pid_ <= 0 || ended_) return;
        if (stop(SIGTERM, std::chrono::seconds(20))) return;
        ADD_FAILURE() << "the application (pid " << pid_ << ") did not end within 20 s of SIGTERM";
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    // Reaps what ended: the pid is then no longer ours to signal or wait on.
    bool alive() {
        if (pid_ <= 0 || ended_) return false;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno == ECHILD)) {
            ended_ = true;
            status_ = status;
        }
        return r == 0;
    }
    // Sends `signal` and waits up to `limit` for the exit; its wait status,
    // or none when it did not end in time (it is killed then).
    std::optional<int> stop(int signal, std::chrono::seconds limit) {
        if (pid_ <= 0 || ended_) return status_;
        ::kill(pid_, signal);
        const auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) {
                ended_ = true;
                status_ = status;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// One line out, one line back; absent when the socket is not there (yet).
// `as`: connect as that user (the application answers its own user only;
// a test desktop runs it as the desktop's user, the test runs as root).
inline std::optional<nlohmann::json> ask(const fs::path& socket, const nlohmann::json& request,
                                         std::optional<uid_t> as = std::nullopt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    // The peer's credentials are those in effect at connect().
    const uid_t was = ::geteuid();
    const bool switched = as && *as != was && ::seteuid(*as) == 0;
    const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (switched && ::seteuid(was) != 0) std::abort();
    if (connected != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // A main thread that stops answering is seen as no answer, not as a
    // test that hangs.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string line = request.dump() + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        ::close(fd);
        return std::nullopt;
    }
    std::string reply;
    char buffer[4096];
    while (reply.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (reply.find('\n') == std::string::npos) return std::nullopt;
    return nlohmann::json::parse(reply.substr(0, reply.find('\n')), nullptr, false);
}

// Under the sanitizers, what the application's helpers need: the now-playing
// helper loads the instrumented module into perl, which is not built with
// the sanitizer, so its runtime goes first. Nothing otherwise.
inline std::vector<std::pair<std::string, std::string>> sanitizerRuntimeForHelpers() {
#ifdef __SANITIZE_ADDRESS__
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find('/'); at != std::string::npos && line.find("libasan.so", at) != std::string::npos)
            return {{"LD_PRELOAD", line.substr(at)}, {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0"}};
#endif
    return {};
}

// Real time: the application is another process with its own clock.
template <class Predicate>
bool within(std::chrono::seconds limit, Predicate done) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The island's state once the application answers on its socket; none when
// it does not within 30 s.
inline std::optional<nlohmann::json> firstIslandState(const fs::path& socket,
                                                      std::optional<uid_t> as = std::nullopt) {
    std::optional<nlohmann::json> state;
    // A sanitized build that starts beside a suite's other starts can take
    // half a minute; the test's own limit is two.
    within(std::chrono::seconds(60), [&] {
        state = ask(socket, {{"event", "island"}}, as);
        return state.has_value();
    });
    return state;
}

// What the screen shows at (x, y) (top-left origin), 0xRRGGBB.
inline uint32_t screenPixel(const std::string& display, int x, int y) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    uint32_t value = 0xdeadbeef;
    if (!xcb_connection_has_error(c))
        value = testsupport::xPixel(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, x, y);
    xcb_disconnect(c);
    return value;
}

// The pointer of a person, through the X server's test extension.
class Pointer {
public:
    explicit Pointer(const std::string& display) : x_(openDisplay(display)) {}
    ~Pointer() {
        if (x_) XCloseDisplay(x_);
    }
    explicit operator bool() const { return x_ != nullptr; }
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(x_, -1, x, y, CurrentTime);
        XFlush(x_);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // Moves in `steps` even steps, as a hand would.
    void glide(int fromX, int fromY, int toX, int toY, int steps) {
        for (int i = 1; i <= steps; ++i)
            moveTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    }
    void button(bool down) {
        XTestFakeButtonEvent(x_, 1, down ? True : False, CurrentTime);
        XFlush(x_);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

private:
    Display* x_;
};

// Whether `program` is on the PATH.
inline bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// Another program on the display, ended with the test.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log = "/dev/null") {
        std::vector<char*> argv;
        std::vector<std::string> a = args;
        for (auto& s : a) argv.push_back(s.data());
        argv.push_back(nullptr);
        std::vector<std::string> e;
        for (char** v = environ; *v; ++v) e.emplace_back(*v);
        for (const auto& s : env) e.push_back(s);
        std::vector<char*> envp;
        for (auto& s : e) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { stop(); }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        const auto end = Clock::now() + 3s;
        while (Clock::now() < end && ::waitpid(pid_, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(20ms);
        if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// What a child printed to the pipe whose reading end is `fd` (closed here),
// read to its end, and whether the child then exited with status 0.
struct Printed {
    bool succeeded = false;
    std::string text;
};
inline Printed readToEndAndWait(int fd, pid_t pid) {
    Printed printed;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) printed.text.append(buffer.data(), size_t(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    printed.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return printed;
}

// What a plain start prints for a report `argument` (`--dump`, `--energy`):
// the desktop platform, never driven from outside, with `home` and the
// variables of `env` (the test's buses among them).
inline Printed plainReport(const char* argument, const fs::path& home,
                           const std::vector<std::pair<std::string, std::string>>& env) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        endWithTest();
        ::dup2(out[1], 1);
        ::setenv("HOME", home.c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::unsetenv("VELKA_SIM_CONTROL");
        ::unsetenv("VELKA_PLATFORM");
        const std::string exe = executable().string();
        ::execl(exe.c_str(), exe.c_str(), argument, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    return readToEndAndWait(out[0], pid);
}

}  // namespace runningapp
