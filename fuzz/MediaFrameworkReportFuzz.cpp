// Arbitrary bytes as a line the media framework library of a now-playing
// helper reports to the simulated Mac: reading it must neither crash nor run
// away, and a seek it finds is a position a player can have.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/SimMediaFramework.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::SimMediaFramework;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const auto report = SimMediaFramework::readReport(line);
    if (report && report->kind == SimMediaFramework::Report::Kind::seek &&
        (!std::isfinite(report->seconds) || report->seconds < 0 ||
         report->seconds > SimMediaFramework::kMaxSeconds))
        std::abort();
    if (report) (void)SimMediaFramework::commandName(report->command);
    return 0;
}
