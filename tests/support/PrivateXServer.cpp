#include "support/PrivateXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace testsupport {

PrivateXServer::PrivateXServer(int width, int height, const std::vector<std::string>& arguments) {
    // The server picks a free display itself and names it once it accepts
    // connections: test processes starting servers side by side can never
    // end up sharing one, as they could when each probed for a free number.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = "3";
    // -noreset: by default the server starts afresh whenever its last client
    // leaves, and refuses the connections made meanwhile; a test that looks
    // at the display briefly and then connects for good would fail at random.
    std::vector<const char*> argv = {"Xvfb",   "-displayfd", fd.c_str(), "-screen", "0",
                                     screen.c_str(), "-nolisten", "tcp", "-noreset"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()),
                                      environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (!started) {  // no Xvfb here
        ::close(ready[0]);
        return;
    }
    // The number and a newline; nothing (end of file) if the server gave up.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        const ssize_t n = ::read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n' || number.size() > 8) break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return;
    }
    pid_ = pid;
    display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace testsupport
