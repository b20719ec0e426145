#include "rt/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

namespace rt {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The handler reaches the pipe through this; -1 while no instance lives.
std::atomic<int> gWriteFd{-1};
struct sigaction gPrevious[std::size(kSignals)];

extern "C" void onStopSignal(int signal) {
    const int saved = errno;
    const int fd = gWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a request; nothing is lost by dropping
        // this one.
        (void)!::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(MainLoop& loop, std::function<void(int)> onSignal)
    : onSignal_(std::move(onSignal)) {
    if (gWriteFd.load() >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWriteFd.store(writeFd_);
    watch_ = loop.watch(readFd_, [this] { drain(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the loop sees the signal through the
    // pipe, not through a failing call somewhere else.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
}

StopSignals::~StopSignals() {
    if (readFd_ < 0) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    gWriteFd.store(-1);
    watch_.cancel();
    ::close(writeFd_);
    ::close(readFd_);
}

void StopSignals::drain() {
    unsigned char bytes[64];
    for (;;) {
        const ssize_t n = ::read(readFd_, bytes, sizeof bytes);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) onSignal_(bytes[i]);
    }
}

}  // namespace rt
