/*
 * Gives the agent tests simulated services, a count over the written log, a temporary folder and
 * both ends of a Unix stream socket. Client plays the hook, while StalledApplication listens on a
 * path and holds a hook up at the step that Stall picks. Both ends turn their path into an address
 * through AgentBridge. For the answer and trickle stalls, serve() runs on a thread of its own and
 * shares stopping_ and listener_ with stop(), which therefore has to end the thread before it
 * closes anything.
 */
#include "AgentTestSupport.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/L10n.h"
#include "app/Log.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "support/TestEnv.h"

namespace agenttest {

void installServices() {
    // The three objects are made on the first call and kept for the life of the process, so the
    // pointers handed to app::installServices stay valid for later tests.
    static auto* folders =
        new platform::SimFolders(testsupport::processTempDir("velka-agents-home"));
    static auto* defaults = new platform::SimDefaults();
    static auto* system = [] {
        platform::SimSystemInfo::Settings settings;
        settings.preferredLanguages = {"tr-TR"};
        return new platform::SimSystemInfo(settings);
    }();
    // Another fixture may have installed a set of its own since, and that set
    // may be gone with it: ours is installed again rather than trusted.
    if (app::hasServices() && app::services().folders == folders) return;
    app::installServices({defaults, system, folders});
}

size_t logLinesWith(const std::string& part) {
    app::Log::flush();
    std::ifstream log(app::Log::url());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    size_t count = 0;
    // The search resumes one character past each hit, so this counts occurrences: a line holding
    // `part` twice adds two.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TempFolder::TempFolder() {
    std::string tmpl = "/tmp/va-XXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
}

TempFolder::~TempFolder() {
    // With an error code, remove_all reports a file system failure here instead of throwing out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Client::Client(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto addr = agents::AgentBridge::address(path);
    if (fd >= 0 && addr &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr),
                  agents::AgentBridge::addressLength) == 0) {
        // Only a connected socket is stored, so connected() stays false whichever step failed.
        fd_ = fd;
    } else if (fd >= 0) {
        ::close(fd);
    }
}

Client::~Client() {
    close();
}

bool Client::send(std::string_view bytes) {
    return agents::AgentBridge::writeAll(fd_, bytes);
}

std::string Client::readToEnd(int seconds) {
    std::string out;
    char chunk[65536];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // The timeout starts afresh on each pass, so `seconds` limits the silence between chunks,
        // not the whole read.
        int ready = ::poll(&p, 1, seconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return out;
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(chunk, static_cast<size_t>(n));
    }
}

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

StalledApplication::StalledApplication(const std::string& path, Stall stall) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    auto addr = *agents::AgentBridge::address(path);
    const auto* address = reinterpret_cast<const sockaddr*>(&addr);
    EXPECT_EQ(::bind(listener_, address, agents::AgentBridge::addressLength), 0);
    EXPECT_EQ(::listen(listener_, stall == Stall::connect ? 0 : 4), 0);
    if (stall == Stall::connect) {
        // Each non-blocking connect takes a place in a backlog that nobody empties. The first one
        // refused ends the loop, and the sockets kept in fds_ hold their places until stop().
        for (;;) {
            int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(c, address, agents::AgentBridge::addressLength) != 0) {
                ::close(c);
                break;
            }
            fds_.push_back(c);
        }
    }
    if (stall == Stall::answer || stall == Stall::trickle)
        thread_ = std::thread([this, stall] { serve(stall); });
}

void StalledApplication::stop() {
    // The flag comes first so that serve() leaves its loops at the next tick, and the join
    // precedes the closes because the thread still polls and accepts on the listener.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_) ::close(fd);
    fds_.clear();
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
}

// Waits a tick for `events`; false once stopping.
bool StalledApplication::tick(int fd, short events) {
    pollfd p{fd, events, 0};
    ::poll(&p, 1, 200);
    return !stopping_;
}

void StalledApplication::serve(Stall stall) {
    int c = -1;
    while (c < 0 && tick(listener_, POLLIN))
        c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::string got;
    char buf[4096];
    while (got.find('\n') == std::string::npos && tick(c, POLLIN)) {
        ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) break;
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    for (int sent = 0; !stopping_;) {
        pollfd p{c, 0, 0};
        // No events are asked for, so only a hang-up or an error ends the wait early; otherwise
        // its 200 ms set the pace. A trickle sends 40 bytes, about 8 s, then stays silent with the
        // connection open.
        if (::poll(&p, 1, 200) > 0) break;  // the hook has gone
        if (stall == Stall::trickle && sent++ < 40 && ::send(c, "x", 1, MSG_NOSIGNAL) != 1) break;
    }
    ::close(c);
}

std::string envelope(const agents::Json& event, const std::string& agent, const std::string& host,
                     const std::string& term) {
    return agents::Json{{"agent", agent}, {"host", host}, {"term", term}, {"event", event}}.dump();
}

}  // namespace agenttest
