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
// Calls block for at most `kTimeoutMs`. Main thread only.
#include <map>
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
    std::optional<std::string> address_;
    std::string connectionName_;
    std::map<uint32_t, int> fds_;
    uint32_t next_ = 1;
    std::string error_;
};

}  // namespace platform
