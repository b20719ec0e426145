// The Bluetooth report and glyphs: reading the profiler's report of every
// sample device, and choosing the glyphs of each (the island builds them for
// every connection). Neither runs on a timer, so these only guard against a
// read that grows out of proportion.
#include <benchmark/benchmark.h>

#include "devices/BluetoothMonitor.h"
#include "devices/DeviceGlyphs.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimUniformTypes.h"

namespace {

std::vector<platform::SimBluetoothDevices::Device> samples() {
    std::vector<platform::SimBluetoothDevices::Device> devices;
    for (const auto& name : platform::SimBluetoothDevices::presetNames())
        devices.push_back(*platform::SimBluetoothDevices::preset(name));
    return devices;
}

void BM_BluetoothReportParse(benchmark::State& state) {
    const std::string report = platform::SimBluetoothDevices::report(samples());
    for (auto _ : state) benchmark::DoNotOptimize(devices::BluetoothMonitor::parseReport(report));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_BluetoothReportParse);

void BM_DeviceGlyphsOfEverySample(benchmark::State& state) {
    platform::SimUniformTypes types;
    const auto devices =
        *devices::BluetoothMonitor::parseReport(platform::SimBluetoothDevices::report(samples()));
    for (auto _ : state)
        for (const auto& device : devices)
            benchmark::DoNotOptimize(devices::DeviceGlyphs(device, types));
}
BENCHMARK(BM_DeviceGlyphsOfEverySample);

}  // namespace
