#pragma once
// The power assertions of a simulated Mac: each taken assertion is held by
// id with its type and name until released. When given a real backend (the
// desktop's), every assertion is also taken there, so keeping the simulated
// Mac awake keeps the real machine awake too, and the simulated one holds
// the assertion once the real one answered. `refuse` makes creation fail
// with that reason. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/PowerAssertions.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimPowerAssertions : public PowerAssertions {
public:
    struct Held {
        std::string type;
        std::string name;
    };

    explicit SimPowerAssertions(PowerAssertions* real = nullptr) : real_(real) {}

    std::optional<std::string> refuse;
    const std::map<uint32_t, Held>& held() const { return held_; }

    // "keepAwake": answers what is held; sets or clears the refusal.
    std::vector<SimControlEvent> controlEvents();

    void create(std::string_view type, std::string_view name, Done done) override;
    void release(uint32_t id) override;

private:
    PowerAssertions* real_;
    std::map<uint32_t, Held> held_;
    std::map<uint32_t, uint32_t> realIds_;
    uint32_t next_ = 1;
    // A real answer that comes after this object went is given back.
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace platform
