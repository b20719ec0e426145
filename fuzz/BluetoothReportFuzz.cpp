// Arbitrary bytes as the system profiler's Bluetooth report (the output of
// another program, read after every change of the connected devices).
//
// Holds for every text: reading neither crashes nor throws; every level
// read lies within 0...100 and the list is sorted by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "devices/BluetoothMonitor.h"

using fuzz::check;

namespace {

void checkLevel(const std::optional<int>& level) {
    check(!level || (*level >= 0 && *level <= 100));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto devices = devices::BluetoothMonitor::parseReport(text);
    if (!devices) return 0;
    for (size_t i = 0; i < devices->size(); ++i) {
        const auto& d = (*devices)[i];
        checkLevel(d.battery.main);
        checkLevel(d.battery.left);
        checkLevel(d.battery.right);
        checkLevel(d.battery.caseLevel);
        if (i > 0) check(!(d.name < (*devices)[i - 1].name));
    }
    return 0;
}
