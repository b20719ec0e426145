#pragma once
// Keeping a Linux machine from idle sleep: each assertion is an idle
// inhibitor taken from the login manager over D-Bus
// (org.freedesktop.login1.Manager.Inhibit, what "idle", who "VelkaNotch",
// why the assertion's name, mode "block"). The manager hands back a file
// descriptor; the inhibitor holds while it is open, so releasing closes it
// (and the system drops it by itself if the process ends).
//
// Without a reachable bus or login manager, creation fails with the reason
// in `lastError`: keep-awake is then unavailable rather than pretended.
//
// Guarantees:
// - `create` returns within `kTimeoutMs`, whatever the bus does. The bus is
//   spoken to on a thread of its own over a connection of its own, never
//   through the process's shared D-Bus connections: a bus that accepts and
//   never answers would otherwise hold them (and the process's exit) for good.
// - An inhibitor that arrives after `create` gave up is closed at once.
// - While an earlier request to the bus is still unanswered, `create` fails
//   at once instead of starting another.
// - Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/PowerAssertions.h"

namespace platform {

class LogindPowerAssertions : public PowerAssertions {
public:
    static constexpr int kTimeoutMs = 2000;

    // The system bus, or the bus at `address` (tests run a private one).
    explicit LogindPowerAssertions(std::optional<std::string> address = std::nullopt);
    ~LogindPowerAssertions() override;
    LogindPowerAssertions(const LogindPowerAssertions&) = delete;
    LogindPowerAssertions& operator=(const LogindPowerAssertions&) = delete;

    std::optional<uint32_t> create(std::string_view type, std::string_view name) override;
    void release(uint32_t id) override;
    std::string lastError() const override { return error_; }

private:
    struct Request;

    std::string address_;
    std::map<uint32_t, int> fds_;
    uint32_t next_ = 1;
    std::string error_;
    // The request the bus has not answered yet, if any.
    std::shared_ptr<Request> unanswered_;
};

}  // namespace platform
