#pragma once
// Keeping the machine from idle sleep: an assertion is taken with a type and
// a name and holds until it is released (or the process ends).
//
// Guarantees:
// - `create` never waits on the system. `done` runs once, on the main
//   thread (never after the backend went): before `create` returns when the
//   answer is known at once (the simulated Mac), else later through the main
//   loop. It gets a non-zero id, or why the system refused.
// - Releasing an id that is not held does nothing.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PowerAssertions {
public:
    static constexpr std::string_view preventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";

    // Why no assertion could be taken.
    enum class Unavailable {
        noSystemBus,     // nothing to ask
        noLoginManager,  // the bus is there, the service that keeps machines awake is not
        noAnswer,        // asked, and no answer came in time
        refused,         // the system said no
    };
    struct Outcome {
        std::optional<uint32_t> id;  // none: refused
        Unavailable reason = Unavailable::refused;
        // The system's own words, for the log (never anything secret).
        std::string detail;
    };
    using Done = std::function<void(Outcome)>;

    virtual ~PowerAssertions() = default;
    virtual void create(std::string_view type, std::string_view name, Done done) = 0;
    virtual void release(uint32_t id) = 0;
};

}  // namespace platform
