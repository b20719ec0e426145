#include "entry/SingleInstance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "rt/Files.h"

namespace entry {

namespace {

// Held for the life of the process.
int heldLock = -1;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// The display the island would show on, as the menu-bar path chooses it.
std::string SingleInstance::displayName() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return "";
    if (const auto x = environment("DISPLAY"); !x.empty()) return x;
    return environment("WAYLAND_DISPLAY");
}

namespace {

std::string fileNamePart(std::string_view text) {
    std::string part;
    for (const char c : text)
        part += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return part;
}

// The spellings under which an X client reaches a server through its local
// socket. Any host name, this machine's own and "localhost" among them,
// means TCP: on a forwarded display ("localhost:10" through ssh) that is
// another server than the local one of that number.
bool isLocalSocket(std::string_view protocol, std::string_view host) {
    return (protocol.empty() || protocol == "unix" || protocol == "local") &&
           (host.empty() || host == "unix");
}

// One folder per user whatever the environment says: a start with and one
// without XDG_RUNTIME_DIR must find the same lock. The login manager's
// runtime folder outlives no session and is never cleaned by age.
std::filesystem::path lockFolder() {
    const uid_t uid = ::getuid();
    const std::filesystem::path runtime = "/run/user/" + std::to_string(uid);
    struct stat st {};
    if (::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) return runtime;
    return "/tmp/velkanotch-" + std::to_string(uid);
}

// A lock that cannot be trusted is not honoured: one line says so.
SingleInstance::Outcome runUnchecked(const std::string& why) {
    std::fprintf(stderr, "velkanotch: not checking for another copy: %s\n", why.c_str());
    std::fflush(stderr);
    return SingleInstance::Outcome::notChecked;
}

bool processExists(long pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::string SingleInstance::displayKey(std::string_view display) {
    if (display.empty()) return "";
    const size_t colon = display.rfind(':');
    if (colon == std::string_view::npos) return "wayland-" + fileNamePart(display);
    // [protocol/][host]:number[.screen]; the screen is a part of the same
    // display.
    std::string_view host = display.substr(0, colon), protocol;
    if (const size_t slash = host.find('/'); slash != std::string_view::npos) {
        protocol = host.substr(0, slash);
        host.remove_prefix(slash + 1);
    }
    std::string_view rest = display.substr(colon + 1);
    if (const size_t dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // Not a name an X client could use: kept as it is spelled.
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size())
        return "x11-" + fileNamePart(display);
    if (isLocalSocket(protocol, host)) return "x11-" + std::to_string(number);
    return "x11-" + fileNamePart(display.substr(0, colon)) + "-" + std::to_string(number);
}

namespace {

std::optional<std::filesystem::path> displayFile(std::string_view extension) {
    const std::string key = SingleInstance::displayKey(SingleInstance::displayName());
    if (key.empty()) return std::nullopt;
    return lockFolder() / ("velkanotch-" + key + std::string(extension));
}

}  // namespace

std::optional<std::filesystem::path> SingleInstance::lockFile() { return displayFile(".lock"); }

std::optional<std::filesystem::path> SingleInstance::commandSocket() { return displayFile(".sock"); }

SingleInstance::Outcome SingleInstance::acquire(const std::filesystem::path& file,
                                                std::optional<long> predecessor) {
    // Where others may place or hold the file, honouring it would let them
    // keep the application from starting.
    if (const auto mine = rt::createPrivateFolder(file.parent_path()); !mine)
        return runUnchecked(mine.message);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A lock that cannot be made is no reason to refuse the start.
    if (fd < 0) return runUnchecked("cannot open " + file.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return runUnchecked(file.string() + " is not a file of this user");
    }
    const auto deadline = std::chrono::steady_clock::now() + relaunchWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        // Still quitting: the relauncher's pause was not enough for it. This
        // runs before the application exists, so nothing else waits.
        if (error == EWOULDBLOCK && predecessor && processExists(*predecessor) &&
            std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        ::close(fd);
        if (error == EWOULDBLOCK) return Outcome::anotherRuns;
        return runUnchecked("cannot lock " + file.string() + ": " + std::strerror(error));
    }
    if (heldLock >= 0) ::close(heldLock);
    heldLock = fd;
    return Outcome::held;
}

bool SingleInstance::claim() {
    const auto file = lockFile();
    if (!file) return true;
    std::optional<long> predecessor;
    if (const auto after = environment(kRelaunchAfter); !after.empty()) {
        long pid = 0;
        const auto [end, error] = std::from_chars(after.data(), after.data() + after.size(), pid);
        if (error == std::errc() && end == after.data() + after.size() && pid > 0) predecessor = pid;
        // Not handed on to what this copy starts.
        ::unsetenv(kRelaunchAfter);
    }
    if (acquire(*file, predecessor) != Outcome::anotherRuns) return true;
    std::printf("velkanotch: already running on display %s; this copy quits\n", displayName().c_str());
    std::fflush(stdout);
    return false;
}

}  // namespace entry
