#pragma once
// Keeping a Linux machine from idle sleep: each assertion is an idle
// inhibitor taken from the login manager over the system bus
// (org.freedesktop.login1.Manager.Inhibit, what "idle", who "VelkaNotch",
// why the assertion's name, mode "block"). The manager hands back a file
// descriptor; the inhibitor holds while it is open, so releasing closes it
// (and the system drops it by itself if the process ends).
//
// Without a reachable bus or login manager, creation fails with the reason:
// keep-awake is then unavailable rather than pretended.
//
// Guarantees:
// - `create` returns at once; the bus layer asks on its own thread. The
//   answer comes through the main loop within `kTimeoutMs`, whatever the bus
//   does: while the bus is still connecting the request waits for it, up to
//   that limit.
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
#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"

namespace platform {

class LogindPowerAssertions : public PowerAssertions {
public:
    static constexpr int kTimeoutMs = 2000;

    LogindPowerAssertions(rt::MainLoop& loop, dbus::Bus& system);
    ~LogindPowerAssertions() override;
    LogindPowerAssertions(const LogindPowerAssertions&) = delete;
    LogindPowerAssertions& operator=(const LogindPowerAssertions&) = delete;

    void create(std::string_view type, std::string_view name, Done done) override;
    void release(uint32_t id) override;

private:
    struct Request;
    void ask(const std::shared_ptr<Request>& request);
    void answer(const std::shared_ptr<Request>& request, Outcome outcome);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    std::map<uint32_t, int> fds_;
    uint32_t next_ = 1;
    // The request not answered yet, if any.
    std::shared_ptr<Request> unanswered_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
