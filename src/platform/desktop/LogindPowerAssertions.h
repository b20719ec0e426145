#pragma once
// Keeping a Linux machine from idle sleep: each assertion is an idle
// inhibitor taken from the login manager over D-Bus
// (org.freedesktop.login1.Manager.Inhibit, what "idle", who "VelkaNotch",
// why the assertion's name, mode "block"). The manager hands back a file
// descriptor; the inhibitor holds while it is open, so releasing closes it
// (and the system drops it by itself if the process ends).
//
// Without a reachable bus or login manager, creation fails with the reason:
// keep-awake is then unavailable rather than pretended.
//
// Guarantees:
// - `create` returns at once; the bus is spoken to on a thread of its own
//   over a connection of its own, never through the process's shared D-Bus
//   connections (a bus that accepts and never answers would otherwise hold
//   them, and the process's exit, for good). Its answer comes through the
//   main loop within `kTimeoutMs`, whatever the bus does.
// - An inhibitor that arrives after its answer was given (too late), or
//   after this object went, is closed at once.
// - While an earlier request to the bus is still unanswered, `create` fails
//   (through the main loop) instead of starting another.
// - Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/PowerAssertions.h"
#include "rt/MainLoop.h"

namespace platform {

class LogindPowerAssertions : public PowerAssertions {
public:
    static constexpr int kTimeoutMs = 2000;

    // The system bus, or the bus at `address` (tests run a private one).
    explicit LogindPowerAssertions(rt::MainLoop& loop,
                                   std::optional<std::string> address = std::nullopt);
    ~LogindPowerAssertions() override;
    LogindPowerAssertions(const LogindPowerAssertions&) = delete;
    LogindPowerAssertions& operator=(const LogindPowerAssertions&) = delete;

    void create(std::string_view type, std::string_view name, Done done) override;
    void release(uint32_t id) override;

private:
    struct Request;

    rt::MainLoop& loop_;
    std::string address_;
    std::map<uint32_t, int> fds_;
    uint32_t next_ = 1;
    // The request whose thread has not finished yet, if any.
    std::shared_ptr<Request> unanswered_;
    // Answers that come back after this object went close what they bring.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace platform
