#pragma once
// The user defaults of a simulated Mac, held in memory only. Tests may make
// a suite refuse to open, as the system may refuse one.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/Bundle.h"
#include "platform/DomainDefaults.h"

namespace platform {

class SimDefaults : public DomainDefaults {
public:
    explicit SimDefaults(std::string applicationDomain = std::string(kApplicationIdentifier));

    // From now on `suite(name)` gives null.
    void refuseSuite(std::string name);

protected:
    bool refusesSuite(std::string_view name) const override;

private:
    mutable std::mutex mutex_;
    std::set<std::string, std::less<>> refused_;
};

}  // namespace platform
