#include "support/screen/PrivateXServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

extern char** environ;

namespace testsupport {

namespace {

// Display numbers are handed out among the tests themselves, each held
// (an flock, let go by the kernel however the test ends) for the whole
// life of its server object: a server that dies under a test (a test of a
// lost display) leaves its number to nobody while that test's application
// may still be there, holding its one-copy lock for that display. A number
// the server itself picked would go to the next server started.
constexpr int kFirstDisplay = 300;
constexpr int kDisplays = 700;

int reserve(int number) {
    const char* folder = "/tmp/velka-test-displays";
    ::mkdir(folder, 01777);
    const std::string file = std::string(folder) + "/" + std::to_string(number);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool inUse(int number) {
    const std::string n = std::to_string(number);
    return ::access(("/tmp/.X" + n + "-lock").c_str(), F_OK) == 0 ||
           ::access(("/tmp/.X11-unix/X" + n).c_str(), F_OK) == 0;
}

}  // namespace

PrivateXServer::PrivateXServer(int width, int height, const std::vector<std::string>& arguments) {
    // Test processes start side by side: each begins at a number of its own.
    const int offset = static_cast<int>(static_cast<unsigned>(::getpid()) * 7919u % kDisplays);
    int tries = 0;
    for (int i = 0; i < kDisplays && tries < 5 && display_.empty(); ++i) {
        const int number = kFirstDisplay + (offset + i) % kDisplays;
        const int reservation = reserve(number);
        if (reservation < 0) continue;
        if (inUse(number)) {
            ::close(reservation);
            continue;
        }
        ++tries;
        switch (start(number, width, height, arguments)) {
            case Started::yes:
                reservation_ = reservation;
                return;
            case Started::missing:
                ::close(reservation);
                return;
            case Started::no:
                ::close(reservation);
                break;
        }
    }
}

PrivateXServer::Started PrivateXServer::start(int number, int width, int height,
                                              const std::vector<std::string>& arguments) {
    // The server names its display once it accepts connections.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return Started::missing;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string display = ":" + std::to_string(number);
    const std::string fd = "3";
    // -noreset: by default the server starts afresh whenever its last client
    // leaves, and refuses the connections made meanwhile; a test that looks
    // at the display briefly and then connects for good would fail at random.
    std::vector<const char*> argv = {"Xvfb",   display.c_str(), "-displayfd", fd.c_str(), "-screen", "0",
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
        return Started::missing;
    }
    // The number and a newline; nothing (end of file) if the server gave up.
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        char c = 0;
        const ssize_t n = ::read(ready[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n' || answer.size() > 8) break;
        answer += c;
    }
    ::close(ready[0]);
    if (answer != std::to_string(number)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return Started::no;
    }
    pid_ = pid;
    display_ = display;
    return Started::yes;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    if (reservation_ >= 0) ::close(reservation_);
}

}  // namespace testsupport
