/*
 * Starts a helper library inside a perl child process for tests and talks to it over pipes, plus a
 * Unix socket when steering is on. Construction sets up the socket, pipes and environment, forks,
 * then accepts the connection and applies the first steering line. Output and socket bytes collect
 * in separate buffers that outlive each call and are cut into lines; output lines become JSON,
 * while socket lines are either acknowledgements or queued calls. Waits share one poll routine
 * with a deadline, and problems are recorded as test failures instead of thrown. Destruction kills
 * a child not yet reaped and removes its temporary folder.
 */
#include "HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

extern char** environ;

namespace nowplayingtest {

// Perl loads the library named by its first argument, binds the symbol as the Perl function
// main::run and calls it. A failed load ends perl with its message on standard error, so a test
// only sees the output end.
const char* const kLoaderScript =
    "use DynaLoader;\n"
    "my $lib = DynaLoader::dl_load_file($ARGV[0], 0) or die DynaLoader::dl_error();\n"
    "my $main = DynaLoader::dl_find_symbol($lib, \"tobrel_now_playing_main\") or die "
    "DynaLoader::dl_error();\n"
    "DynaLoader::dl_install_xsub(\"main::run\", $main);\n"
    "run();";

namespace {

using Clock = std::chrono::steady_clock;
// Generous: only a broken helper ever waits this long.
constexpr auto kDeadline = std::chrono::seconds(10);

std::filesystem::path makeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nowplaying-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so the returned pattern is the real
    // folder name.
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    return pattern;
}

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative: poll takes a negative timeout as "wait forever". A deadline 40 ms in the
    // past gives 0, which makes poll check once and return.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is readable; false at the deadline.
bool waitReadable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        // A closed peer also counts as ready, so the caller's next read sees the end of file
        // instead of waiting for the deadline.
        if (ready > 0) return true;
        if (ready == 0) return false;
        // After a signal the loop goes round with the time still left, so interruptions do not
        // extend the deadline.
        if (errno != EINTR) return false;
    }
}

std::vector<std::string> childEnvironment(const Launch& launch, const std::string& socketPath) {
    // Keyed by name so that a setting below replaces the inherited one; a plain list could carry
    // the same name twice.
    std::map<std::string, std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // Only the first equals sign separates: "A=b=c" gives the name A and the value "b=c".
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        env[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    // Drop what the test run itself inherited, so that the launch options alone decide whether the
    // child sees these two.
    env.erase("TOBREL_NOW_PLAYING_DEBUG");
    env.erase("MEDIAREMOTE_SIM_SOCKET");
    if (launch.debug) env["TOBREL_NOW_PLAYING_DEBUG"] = "";
    if (launch.steer) env["MEDIAREMOTE_SIM_SOCKET"] = socketPath;
#ifdef NOWPLAYING_PRELOAD
    // A sanitizer build of the helper needs its runtime loaded first in perl.
    // Without a quarantine, memory the helper freed is used again instead of
    // being held back (and counted as resident) to catch late uses: the
    // memory tests then measure what the helper keeps, as they do without
    // the sanitizer.
    env["LD_PRELOAD"] = NOWPLAYING_PRELOAD;
    env["ASAN_OPTIONS"] = "detect_leaks=0:quarantine_size_mb=0";
#endif
    std::vector<std::string> out;
    for (const auto& [name, value] : env) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

Json info(const Json& shortKeys) {
    static const std::map<std::string, std::string> kKeys = {
        {"title", "kMRMediaRemoteNowPlayingInfoTitle"},
        {"artist", "kMRMediaRemoteNowPlayingInfoArtist"},
        {"album", "kMRMediaRemoteNowPlayingInfoAlbum"},
        {"genre", "kMRMediaRemoteNowPlayingInfoGenre"},
        {"duration", "kMRMediaRemoteNowPlayingInfoDuration"},
        {"elapsed", "kMRMediaRemoteNowPlayingInfoElapsedTime"},
        {"timestamp", "kMRMediaRemoteNowPlayingInfoTimestamp"},
        {"rate", "kMRMediaRemoteNowPlayingInfoPlaybackRate"},
        {"artwork", "kMRMediaRemoteNowPlayingInfoArtworkData"},
    };
    Json out = Json::object();
    for (const auto& [key, value] : shortKeys.items()) {
        auto found = kKeys.find(key);
        // A key without a short form passes through unchanged, so a test can also give full or
        // unknown key names.
        out[found == kKeys.end() ? key : found->second] = value;
    }
    return out;
}

HelperProcess::HelperProcess(const Launch& launch) : folder_(makeTempFolder()) {
    const std::string socketPath = (folder_ / "sim.sock").string();
    int listener = -1;
    // The socket must be listening before the fork, or the child could try to connect before there
    // is anything to connect to.
    if (launch.steer) {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0) {
            ADD_FAILURE() << "steering socket: " << std::strerror(errno);
        }
    }

    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's pipe ends out of perl. Otherwise the helper would hold a
    // write end of its own standard input and closeInput could never produce an end of file. The
    // dup2 copies in the child do not carry the flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    // Built before the fork, so the child has only system calls left to make. The pointers in envp
    // refer to these strings, which must stay alive and unchanged until then.
    const std::vector<std::string> env = childEnvironment(launch, socketPath);
    std::vector<char*> envp;
    for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string library = launch.library.string();
    const char* argv[] = {"/usr/bin/perl", "-e", kLoaderScript, library.c_str(), nullptr};

    pid_ = ::fork();
    // If the exec fails, _exit leaves without running the test program's exit handlers or flushing
    // its copied buffers; waitExit then reports 127.
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve(argv[0], const_cast<char* const*>(argv), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, output_ reaches its end once no process holds the write
    // side any more.
    input_ = in[1];
    output_ = out[0];
    // A helper that died must fail the test, not kill it.
    ::signal(SIGPIPE, SIG_IGN);

    if (launch.steer) {
        if (waitReadable(listener, Clock::now() + kDeadline)) {
            socket_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (socket_ < 0) ADD_FAILURE() << "the media framework never connected";
        ::close(listener);
        if (socket_ >= 0) steer(launch.initial);
    }
}

HelperProcess::~HelperProcess() {
    // A stored status means waitExit has already reaped the child; its process number may belong
    // to another process by now and must not be signalled.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (int fd : {input_, output_, socket_}) {
        if (fd >= 0) ::close(fd);
    }
    std::error_code ec;
    // The error-code form does not throw on a failed removal, which matters in a destructor.
    std::filesystem::remove_all(folder_, ec);
}

void HelperProcess::send(std::string_view bytes) {
    // A pipe may take only part of the bytes, so the rest is offered again until none is left.
    while (!bytes.empty()) {
        const ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            ADD_FAILURE() << "writing to the helper: " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

long HelperProcess::residentKilobytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number starts after the six characters of the label; atol skips the blanks and stops
        // at the unit, so "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

void HelperProcess::closeInput() {
    if (input_ >= 0) ::close(input_);
    // Marks the descriptor as closed, so the destructor does not close a number that may have been
    // reused.
    input_ = -1;
}

// Returns one line without its newline and leaves the remainder in the buffer: if one read brings
// "a\nb\n", the second call returns "b" without reading. The deadline covers the whole call, not
// each read.
std::optional<std::string> HelperProcess::readLine(int fd, std::string& buffer, bool& ended) {
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
        const size_t newline = buffer.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        // Checked only after the buffer was searched, so complete lines that came before the end
        // are still handed out. Trailing bytes without a newline are not returned as a line.
        if (ended || !waitReadable(fd, deadline)) return std::nullopt;
        char chunk[65536];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = true;
            continue;
        }
        buffer.append(chunk, static_cast<size_t>(got));
    }
}

Json HelperProcess::next(bool skipDebug) {
    for (;;) {
        auto line = readLine(output_, outputBuffer_, outputEnded_);
        if (!line) {
            ADD_FAILURE() << (outputEnded_ ? "the helper's output ended" : "no line came");
            return nullptr;
        }
        // With exceptions off, bad input gives a discarded value, which is not an object and so
        // fails the test below.
        Json parsed = Json::parse(*line, nullptr, /*allow_exceptions=*/false);
        if (!parsed.is_object()) {
            ADD_FAILURE() << "not a JSON object: " << *line;
            return nullptr;
        }
        // Each line passed over starts a fresh deadline in readLine.
        if (skipDebug && parsed.contains("debug")) continue;
        return parsed;
    }
}

std::vector<Json> HelperProcess::linesUntilDebug(const std::function<bool(const Json&)>& done) {
    std::vector<Json> others;
    for (;;) {
        Json line = next(/*skipDebug=*/false);
        // next has already recorded the failure; what was collected so far is still returned.
        if (line.is_null()) return others;
        if (!line.contains("debug")) {
            others.push_back(std::move(line));
        } else if (done(line["debug"])) {
            return others;
        }
    }
}

std::vector<Json> HelperProcess::linesDuringTicks(int count) {
    int seen = 0;
    // The count must be at least 1, because it is compared after the increment: with 2, the first
    // debug line gives 1 and reading goes on, the second ends it.
    return linesUntilDebug([&](const Json&) { return ++seen == count; });
}

bool HelperProcess::outputEnds() {
    auto line = readLine(output_, outputBuffer_, outputEnded_);
    if (line) ADD_FAILURE() << "unexpected line: " << *line;
    // readLine returns nothing both at the deadline and at the end; the flag tells them apart.
    return !line && outputEnded_;
}

// With wait, reads up to the first acknowledgement and queues the calls reported before it.
// Without, the deadline is already due, so it takes just what has arrived and finding nothing more
// is no failure.
void HelperProcess::drainSocket(bool wait) {
    const auto deadline = wait ? Clock::now() + kDeadline : Clock::now();
    for (;;) {
        const size_t newline = socketBuffer_.find('\n');
        if (newline != std::string::npos) {
            Json message = Json::parse(socketBuffer_.substr(0, newline), nullptr, false);
            socketBuffer_.erase(0, newline + 1);
            if (message.contains("ack")) {
                ++acks_;
                // Lines after the acknowledgement stay in the buffer for the next drain.
                if (wait) return;
            } else {
                calls_.push_back(std::move(message));
            }
            continue;
        }
        if (socketEnded_ || socket_ < 0 || !waitReadable(socket_, deadline)) {
            if (wait) ADD_FAILURE() << "the media framework did not acknowledge";
            return;
        }
        char chunk[4096];
        const ssize_t got = ::read(socket_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            socketEnded_ = true;
            continue;
        }
        socketBuffer_.append(chunk, static_cast<size_t>(got));
    }
}

void HelperProcess::steer(const Json& control) {
    const std::string line = control.dump() + "\n";
    // The line must go out in a single send; a short count is treated as a failure, not continued.
    if (socket_ < 0 || ::send(socket_, line.data(), line.size(), MSG_NOSIGNAL) !=
                           static_cast<ssize_t>(line.size())) {
        ADD_FAILURE() << "steering failed";
        return;
    }
    drainSocket(/*wait=*/true);
}

std::vector<Json> HelperProcess::takeCalls() {
    drainSocket(/*wait=*/false);
    std::vector<Json> out(calls_.begin(), calls_.end());
    // Cleared so that a call is handed to the test once.
    calls_.clear();
    return out;
}

std::optional<int> HelperProcess::waitExit() {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_ || pid_ <= 0) return status_;
    // A process descriptor becomes readable when the process ends.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (handle < 0) {
        ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
        return std::nullopt;
    }
    const bool ended = waitReadable(handle, Clock::now() + kDeadline);
    ::close(handle);
    int status = 0;
    // At the deadline the child is left unreaped and status_ empty, so the destructor still kills
    // it.
    if (!ended || ::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    // Follows the shell's convention: exit code 3 gives 3, death by signal 9 gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

HelperFolder::HelperFolder(const std::optional<std::filesystem::path>& framework)
    : folder_(makeTempFolder()) {
    namespace fs = std::filesystem;
    const fs::path helper = NOWPLAYING_HELPER_LIBRARY;
    const fs::path centre = NOWPLAYING_NOTIFICATION_CENTER_LIBRARY;
    fs::copy_file(helper, folder_ / helper.filename());
    fs::copy_file(centre, folder_ / centre.filename());
    // The given file takes the framework's configured file name, whatever its own name is.
    if (framework) fs::copy_file(*framework, this->framework());
}

HelperFolder::~HelperFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::filesystem::path HelperFolder::library() const {
    return folder_ / std::filesystem::path(NOWPLAYING_HELPER_LIBRARY).filename();
}

std::filesystem::path HelperFolder::framework() const {
    // Only builds the path; the file exists there only if the constructor was given one or a test
    // puts it there.
    return folder_ / std::filesystem::path(NOWPLAYING_MEDIA_FRAMEWORK).filename();
}

}  // namespace nowplayingtest
