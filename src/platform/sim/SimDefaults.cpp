/*
 * Refused suite names gather in one set that is only ever added to, and a mutex guards both the
 * adding and the lookup.
 */
#include "platform/sim/SimDefaults.h"

namespace platform {

SimDefaults::SimDefaults(std::string applicationDomain)
    : DomainDefaults(std::move(applicationDomain)) {}

void SimDefaults::refuseSuite(std::string name) {
    std::lock_guard lock(mutex_);
    refused_.insert(std::move(name));
}

bool SimDefaults::refusesSuite(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return refused_.contains(name);
}

}  // namespace platform
