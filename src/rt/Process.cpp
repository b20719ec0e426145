#include "rt/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

extern char** environ;

namespace rt {

void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGPIPE, &sa, nullptr);
    });
}

namespace {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(std::exchange(o.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

std::string errnoText(int err) {
    return std::strerror(err);
}

// A descriptor that becomes readable when the child exits (Linux 5.3+). Called
// directly: the C library's declaration of it is not usable from C++ here.
int openPidFd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Keeps the child's source descriptors away from 0..2, so placing one onto
// its standard slot can never overwrite another that is still to be placed.
bool moveAboveStdio(UniqueFd& fd) {
    if (fd.get() > 2) return true;
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    fd.reset(moved);
    return true;
}

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) < 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return moveAboveStdio(readEnd) && moveAboveStdio(writeEnd);
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The process groups that children of `run` and `launch` lead. A child that
// goes may leave members of its group behind (a shell's background job, or
// the children of one killed outright); its group id stays theirs while any
// is there, so the group is kept here until it is empty and ended at the
// application's exit with the groups of the children still running.
class ChildGroups {
public:
    static ChildGroups& shared() {
        // Never destroyed: the exit handler may run after static destructors.
        static ChildGroups* groups = new ChildGroups;
        return *groups;
    }

    void started(pid_t pid) {
        std::lock_guard lock(mutex_);
        if (!registered_) registered_ = std::atexit([] { shared().endAll(); }) == 0;
        pruneLocked();
        running_.insert(pid);
    }

    // After `pid` was reaped (a detached child's pid is not one of them).
    void reaped(pid_t pid) {
        std::lock_guard lock(mutex_);
        if (!running_.erase(pid)) return;
        // The number cannot name another group while a member is left.
        if (::kill(-pid, 0) == 0) leftover_.insert(pid);
        pruneLocked();
    }

    void endAll() {
        std::lock_guard lock(mutex_);
        pruneLocked();
        for (const auto* set : {&running_, &leftover_})
            for (pid_t group : *set) ::kill(-group, SIGKILL);
    }

private:
    void pruneLocked() {
        std::erase_if(leftover_, [](pid_t group) { return ::kill(-group, 0) != 0; });
    }

    std::mutex mutex_;
    std::set<pid_t> running_;
    std::set<pid_t> leftover_;
    bool registered_ = false;
};

// What the child reports before it gives up.
enum class Stage : int { session = 1, stdio = 2, chdir = 3, exec = 4 };
struct ChildFailure {
    Stage stage;
    int err;
};

struct Spawned {
    pid_t pid = -1;
    UniqueFd in;   // write end of the child's stdin pipe
    UniqueFd out;  // read end of its stdout pipe
    UniqueFd err;  // read end of its stderr pipe
};

struct SpawnFailure {
    int err = 0;
    std::string message;
};

std::vector<std::string> buildEnvironment(const Command& c) {
    std::map<std::string, std::string> env;
    if (c.environment) {
        env = *c.environment;
    } else {
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            auto eq = entry.find('=');
            if (eq == std::string_view::npos) continue;
            env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
        }
    }
    for (const auto& [name, value] : c.environmentChanges) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> out;
    out.reserve(env.size());
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

[[noreturn]] void childFail(int reportFd, Stage stage) {
    ChildFailure f{stage, errno};
    ssize_t ignored = ::write(reportFd, &f, sizeof f);
    (void)ignored;
    ::_exit(127);
}

// Everything here runs between fork and exec in a copy of a possibly
// multi-threaded process, so it uses async-signal-safe calls only.
[[noreturn]] void childAfterFork(bool newSession, const int (&slots)[3], const char* cwd,
                                 const char* path, char* const* argv, char* const* envp,
                                 int reportFd, pid_t parent) {
    if (newSession ? ::setsid() < 0 : ::setpgid(0, 0) < 0) childFail(reportFd, Stage::session);
    // A child that is not detached ends with the application even when the
    // application dies without ending it (a crash, a SIGKILL), and one whose
    // parent died before this line does not start.
    if (!newSession && (::prctl(PR_SET_PDEATHSIG, SIGKILL) < 0 || ::getppid() != parent))
        ::_exit(127);
    for (int slot = 0; slot < 3; ++slot) {
        if (slots[slot] < 0) continue;  // inherited as it is
        if (::dup2(slots[slot], slot) < 0) childFail(reportFd, Stage::stdio);
    }
    if (cwd && ::chdir(cwd) < 0) childFail(reportFd, Stage::chdir);
    // Nothing of the application's survives exec but 0..2.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) < 0) {
        long max = ::sysconf(_SC_OPEN_MAX);
        if (max < 0 || max > 65536) max = 65536;
        for (int fd = 3; fd < max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, envp);
    childFail(reportFd, Stage::exec);
}

std::string failureText(const Command& c, const ChildFailure& f) {
    switch (f.stage) {
        case Stage::chdir:
            return "cannot enter working folder " + c.workingDirectory + ": " + errnoText(f.err);
        case Stage::exec:
            return "cannot run " + c.executable + ": " + errnoText(f.err);
        case Stage::stdio:
            return "cannot set up standard streams for " + c.executable + ": " + errnoText(f.err);
        case Stage::session:
            return "cannot start a process group for " + c.executable + ": " + errnoText(f.err);
    }
    return "cannot run " + c.executable;
}

bool spawn(const Command& c, bool newSession, Spawned& result, SpawnFailure& failure) {
    ignoreSigpipe();
    auto fail = [&](int err, std::string message) {
        failure.err = err;
        failure.message = std::move(message);
        return false;
    };
    if (c.executable.empty()) return fail(ENOENT, "cannot run an empty executable path");

    // Everything the child needs is built before fork.
    std::vector<std::string> argStore;
    argStore.push_back(c.executable);
    argStore.insert(argStore.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = buildEnvironment(c);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    UniqueFd devNull;
    auto needNull = [&] {
        if (devNull) return true;
        devNull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        return devNull && moveAboveStdio(devNull);
    };
    UniqueFd childEnds[3];
    UniqueFd parentEnds[3];
    const Stdio modes[3] = {c.stdinMode, c.stdoutMode, c.stderrMode};
    int slots[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        switch (modes[i]) {
            case Stdio::inherit:
                break;
            case Stdio::null:
                if (!needNull()) return fail(errno, "cannot open /dev/null: " + errnoText(errno));
                slots[i] = devNull.get();
                break;
            case Stdio::pipe: {
                UniqueFd r, w;
                if (!makePipe(r, w))
                    return fail(errno, "cannot create a pipe: " + errnoText(errno));
                childEnds[i] = std::move(i == 0 ? r : w);
                parentEnds[i] = std::move(i == 0 ? w : r);
                slots[i] = childEnds[i].get();
                break;
            }
        }
    }
    UniqueFd reportRead, reportWrite;
    if (!makePipe(reportRead, reportWrite))
        return fail(errno, "cannot create a pipe: " + errnoText(errno));

    // Signals stay blocked across fork so that no handler of the application
    // runs in the child before the child has reset them.
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        childAfterFork(newSession, slots,
                       c.workingDirectory.empty() ? nullptr : c.workingDirectory.c_str(),
                       c.executable.c_str(), argv.data(), envp.data(), reportWrite.get(), parent);
    }
    int forkErr = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) return fail(forkErr, "cannot start " + c.executable + ": " + errnoText(forkErr));
    if (!newSession) ChildGroups::shared().started(pid);

    reportWrite.reset();
    for (auto& fd : childEnds) fd.reset();
    devNull.reset();

    // EOF means exec succeeded (the report pipe is close-on-exec).
    ChildFailure report{};
    size_t got = 0;
    while (got < sizeof report) {
        ssize_t n =
            ::read(reportRead.get(), reinterpret_cast<char*>(&report) + got, sizeof report - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > 0) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ChildGroups::shared().reaped(pid);
        if (got < sizeof report) return fail(EIO, "cannot run " + c.executable);
        return fail(report.err, failureText(c, report));
    }
    result.pid = pid;
    result.in = std::move(parentEnds[0]);
    result.out = std::move(parentEnds[1]);
    result.err = std::move(parentEnds[2]);
    return true;
}

// The child leads its own group; if it left that group, reach it alone.
void signalGroup(pid_t pid, int sig) {
    if (pid <= 0) return;
    if (::kill(-pid, sig) < 0) ::kill(pid, sig);
}

// Reaps the children nobody waits for any more (detached ones, and launched
// ones whose Process went away while they ran). One thread serves them all,
// so a child costs a descriptor here, not a thread: it sleeps in poll on the
// children's process descriptors and a wake-up descriptor for new ones.
// Children without a process descriptor are looked at on a slow tick.
class Reaper {
public:
    static Reaper& shared() {
        // Never destroyed: its thread runs for the rest of the process.
        static Reaper* reaper = new Reaper;
        return *reaper;
    }

    void add(pid_t pid) {
        int pidFd = openPidFd(pid);
        {
            std::lock_guard lock(mutex_);
            children_.push_back({pid, pidFd});
            if (!started_) {
                try {
                    std::thread([this] { run(); }).detach();
                    started_ = true;
                } catch (const std::system_error&) {
                    // No thread now: the next child tries again and is
                    // reaped together with this one.
                }
            }
        }
        uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }

private:
    struct Child {
        pid_t pid;
        int pidFd;  // -1 when the system gave none
    };

    Reaper() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    [[noreturn]] void run() {
        std::vector<pollfd> fds;
        for (;;) {
            fds.clear();
            fds.push_back({wakeFd_, POLLIN, 0});
            bool tick = false;
            {
                std::lock_guard lock(mutex_);
                for (const auto& c : children_) {
                    if (c.pidFd >= 0)
                        fds.push_back({c.pidFd, POLLIN, 0});
                    else
                        tick = true;
                }
            }
            // Without a wake-up descriptor new children are found on the tick.
            if (wakeFd_ < 0) tick = true;
            if (::poll(fds.data(), fds.size(), tick ? 200 : -1) < 0 && errno != EINTR) {
                ::poll(nullptr, 0, 200);  // cannot watch them now: look again shortly
            }
            uint64_t count;
            while (wakeFd_ >= 0 && ::read(wakeFd_, &count, sizeof count) > 0) {
            }
            std::lock_guard lock(mutex_);
            std::erase_if(children_, [](const Child& c) {
                int status;
                pid_t got = ::waitpid(c.pid, &status, WNOHANG);
                if (got == 0 || (got < 0 && errno == EINTR)) return false;
                ChildGroups::shared().reaped(c.pid);
                if (c.pidFd >= 0) ::close(c.pidFd);
                return true;
            });
        }
    }

    const int wakeFd_;
    std::mutex mutex_;
    std::vector<Child> children_;
    bool started_ = false;
};

void reapInBackground(pid_t pid) {
    Reaper::shared().add(pid);
}

void reapNow(pid_t pid) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildGroups::shared().reaped(pid);
}

// Looks at an exited child without reaping it: the zombie keeps its pid, and
// with it the process group id, reserved until we are done signalling.
std::optional<ExitStatus> peekExit(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        return std::nullopt;
    if (info.si_pid == 0) return std::nullopt;
    ExitStatus s;
    if (info.si_code == CLD_EXITED) {
        s.code = info.si_status;
    } else {
        s.code = -1;
        s.signal = info.si_status;
    }
    return s;
}

ssize_t readSome(int fd, char* buf, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buf, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

constexpr size_t kChunk = 64 * 1024;

}  // namespace

RunResult run(const Command& command, const RunOptions& options) {
    RunResult result;
    Command c = command;
    if (options.input) c.stdinMode = Stdio::pipe;
    Spawned child;
    SpawnFailure failure;
    if (!spawn(c, false, child, failure)) {
        result.error = failure.message;
        result.launchErrno = failure.err;
        return result;
    }
    result.launched = true;
    const pid_t pid = child.pid;

    // Exit is noticed in the same poll loop, so the timeout also covers a
    // child that closed its outputs but keeps running. Without a process
    // descriptor (an old kernel, a sandbox that refuses the call) the loop
    // looks for the exit on a short tick instead.
    UniqueFd exitFd(openPidFd(pid));
    constexpr int exitTickMs = 20;

    std::string_view input = options.input ? std::string_view(*options.input) : std::string_view();
    if (child.in && input.empty()) child.in.reset();
    for (int fd : {child.in.get(), child.out.get(), child.err.get()}) {
        if (fd >= 0) setNonBlocking(fd);
    }

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> termAt, killAt;
    if (options.timeout) termAt = Clock::now() + *options.timeout;

    std::vector<char> buf(kChunk);
    auto readInto = [&](UniqueFd& fd, std::string& into) {
        ssize_t n = readSome(fd.get(), buf.data(), buf.size());
        if (n > 0)
            into.append(buf.data(), static_cast<size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            fd.reset();
        return n > 0;
    };

    bool exited = false;
    for (;;) {
        if (!exited && !exitFd) exited = peekExit(pid).has_value();
        // The child has gone and nobody holds its outputs: nothing more to feed.
        if (exited && !child.out && !child.err) break;

        std::vector<pollfd> fds;
        if (child.in) fds.push_back({child.in.get(), POLLOUT, 0});
        if (child.out) fds.push_back({child.out.get(), POLLIN, 0});
        if (child.err) fds.push_back({child.err.get(), POLLIN, 0});
        if (!exited && exitFd) fds.push_back({exitFd.get(), POLLIN, 0});

        int timeoutMs = -1;
        if (auto next = killAt ? killAt : termAt) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        if (!exited && !exitFd && (timeoutMs < 0 || timeoutMs > exitTickMs)) timeoutMs = exitTickMs;
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno != EINTR) break;

        auto now = Clock::now();
        if (termAt && now >= *termAt) {
            result.timedOut = true;
            signalGroup(pid, SIGTERM);
            termAt.reset();
            killAt = now + options.killGrace;
        } else if (killAt && now >= *killAt) {
            // The grace is over. The child itself is killed even if it left
            // its group; a descendant in a session of its own may still hold
            // the output pipes, and waiting for it could take for ever. So
            // what was written so far is kept and the pipes are let go.
            signalGroup(pid, SIGKILL);
            ::kill(pid, SIGKILL);
            for (auto* stream : {&child.out, &child.err}) {
                std::string& into = stream == &child.out ? result.out : result.err;
                while (*stream && readInto(*stream, into)) {
                }
            }
            break;
        }
        if (ready <= 0) continue;

        for (const auto& p : fds) {
            if (p.revents == 0) continue;
            if (p.fd == child.in.get()) {
                ssize_t n = ::write(p.fd, input.data(), std::min(input.size(), kChunk));
                if (n > 0) {
                    input.remove_prefix(static_cast<size_t>(n));
                    if (input.empty()) child.in.reset();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    child.in.reset();  // EPIPE: the child stopped reading
                }
            } else if (p.fd == child.out.get()) {
                readInto(child.out, result.out);
            } else if (p.fd == child.err.get()) {
                readInto(child.err, result.err);
            } else if (p.fd == exitFd.get()) {
                exited = peekExit(pid).has_value();
            }
        }
    }
    child.in.reset();
    child.out.reset();
    child.err.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ChildGroups::shared().reaped(pid);
    if (WIFEXITED(status)) {
        result.status.code = WEXITSTATUS(status);
        result.status.signal = 0;
    } else if (WIFSIGNALED(status)) {
        result.status.code = -1;
        result.status.signal = WTERMSIG(status);
    }
    return result;
}

DetachedResult startDetached(const Command& command) {
    DetachedResult result;
    Command c = command;
    for (Stdio* m : {&c.stdinMode, &c.stdoutMode, &c.stderrMode}) {
        if (*m == Stdio::pipe) *m = Stdio::null;
    }
    Spawned child;
    SpawnFailure failure;
    if (!spawn(c, true, child, failure)) {
        result.error = failure.message;
        return result;
    }
    result.launched = true;
    result.pid = child.pid;
    reapInBackground(child.pid);
    return result;
}

struct Process::Impl : std::enable_shared_from_this<Process::Impl> {
    MainLoop* loop = nullptr;
    Handlers handlers;
    pid_t pid = -1;
    UniqueFd in, out, err, exitFd;
    FdWatch outWatch, errWatch, exitWatch;
    std::optional<ExitStatus> exitStatus;
    bool reaped = false;
    bool destroyed = false;

    void onReadable(bool isOut) {
        auto self = shared_from_this();  // a handler may destroy the Process
        UniqueFd& fd = isOut ? out : err;
        if (!fd) return;
        char buf[kChunk];
        ssize_t n = readSome(fd.get(), buf, sizeof buf);
        if (n > 0) {
            auto handler = isOut ? handlers.onStdout : handlers.onStderr;
            if (handler) handler(std::string_view(buf, static_cast<size_t>(n)));
            return;
        }
        if (n < 0 && errno == EAGAIN) return;
        (isOut ? outWatch : errWatch).cancel();
        fd.reset();
        finishIfDone();
    }

    void onExitReadable() {
        auto self = shared_from_this();
        if (exitStatus) return;
        exitStatus = peekExit(pid);
        if (!exitStatus) return;
        exitWatch.cancel();
        exitFd.reset();
        finishIfDone();
    }

    void finishIfDone() {
        if (destroyed || reaped || !exitStatus || out || err) return;
        reapNow(pid);  // already a zombie: returns at once
        reaped = true;
        in.reset();
        auto handler = std::move(handlers.onExit);
        handlers = {};
        if (handler) handler(*exitStatus);
    }
};

Process::Process(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Process> Process::launch(MainLoop& loop, const Command& command, Handlers handlers,
                                         std::string* error) {
    Spawned child;
    SpawnFailure failure;
    if (!spawn(command, false, child, failure)) {
        if (error) *error = failure.message;
        return nullptr;
    }
    UniqueFd exitFd(openPidFd(child.pid));
    if (!exitFd) {
        int e = errno;
        signalGroup(child.pid, SIGKILL);
        reapNow(child.pid);
        if (error) *error = "cannot watch " + command.executable + ": " + errnoText(e);
        return nullptr;
    }
    auto impl = std::make_shared<Impl>();
    impl->loop = &loop;
    impl->handlers = std::move(handlers);
    impl->pid = child.pid;
    impl->in = std::move(child.in);
    impl->out = std::move(child.out);
    impl->err = std::move(child.err);
    impl->exitFd = std::move(exitFd);
    std::weak_ptr<Impl> weak = impl;
    if (impl->out) {
        setNonBlocking(impl->out.get());
        impl->outWatch = loop.watch(impl->out.get(), [weak] {
            if (auto s = weak.lock(); s && !s->destroyed) s->onReadable(true);
        });
    }
    if (impl->err) {
        setNonBlocking(impl->err.get());
        impl->errWatch = loop.watch(impl->err.get(), [weak] {
            if (auto s = weak.lock(); s && !s->destroyed) s->onReadable(false);
        });
    }
    impl->exitWatch = loop.watch(impl->exitFd.get(), [weak] {
        if (auto s = weak.lock(); s && !s->destroyed) s->onExitReadable();
    });
    return std::unique_ptr<Process>(new Process(std::move(impl)));
}

Process::~Process() {
    Impl& s = *impl_;
    s.destroyed = true;
    s.outWatch.cancel();
    s.errWatch.cancel();
    s.exitWatch.cancel();
    s.in.reset();
    s.out.reset();
    s.err.reset();
    s.exitFd.reset();
    s.handlers = {};
    if (s.pid > 0 && !s.reaped) {
        signalGroup(s.pid, SIGKILL);
        if (s.exitStatus)
            reapNow(s.pid);
        else
            reapInBackground(s.pid);
        s.reaped = true;
    }
}

bool Process::write(std::string_view data) {
    Impl& s = *impl_;
    if (!s.in) return false;
    while (!data.empty()) {
        ssize_t n = ::write(s.in.get(), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            s.in.reset();  // EPIPE: the child no longer reads
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void Process::closeStdin() {
    impl_->in.reset();
}

void Process::terminate() {
    if (!impl_->reaped) signalGroup(impl_->pid, SIGTERM);
}

void Process::kill() {
    if (!impl_->reaped) signalGroup(impl_->pid, SIGKILL);
}

pid_t Process::pid() const {
    return impl_->pid;
}

bool Process::isRunning() const {
    return !impl_->exitStatus;
}

}  // namespace rt
