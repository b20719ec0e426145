#pragma once
// The system symbols that picture one Bluetooth device: the whole device
// (the pair), the left and right earbud and the charging case. The earbud
// family comes from the device's model type where the system declares one,
// else from words in its name; other devices take a symbol by kind. Every
// role takes the first symbol of its candidate list that the system has.
//
// Keeps no state: each construction asks the types and the symbol table
// again. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devices/BluetoothMonitor.h"
#include "platform/UniformTypes.h"

namespace devices {

struct DeviceGlyphs {
    // Whether the system can draw a symbol of that name.
    using SymbolExists = std::function<bool(std::string_view)>;

    std::string pair;  // never empty
    std::optional<std::string> left;
    std::optional<std::string> right;
    std::optional<std::string> chargingCase;

    DeviceGlyphs() = default;
    DeviceGlyphs(std::string pair, std::optional<std::string> left,
                 std::optional<std::string> right, std::optional<std::string> chargingCase)
        : pair(std::move(pair)),
          left(std::move(left)),
          right(std::move(right)),
          chargingCase(std::move(chargingCase)) {}
    // `exists` defaults to the symbol table.
    DeviceGlyphs(const BluetoothMonitor::Device& device, const platform::UniformTypes& types,
                 const SymbolExists& exists = {});

    // The declared type of an earbud model; asks for "Device1,<id>" unless
    // the id is one of the first models, which have names of their own.
    static std::optional<std::string> appleType(int productID, const platform::UniformTypes& types);

    bool operator==(const DeviceGlyphs&) const = default;
};

}  // namespace devices
