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

namespace entry {

namespace {

// Held for the life of the process.
int heldLock = -1;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The display the island would show on, as the menu-bar path chooses it.
std::string displayName() {
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (platform.starts_with("offscreen") || platform.starts_with("minimal")) return "";
    if (const auto x = environment("DISPLAY"); !x.empty()) return x;
    return environment("WAYLAND_DISPLAY");
}

// A folder only this user may write: the session's runtime folder, else one
// of our own under /tmp (refused when someone else made it).
std::optional<std::filesystem::path> runtimeFolder() {
    const uid_t uid = ::getuid();
    struct stat st {};
    if (const auto runtime = environment("XDG_RUNTIME_DIR"); !runtime.empty() && runtime.front() == '/' &&
                                                              ::stat(runtime.c_str(), &st) == 0 &&
                                                              S_ISDIR(st.st_mode) && st.st_uid == uid)
        return std::filesystem::path(runtime);
    const std::filesystem::path own = "/tmp/velkanotch-" + std::to_string(uid);
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid ||
        (st.st_mode & 0077) != 0)
        return std::nullopt;
    return own;
}

bool processExists(long pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::optional<std::filesystem::path> SingleInstance::lockFile() {
    const std::string display = displayName();
    if (display.empty()) return std::nullopt;
    const auto folder = runtimeFolder();
    if (!folder) return std::nullopt;
    std::string name = "velkanotch-";
    for (const char c : display)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
    return *folder / (name + ".lock");
}

bool SingleInstance::acquire(const std::filesystem::path& file, std::optional<long> predecessor) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A lock that cannot be made is no reason to refuse the start.
    if (fd < 0) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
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
        return error != EWOULDBLOCK;
    }
    if (heldLock >= 0) ::close(heldLock);
    heldLock = fd;
    return true;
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
    if (acquire(*file, predecessor)) return true;
    std::printf("velkanotch: already running on display %s; this copy quits\n", displayName().c_str());
    std::fflush(stdout);
    return false;
}

}  // namespace entry
