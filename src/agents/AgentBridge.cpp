#include "agents/AgentBridge.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

std::string AgentBridge::socketPath(const platform::Folders& folders) {
    return (folders.applicationSupport() / "Velka Notch" / "agents.sock").string();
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
                                                 std::optional<uid_t> expectedUid) {
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) return std::nullopt;
    auto addr = address(path);
    if (!addr) return std::nullopt;
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), addressLength) != 0)
        return std::nullopt;

    // Whoever listens here gets the agent's event and may answer with a
    // decision that the agent acts on: only a process of our own user may.
    auto peer = peerUid(sock.get());
    if (!peer || *peer != expectedUid.value_or(::geteuid())) return std::nullopt;

    // A zero time-out would mean "wait for ever" to the system.
    long whole = timeoutSeconds >= 1 ? static_cast<long>(timeoutSeconds) : 1;
    timeval tv{whole, 0};
    ::setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

    std::string line;
    line.reserve(request.size() + 1);
    line.append(request);
    line.push_back('\n');
    if (!writeAll(sock.get(), line)) return std::nullopt;

    std::string reply;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::recv(sock.get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // closed, failed, or the time-out passed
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
