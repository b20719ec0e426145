#include "entry/InstanceCommand.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "entry/SingleInstance.h"
#include "rt/UnixSocket.h"

namespace entry {

namespace {

using Clock = std::chrono::steady_clock;

// Closes on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

// The reply's error text, as the control writes it: the value of "error",
// unescaped only as far as a message of ours needs.
std::string errorOf(const std::string& reply) {
    const std::string key = "\"error\":\"";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return reply;
    std::string text;
    for (size_t i = at + key.size(); i < reply.size() && reply[i] != '"'; ++i) {
        if (reply[i] == '\\' && i + 1 < reply.size()) ++i;
        text += reply[i];
    }
    return text;
}

}  // namespace

std::string_view InstanceCommand::eventIn(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        if (std::strcmp(argv[i], "--search") == 0) return searchEvent;
        if (std::strcmp(argv[i], "--clipboard") == 0) return clipboardEvent;
    }
    return {};
}

InstanceCommand::Outcome InstanceCommand::send(const std::filesystem::path& socket, std::string_view event,
                                               std::string* why, std::chrono::milliseconds wait) {
    auto say = [why](std::string text) {
        if (why) *why = std::move(text);
    };
    const auto deadline = Clock::now() + wait;
    const auto address = rt::unixAddress(socket.native());
    if (!address) {
        say("unusable socket path " + socket.string());
        return Outcome::noCopy;
    }
    Descriptor d{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    if (d.fd < 0) {
        say(std::string("cannot make a socket: ") + std::strerror(errno));
        return Outcome::noAnswer;
    }
    if (::connect(d.fd, reinterpret_cast<const sockaddr*>(&*address), rt::kUnixAddressLength) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ECONNREFUSED) {
            // A file in the socket's place keeps a running copy from
            // listening: that, not a missing copy, is what the user must hear.
            if (const auto blocker = rt::nonSocketAt(socket)) {
                say(socket.string() + " is " + *blocker +
                    ", not VelkaNotch's socket: it keeps commands from reaching a running copy; remove it and "
                    "start VelkaNotch again");
                return Outcome::noCopy;
            }
            say("no copy of VelkaNotch is running on display " + SingleInstance::displayName());
            return Outcome::noCopy;
        }
        // A listener whose backlog is full: it is there, only busy.
        if (error != EAGAIN && error != EINPROGRESS) {
            say("cannot reach " + socket.string() + ": " + std::strerror(error));
            return Outcome::noCopy;
        }
        if (!waitFor(d.fd, POLLOUT, deadline)) {
            say("the running copy did not answer");
            return Outcome::noAnswer;
        }
    }
    // Someone else's listener would learn what we ask and could answer as
    // the application: nothing is sent to it.
    const auto owner = rt::peerUid(d.fd);
    if (!owner || *owner != ::geteuid()) {
        say(socket.string() + " is not this user's: refused");
        return Outcome::refused;
    }
    // Each step moves some bytes: tried again when interrupted, and after
    // waiting for `events` when the socket is not ready.
    auto step = [&](short events, auto io) {
        for (;;) {
            const ssize_t n = io();
            if (n > 0) return n;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN && waitFor(d.fd, events, deadline)) continue;
            return ssize_t(-1);
        }
    };
    auto gone = [&] {
        say("the running copy did not answer");
        return Outcome::noAnswer;
    };
    const std::string line = "{\"event\":\"" + std::string(event) + "\"}\n";
    for (size_t sent = 0; sent < line.size();) {
        const ssize_t n =
            step(POLLOUT, [&] { return ::send(d.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL); });
        if (n < 0) return gone();
        sent += size_t(n);
    }
    // One line back; anything past a few kilobytes is not the answer of ours.
    std::string reply;
    char buffer[512];
    while (reply.find('\n') == std::string::npos && reply.size() < 4096) {
        const ssize_t n = step(POLLIN, [&] { return ::recv(d.fd, buffer, sizeof buffer, 0); });
        if (n < 0) return gone();
        reply.append(buffer, size_t(n));
    }
    reply = reply.substr(0, reply.find('\n'));
    if (reply.find("\"ok\":true") != std::string::npos) return Outcome::done;
    say("the running copy refused: " + errorOf(reply));
    return Outcome::refused;
}

int InstanceCommand::run(std::string_view event) {
    std::string why;
    Outcome outcome = Outcome::noCopy;
    if (const auto socket = SingleInstance::commandSocket())
        outcome = send(*socket, event, &why);
    else
        why = "no display: no copy of VelkaNotch runs without one";
    if (outcome == Outcome::done) return 0;
    std::fprintf(stderr, "velkanotch: %s\n", why.c_str());
    return 1;
}

}  // namespace entry
