// Arbitrary bytes as the watchers' stored files and the answers they read:
// the network-usage file, the speed-test file, the speed-test tool's output
// and the weather service's answer. None may crash or do anything undefined
// (numbers out of range included), and a decoded file encodes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "watchers/NetworkUsageLedger.h"
#include "watchers/SpeedTest.h"
#include "watchers/WeatherMonitor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The weather's descriptions are the island's texts, which need the services.
    static platform::SimDefaults defaults;
    static platform::SimSystemInfo system;
    static platform::SimFolders folders("/nonexistent-velka-fuzz-home");
    static bool installed = [] {
        app::installServices({&defaults, &system, &folders});
        return true;
    }();
    (void)installed;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto usage = watchers::NetworkUsageLedger::decode(text);
    if (usage.ledger) (void)usage.ledger->encoded();
    auto speed = watchers::SpeedTest::decode(text);
    const std::string again = watchers::SpeedTest::encode(speed.results);
    if (watchers::SpeedTest::decode(again).results.size() != speed.results.size()) std::abort();
    (void)watchers::SpeedTest::parse(text);
    (void)watchers::WeatherMonitor::parse(text, rt::WallTime{});
    return 0;
}
