#pragma once
// Keeping the machine from idle sleep: an assertion is taken with a type and
// a name and holds until it is released (or the process ends).
//
// Guarantees:
// - `create` answers a non-zero id, or nothing when the system refused; then
//   `lastError` says why (for the log; it never holds anything secret).
// - Releasing an id that is not held does nothing.
// - Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PowerAssertions {
public:
    static constexpr std::string_view preventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";

    virtual ~PowerAssertions() = default;
    virtual std::optional<uint32_t> create(std::string_view type, std::string_view name) = 0;
    virtual void release(uint32_t id) = 0;
    virtual std::string lastError() const { return {}; }
};

}  // namespace platform
