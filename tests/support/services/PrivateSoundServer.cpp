/*
 * Writes a daemon script and a client configuration into a fresh temporary folder, runs pulseaudio
 * on them and polls until pactl gets an answer. The daemon, pactl and the clients are all forked
 * by one function, which hands them a newly built environment instead of the test's own. The
 * folder outlives a stop, so a later start finds the same script and socket path. A pid is kept
 * only until it has been waited for, so no signal goes to a number the system may have reused.
 * Teardown runs clients first, then the server, then the folder.
 */
#include "support/services/PrivateSoundServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A name with a slash is returned unchecked, so a wrong path shows only when the exec fails. An
// unset or empty PATH falls back to the usual three folders.
std::optional<fs::path> onPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return fs::path(name);
    const char* path = std::getenv("PATH");
    std::stringstream list(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(list, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A value for a module argument: the module's parser takes quoted text.
std::string quotedProperties(const PrivateSoundServer::Sink& sink) {
    // For the default speakers this gives "device.description='Speakers' device.bus='pci'", outer
    // quotes included. Values go in unescaped, so they must hold no quotes.
    std::string out = "device.description='" + sink.description + "'";
    for (const auto& [key, value] : sink.properties) out += " " + key + "='" + value + "'";
    return "\"" + out + "\"";
}

// Blocks without a limit; a signal that interrupts the wait restarts it, any other error ends it.
void waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

PrivateSoundServer::PrivateSoundServer(std::vector<Sink> sinks) : sinks_(std::move(sinks)) {
    for (const char* tool : {"pulseaudio", "pactl", "paplay"}) {
        // Returning here leaves the folder path empty, which makes start() refuse and gives the
        // destructor nothing to remove.
        if (!onPath(tool)) {
            missing_ = std::string(tool) + " is not installed";
            return;
        }
    }
    std::string pattern = (fs::temp_directory_path() / "velka-sound-XXXXXX").string();
    // mkdtemp writes the real name over the X's, so `pattern` holds the created folder afterwards.
    if (!::mkdtemp(pattern.data())) {
        missing_ = "no temporary folder";
        return;
    }
    folder_ = pattern;
    socket_ = folder_ / "native";
    fs::create_directories(folder_ / "home" / ".config");
    fs::create_directories(folder_ / "runtime");
    ::chmod((folder_ / "runtime").c_str(), 0700);
    // Keeps client libraries from launching a server of their own while this one is stopped.
    std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    std::ofstream script(folder_ / "server.pa");
    // The daemon runs with -n, without its default script, so the socket exists only because it is
    // loaded here.
    script << "load-module module-native-protocol-unix socket=" << socket_.string()
           << " auth-anonymous=1\n";
    for (const auto& sink : sinks_)
        script << "load-module module-null-sink sink_name=" << sink.name
               << " sink_properties=" << quotedProperties(sink) << "\n";
    if (!sinks_.empty()) script << "set-default-sink " << sinks_.front().name << "\n";
    // Flushes the script to disk before the daemon reads it.
    script.close();
    // start() may have set a more exact reason, which is kept.
    if (!start() && missing_.empty()) missing_ = "the sound server did not start";
}

PrivateSoundServer::~PrivateSoundServer() {
    for (pid_t client : clients_) {
        ::kill(client, SIGKILL);
        waitFor(client);
    }
    stop();
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

std::vector<std::pair<std::string, std::string>> PrivateSoundServer::environment() const {
    // Nothing here creates this path, so a bus connection fails instead of reaching the machine's
    // bus.
    const std::string noBus = "unix:path=" + (folder_ / "no-bus").string();
    return {{"PULSE_SERVER", address()},
            {"PULSE_CLIENTCONFIG", (folder_ / "client.conf").string()},
            {"HOME", (folder_ / "home").string()},
            {"XDG_CONFIG_HOME", (folder_ / "home" / ".config").string()},
            {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
            {"DBUS_SESSION_BUS_ADDRESS", noBus},
            {"DBUS_SYSTEM_BUS_ADDRESS", noBus}};
}

// Gives -1 when the program is not found or the fork fails; a failed exec shows only later, as
// exit status 127. A negative `output` sends stdout to /dev/null. The death signal follows the
// thread that forked, so call this from a thread that outlives the child.
pid_t PrivateSoundServer::spawn(const std::vector<std::string>& arguments,
                                const std::vector<std::pair<std::string, std::string>>& environment,
                                int output) const {
    if (arguments.empty()) return -1;
    const auto program = onPath(arguments.front());
    if (!program) return -1;
    // Everything the child needs is made before the fork: it only execs.
    std::vector<std::string> env;
    for (const char* keep : {"PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS",
                             "UBSAN_OPTIONS"}) {
        // A variable the caller sets is not also copied from the test, which would put it in the
        // list twice.
        const bool replaced =
            std::any_of(environment.begin(), environment.end(),
                        [&](const auto& entry) { return entry.first == keep; });
        if (const char* value = std::getenv(keep); value && !replaced)
            env.push_back(std::string(keep) + "=" + value);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    // These pointers lead into the strings of `env`, which must not change from here on.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& entry : args) argv.push_back(entry.data());
    argv.push_back(nullptr);
    const std::string log = (folder_ / (fs::path(*program).filename().string() + ".log")).string();
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The child ends with the test, even when the test dies.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl took effect, no signal would ever come; a changed parent
    // reveals that.
    if (::getppid() != parent) ::_exit(127);
    const int null = ::open("/dev/null", O_RDWR);
    const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(null, 0);
    ::dup2(output >= 0 ? output : null, 1);
    ::dup2(errors >= 0 ? errors : null, 2);
    ::execve(program->c_str(), argv.data(), envp.data());
    ::_exit(127);
}

// Does nothing when the server already runs.
bool PrivateSoundServer::start() {
    if (pid_ > 0) return true;
    if (folder_.empty()) return false;
    auto env = environment();
    // That address is for clients; the daemon takes its socket from the script.
    std::erase_if(env, [](const auto& entry) { return entry.first == "PULSE_SERVER"; });
    // No daemon of its own, no real-time scheduling (which would ask the
    // bus), no exit while idle, and modules may be loaded from outside.
    const pid_t pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                             "--disallow-module-loading=no", "--log-target=stderr",
                             "-F", (folder_ / "server.pa").string()},
                            env, -1);
    if (pid <= 0) return false;
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Reaps a daemon that exited early, for instance over a bad script, and clears the pid so
        // stop() won't signal it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            missing_ = "the sound server exited at its start";
            return false;
        }
        // The socket file alone does not prove that the server answers, so pactl has to succeed
        // too. That call may take 10 s itself, so the wait can outlast its 20 s.
        if (fs::exists(socket_) && pactl({"info"}).status == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    return false;
}

void PrivateSoundServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitFor(pid_);
    pid_ = 0;
    std::error_code ec;
    // A leftover socket file would make the next start() take the old one for the new server's.
    fs::remove(socket_, ec);
}

PrivateSoundServer::Result PrivateSoundServer::pactl(const std::vector<std::string>& arguments) const {
    Result result;
    int pipe[2];
    // dup2 clears close-on-exec on the child's copy only, so no other program started here holds
    // the write end open and delays the end of file.
    if (::pipe2(pipe, O_CLOEXEC) != 0) return result;
    std::vector<std::string> argv{"pactl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(argv, environment(), pipe[1]);
    ::close(pipe[1]);
    if (pid <= 0) {
        ::close(pipe[0]);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{pipe[0], POLLIN, 0};
        // Waking every 100 ms lets the deadline be checked even when pactl prints nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, size_t(n));
    }
    ::close(pipe[0]);
    ::kill(pid, SIGKILL);  // a no-op when it has finished
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Ended by a signal, as at the deadline, pactl counts as -1; what it printed until then stays
    // in `output`.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Half a second makes 24000 frames and 96000 bytes of samples; a negative length makes a file with
// a header only. Keep `amplitude` within -1 to 1, or samples leave the 16-bit range. The same
// arguments overwrite the same file.
fs::path PrivateSoundServer::toneFile(double seconds, double frequency, double amplitude) const {
    constexpr uint32_t rate = 48000;
    constexpr uint16_t channels = 2;
    const uint32_t frames = uint32_t(std::max(0.0, seconds) * rate);
    const uint32_t bytes = frames * channels * 2;
    std::ostringstream name;
    name << "tone-" << seconds << "-" << frequency << "-" << amplitude << ".wav";
    const fs::path file = folder_ / name.str();
    std::ofstream out(file, std::ios::binary);
    // Numbers are written in the machine's byte order, which fits WAV on little-endian machines.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The size counts what follows the first 8 bytes: the 44-byte header less 8, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    // Bytes per second, 192000, then bytes per frame, 4.
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    std::vector<int16_t> samples(size_t(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i) {
        // At 440 Hz one wave spans about 109 frames; amplitude 0.5 peaks near 16384.
        const auto v = int16_t(std::lround(
            32767 * amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate)));
        samples[size_t(i) * 2] = v;
        samples[size_t(i) * 2 + 1] = v;
    }
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    return file;
}

pid_t PrivateSoundServer::playTone(double seconds, double frequency, double amplitude,
                                   const std::string& sink) {
    std::vector<std::string> argv{"paplay"};
    if (!sink.empty()) argv.push_back("--device=" + sink);
    argv.push_back(toneFile(seconds, frequency, amplitude).string());
    return startClient(argv);
}

pid_t PrivateSoundServer::startClient(const std::vector<std::string>& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& extra) {
    auto env = environment();
    env.insert(env.end(), extra.begin(), extra.end());
    const pid_t pid = spawn(arguments, env, -1);
    // A failed spawn must stay out of the list: kill with -1 would signal every process the user
    // may signal.
    if (pid > 0) clients_.push_back(pid);
    return pid;
}

void PrivateSoundServer::endClient(pid_t pid) {
    auto it = std::find(clients_.begin(), clients_.end(), pid);
    // A pid not listed, or already reaped by clientRuns(), is ignored.
    if (it == clients_.end()) return;
    clients_.erase(it);
    ::kill(pid, SIGTERM);
    waitFor(pid);
}

bool PrivateSoundServer::clientRuns(pid_t pid) {
    auto it = std::find(clients_.begin(), clients_.end(), pid);
    if (it == clients_.end()) return false;
    int status = 0;
    // Zero means still running. Otherwise the client has been reaped and must leave the list, so
    // the destructor won't kill a reused pid.
    if (::waitpid(pid, &status, WNOHANG) == 0) return true;
    clients_.erase(it);
    return false;
}

}  // namespace testsupport
