#include "support/PrivateXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

bool accepts(int display) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", display);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool taken(int display) {
    char lock[64];
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", display);
    struct stat st;
    return ::stat(lock, &st) == 0 || accepts(display);
}

}  // namespace

PrivateXServer::PrivateXServer(int width, int height) {
    // Test processes start servers side by side: each looks from a place of
    // its own, and a server that loses a display to another is replaced by
    // one on the next.
    const int first = 400 + static_cast<int>(::getpid() % 500) * 2;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    for (int display = first; display < first + 40; ++display) {
        if (taken(display)) continue;
        const std::string name = ":" + std::to_string(display);
        const char* argv[] = {"Xvfb", name.c_str(), "-screen", "0", screen.c_str(),
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const bool started = posix_spawnp(&pid, "Xvfb", &actions, nullptr,
                                          const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (!started) return;  // no Xvfb here
        bool exited = false;
        for (int i = 0; i < 200 && !exited; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                exited = true;
            } else if (accepts(display)) {
                pid_ = pid;
                display_ = name;
                return;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
