/*
 * Runs a dbus-daemon of its own in a temporary folder and starts programs and dbusmock services
 * against it. The constructor writes the configuration, and address_ is set only once the daemon's
 * socket appears; children get that address for both the session and the system bus. Programs
 * begun through start() are remembered and ended before the daemon. Questions to the bus run gdbus
 * and block until it ends, so each look costs a process start.
 */
#include "support/services/PrivateBus.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <thread>

namespace testsupport {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// A configuration that lets every connection of this user talk to every
// other, own any name and become a monitor: what a test needs of a session
// bus and of the system bus it plays. The services it may start are only
// those of its own folder, never the machine's.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <servicedir>@SERVICES@</servicedir>
  <!-- As large as a desktop's session bus takes them. -->
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A command line and environment made ready before the fork: a child of a
// process with threads may only make system calls until it runs the
// program, since another thread may have held the allocator's lock when it
// was copied (under the sanitizers that child then waits for ever).
struct Prepared {
    // All strings are in place before a pointer to them is taken, since a growing vector moves its
    // strings. A name in `env` replaces the inherited one: with HOME in `env`, the inherited HOME
    // entry is left out and the new one added.
    Prepared(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) : argv_(argv) {
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            if (!env.count(std::string(name))) envText_.emplace_back(entry);
        }
        for (const auto& [name, value] : env) envText_.push_back(name + "=" + value);
        for (auto& a : argv_) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : envText_) envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    std::vector<char*> args, envp;

private:
    std::vector<std::string> argv_, envText_;
};

// Gives the child's pid, or -1 when fork fails; a program that can't be run shows only as a child
// that ends with 127. The death signal follows the thread that forked, so a child started from a
// short-lived thread dies with it. A name without a slash is looked up in this process's PATH, not
// in the one from `env`.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, bool quiet) {
    Prepared ready(argv, env);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (quiet) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
    }
    ::execvpe(ready.args[0], ready.args.data(), ready.envp.data());
    ::_exit(127);
}

void end(pid_t pid) {
    // kill() with 0 or -1 would reach the whole process group or every process it may signal, and
    // both values can arrive here: 0 for no daemon, -1 for a failed fork.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // 100 looks 20 ms apart give the program about 2 s to leave by itself; waitpid also collects
    // it, so no zombie stays.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A command's standard output, for the few blocking looks a test takes.
std::string output(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int pipefd[2];
    // Close-on-exec keeps the pipe out of programs that other threads start meanwhile; a write end
    // held there would keep the read below from ending. The copy that dup2 makes does not carry
    // the flag.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return {};
    Prepared ready(argv, env);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipefd[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 2);
        ::execvpe(ready.args[0], ready.args.data(), ready.envp.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    std::string out;
    std::array<char, 4096> buffer{};
    // Read to the end before waiting: a child with more output than the pipe holds would block on
    // its write and never exit.
    for (ssize_t n; (n = ::read(pipefd[0], buffer.data(), buffer.size())) > 0;) out.append(buffer.data(), size_t(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return out;
}

}  // namespace

PrivateBus::PrivateBus() {
    char name[] = "/tmp/velka-bus-XXXXXX";
    if (!::mkdtemp(name)) {
        problem_ = "no temporary folder";
        return;
    }
    folder_ = name;
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) {
        problem_ = "dbus-daemon missing";
        return;
    }
    const std::string socket = (folder_ / "bus").string();
    const auto services = folder_ / "services";
    std::filesystem::create_directories(services);
    const std::string config = busConfiguration(socket, services.string());
    // GSettings' dconf backend writes through its service, which a session
    // bus starts on the first write; started by this bus, it keeps its
    // settings in the home of the test that made the bus, and it ends when
    // the bus does (it quits when its connection closes).
    if (::access("/usr/libexec/dconf-service", X_OK) == 0)
        std::ofstream(services / "ca.desrt.dconf.service")
            << "[D-BUS Service]\nName=ca.desrt.dconf\nExec=/usr/libexec/dconf-service\n";
    // The unnamed stream is flushed and closed at the end of this statement, so the daemon finds
    // the whole file.
    std::ofstream(folder_ / "bus.conf") << config;
    if (startDaemon()) address_ = "unix:path=" + socket;
}

// The old socket file goes first, or after a restart the loop below could take it for the new
// daemon's and return too early.
bool PrivateBus::startDaemon() {
    const std::string socket = (folder_ / "bus").string();
    ::unlink(socket.c_str());
    daemon_ = spawn({"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + (folder_ / "bus.conf").string()},
                    {}, true);
    // 500 looks 10 ms apart make about 5 s; a daemon that exits sooner ends the wait at once.
    for (int i = 0; i < 500; ++i) {
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
        if (::waitpid(daemon_, nullptr, WNOHANG) == daemon_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    problem_ = "dbus-daemon did not start";
    end(daemon_);
    daemon_ = 0;
    return false;
}

PrivateBus::~PrivateBus() {
    // The latest goes first, and all go before the daemon, so that they still have their bus while
    // they shut down.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) end(*it);
    end(daemon_);
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::map<std::string, std::string> PrivateBus::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"DBUS_SYSTEM_BUS_ADDRESS", address_}};
}

pid_t PrivateBus::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    auto all = environment();
    for (const auto& [k, v] : env) all[k] = v;
    const pid_t pid = spawn(argv, all, true);
    if (pid > 0) children_.push_back(pid);
    return pid;
}

void PrivateBus::stop(pid_t pid) {
    end(pid);
    // Forgotten here so that the destructor does not signal a number the system may have given to
    // another process.
    std::erase(children_, pid);
}

bool PrivateBus::startTemplate(const std::string& name, const std::string& busName, const std::string& parameters) {
    if (!ok()) return false;
    if (::access(kPython, X_OK) != 0) {
        problem_ = "/usr/bin/python3 missing";
        return false;
    }
    std::vector<std::string> argv = {kPython, "-m", "dbusmock", "--template", name};
    if (!parameters.empty()) {
        argv.push_back("--parameters");
        argv.push_back(parameters);
    }
    // A pid does not show that the mock works, so the name's appearance on the bus decides. A mock
    // that fails this stays in children_ and is ended with the rest.
    start(argv);
    if (!waitForOwner(busName)) {
        problem_ = "the " + name + " mock did not start (python3-dbusmock missing?)";
        return false;
    }
    return true;
}

bool PrivateBus::startMock(const std::string& busName, const std::string& path, const std::string& interface) {
    if (!ok()) return false;
    start({kPython, "-m", "dbusmock", "--session", busName, path, interface});
    if (!waitForOwner(busName)) {
        problem_ = "the mock of " + busName + " did not start (python3-dbusmock missing?)";
        return false;
    }
    return true;
}

// gdbus prints "(true,)" or "(false,)"; a failed call gives no text and so counts as no owner. The
// question goes to the bus itself and does not start the service.
bool PrivateBus::hasOwner(const std::string& busName) const {
    const std::string answer =
        output({"gdbus", "call", "--address", address_, "--dest", "org.freedesktop.DBus", "--object-path",
                "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", busName},
               {});
    return answer.find("true") != std::string::npos;
}

bool PrivateBus::waitForOwner(const std::string& busName, bool owned, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasOwner(busName) == owned) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return hasOwner(busName) == owned;
}

// `method` is interface and member joined by a dot, as gdbus takes it. The reply comes back as
// gdbus prints it, or empty when the call failed.
std::string PrivateBus::call(const std::string& busName, const std::string& path, const std::string& method,
                             const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"gdbus", "call", "--address", address_, "--dest", busName,
                                     "--object-path", path, "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return output(argv, {});
}

// The new daemon has the same configuration and socket path, so address_ is left as it is.
// Programs in children_ are neither ended nor started again, and their connections to the old
// daemon are gone.
bool PrivateBus::restart() {
    end(daemon_);
    daemon_ = 0;
    return startDaemon();
}

std::string busConfiguration(const std::string& socket, const std::string& services) {
    std::string config = kConfig;
    config.replace(config.find("@SOCKET@"), 8, socket);
    const std::string dir = "  <servicedir>@SERVICES@</servicedir>\n";
    // `dir` must match the line in kConfig to the last space and newline. It is looked up after
    // the socket path went in, since that shifts the text behind it.
    const auto at = config.find(dir);
    if (services.empty()) config.erase(at, dir.size());
    else config.replace(config.find("@SERVICES@"), 10, services);
    return config;
}

}  // namespace testsupport
