// Arbitrary bytes as BlueZ's managed objects (the body of its
// GetManagedObjects answer, a{oa{sa{sv}}}), taken in as the Bluetooth
// backend takes them and written as the profiler report the readers parse;
// the first byte also picks one object's property change to apply after.
//
// Holds for every input: nothing crashes; the report is valid JSON that the
// report's readers accept, every battery level in it lies within 0...100,
// and no more devices are kept than the cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "devices/BluetoothMonitor.h"
#include "platform/desktop/network/BluezBluetooth.h"
#include "platform/desktop/bus/Bus.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    using platform::BluezBluetooth;
    using platform::dbus::Value;
    BluezBluetooth::State state;
    const Value objects = Value::fromData("a{oa{sa{sv}}}", bytes);
    const size_t n = objects.size();
    for (size_t i = 0; i < n; ++i) {
        const Value entry = objects[i];
        if (auto path = entry[0].text()) BluezBluetooth::addInterfaces(state, *path, entry[1]);
    }
    if (!state.devices.empty()) {
        const auto& path = state.devices.begin()->first;
        static constexpr const char* kInterfaces[] = {"org.bluez.Device1", "org.bluez.Battery1",
                                                      "org.bluez.Adapter1"};
        const Value changed = Value::fromData("a{sv}", bytes);
        BluezBluetooth::changeProperties(state, path, kInterfaces[data[0] % 3], changed);
        if (data[0] & 0x80) BluezBluetooth::removeInterfaces(state, path, {"org.bluez.Battery1"});
    }
    check(state.devices.size() <= 512);
    const std::string report = BluezBluetooth::report(state);
    check(nlohmann::json::accept(report));
    const auto devices = devices::BluetoothMonitor::parseReport(report);
    check(devices.has_value());
    for (const auto& d : *devices) check(!d.battery.main || (*d.battery.main >= 0 && *d.battery.main <= 100));
    return 0;
}
