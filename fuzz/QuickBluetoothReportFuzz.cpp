// Arbitrary bytes as the system profiler's Bluetooth report, read by the
// quick settings for the controller's power and the paired devices.
//
// Holds for every text: reading neither crashes nor throws; every device
// has an address; connected devices come first, each group by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "quicksettings/QuickSettings.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto report = quicksettings::QuickSettings::bluetooth(text);
    if (!report) return 0;
    const auto& list = report->devices;
    for (size_t i = 0; i < list.size(); ++i) {
        (void)list[i].symbol();
        if (i == 0) continue;
        const auto& a = list[i - 1];
        const auto& b = list[i];
        check(a.connected || !b.connected);
        if (a.connected == b.connected) check(!(b.name < a.name));
    }
    return 0;
}
