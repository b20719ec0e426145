#pragma once
// Power as the system describes it: the power sources with their
// descriptions, the battery's registry entry, Low Power Mode, the charge-limit
// report of the power-management tool, and the notifications that say when
// any of these changed.
//
// Guarantees:
// - Descriptions and registry entries are property lists as the system gives
//   them (dictionaries of numbers, Booleans, texts and nested dictionaries);
//   keys the system does not give are simply missing.
// - The three notifications fire on the main thread.
// - `chargeLimitReport` blocks until the tool has ended; it is for a worker
//   thread and may be called from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "rt/Published.h"

namespace platform {

using PropertyList = nlohmann::json;

class Power {
public:
    virtual ~Power() = default;

    // The description of every power source; nullopt when the system gives
    // no power-source information at all.
    virtual std::optional<std::vector<PropertyList>> powerSourceDescriptions() const = 0;
    // The properties of the first registry service of that class; nullopt
    // when there is none.
    virtual std::optional<PropertyList> registryEntry(std::string_view className) const = 0;
    virtual bool lowPowerModeEnabled() const = 0;
    // The standard output of "pmset -g battlimit"; nullopt when the tool
    // cannot be started.
    virtual std::optional<std::string> chargeLimitReport() = 0;

    // A power source came, went or changed; nullopt when the system cannot
    // deliver these (changes then reach readers by polling only).
    virtual std::optional<rt::Publisher<rt::Unit>> powerSourcesChanged() const = 0;
    // Low Power Mode was switched.
    virtual rt::Publisher<rt::Unit> powerStateChanged() const = 0;
    // The machine woke from sleep.
    virtual rt::Publisher<rt::Unit> didWake() const = 0;
};

}  // namespace platform
