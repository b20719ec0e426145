#include "agents/AgentBridge.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rt/UnixSocket.h"

namespace agents {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, rounded up; 0 once it has passed.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// Waits until `fd` is ready for `events` (or has failed); false once the
// deadline has passed, or once `hangUpFd` (when not -1) reports that its
// other end is gone. A pipe's writing end reports that as an error, a
// socket as a hang-up; poll reports both whatever is asked for.
bool waitUntil(int fd, short events, Clock::time_point deadline, int hangUpFd) {
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return false;
        pollfd p[2] = {{fd, events, 0}, {hangUpFd, 0, 0}};
        int ready = ::poll(p, hangUpFd >= 0 ? 2 : 1, left);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (p[1].revents & (POLLHUP | POLLERR)) return false;
        if (p[0].revents) return true;
    }
}

}  // namespace

std::string AgentBridge::socketPath(const platform::Folders& folders) {
    return socketPath(folders.applicationSupport());
}

std::string AgentBridge::socketPath(const std::filesystem::path& applicationSupport) {
    return (applicationSupport / "Velka Notch" / "agents.sock").string();
}

std::optional<sockaddr_un> AgentBridge::address(const std::string& path) {
    return rt::unixAddress(path);
}

bool AgentBridge::writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        return false;
    }
    return true;
}

std::optional<uid_t> AgentBridge::peerUid(int fd) {
    return rt::peerUid(fd);
}

std::optional<std::string> AgentBridge::exchange(std::string_view request, const std::string& path,
                                                 double timeoutSeconds,
                                                 std::optional<uid_t> expectedUid, int hangUpFd) {
    // One deadline for the whole exchange: an application that is stopped,
    // whose backlog is full, or that reads or answers slowly must not hold
    // the agent longer than the time-out, whichever step it stalls in.
    constexpr double longest = 24.0 * 3600;
    const long whole =
        timeoutSeconds >= 1 ? static_cast<long>(std::min(timeoutSeconds, longest)) : 1;
    const auto deadline = Clock::now() + std::chrono::seconds(whole);

    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return std::nullopt;
    auto addr = address(path);
    if (!addr) return std::nullopt;

    // A Unix socket's connect cannot be waited for with poll: with the
    // backlog full a non-blocking one just fails with EAGAIN. A blocking one
    // waits for room, but no longer than the socket's send time-out, so that
    // is set to what is left of the deadline.
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return std::nullopt;
        timeval tv{left / 1000, (left % 1000) * 1000};
        ::setsockopt(sock.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), addressLength) == 0)
            break;
        if (errno != EINTR) return std::nullopt;  // no socket file, nobody listening, time-out
    }

    // Whoever listens here gets the agent's event and may answer with a
    // decision that the agent acts on: only a process of our own user may.
    auto peer = peerUid(sock.get());
    if (!peer || *peer != expectedUid.value_or(::geteuid())) return std::nullopt;

    // From here on every wait is a poll with what is left of the deadline.
    int flags = ::fcntl(sock.get(), F_GETFL);
    if (flags < 0 || ::fcntl(sock.get(), F_SETFL, flags | O_NONBLOCK) < 0) return std::nullopt;

    std::string line;
    line.reserve(request.size() + 1);
    line.append(request);
    line.push_back('\n');
    for (std::string_view rest = line; !rest.empty();) {
        ssize_t n = ::send(sock.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n > 0) {
            rest.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitUntil(sock.get(), POLLOUT, deadline, hangUpFd)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }

    std::string reply;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(sock.get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitUntil(sock.get(), POLLIN, deadline, hangUpFd)) continue;
            break;  // the time-out passed, or the agent is gone
        }
        if (n <= 0) break;  // closed or failed
        size_t before = reply.size();
        reply.append(chunk, static_cast<size_t>(n));
        if (auto nl = reply.find('\n', before); nl != std::string::npos) {
            reply.resize(nl);
            return reply;
        }
    }
    if (reply.empty()) return std::nullopt;
    return reply;
}

}  // namespace agents
