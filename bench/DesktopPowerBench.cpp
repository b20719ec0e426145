// The desktop's power, lock and network backends at rest: the share of one
// core the process uses while they follow real services on a bus of the
// benchmark's own (python3-dbusmock's UPower with a battery,
// power-profiles-daemon, logind with a session, NetworkManager), and while
// they follow the kernel's own folders with no bus at all; and what one
// reading of each costs.
//
// At rest nothing here polls faster than the battery monitor's own 5 s
// refresh: the buses deliver changes as signals, the kernel's folders are
// read every 30 s (and when the kernel announces a change) only while their
// service is away.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>

#include "BenchApp.h"
#include "BenchCores.h"
#include "devices/BatteryMonitor.h"
#include "devices/BatteryReader.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/network/DesktopNetworkPaths.h"
#include "platform/desktop/power/DesktopPower.h"
#include "platform/desktop/session/LogindSession.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "platform/desktop/network/SysNetworkPaths.h"
#include "platform/desktop/power/SysPowerSupply.h"
#include "rt/QtMainLoop.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;


constexpr const char* kMock = "org.freedesktop.DBus.Mock";

void BM_DesktopServicesIdleCores(benchmark::State& s) {
    bench::ensureApp();
    for (auto _ : s) {
        testsupport::PrivateBus bus;
        const bool up =
            bus.ok() &&
            bus.startTemplate("upower", "org.freedesktop.UPower", R"({"OnBattery": true})") &&
            bus.startTemplate("power_profiles_daemon", "net.hadess.PowerProfiles") &&
            bus.startTemplate("logind", "org.freedesktop.login1") &&
            bus.startTemplate("networkmanager", "org.freedesktop.NetworkManager");
        if (!up) {
            s.SkipWithError(bus.problem().c_str());
            return;
        }
        bus.call("org.freedesktop.UPower", "/org/freedesktop/UPower",
                 std::string(kMock) + ".AddDischargingBattery",
                 {"mock_BAT", "Battery", "64.0", "5400"});
        bus.call("org.freedesktop.login1", "/org/freedesktop/login1",
                 std::string(kMock) + ".AddSession", {"c1", "seat0", "1000", "someone", "true"});
        testsupport::TempHome home;
        rt::QtMainLoop loop;
        platform::dbus::Bus system(loop, platform::dbus::BusKind::system, bus.address());
        platform::DesktopPower power(loop, &system, {home.path() / "none", 30s, false});
        devices::BatteryMonitor battery(loop, &power);
        platform::DesktopNetworkPaths paths(
            loop, &system, {home.path() / "net", home.path() / "r4", home.path() / "r6"}, false);
        platform::LogindSession session(loop, system, "c1");
        if (!loop.runUntil([&] { return power.ready() && paths.ready() && *session.settled(); },
                           15s)) {
            s.SkipWithError("the services did not answer");
            return;
        }
        battery.start();
        loop.runUntil([&] { return battery.snapshot->hasBattery; }, 5s);
        s.counters["percent"] = double(battery.snapshot->percent);
        s.counters["idle_cores"] = bench::coresOver(20);
    }
}
BENCHMARK(BM_DesktopServicesIdleCores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// No bus: the kernel's folders of this machine, followed through their
// announcements and the slow timer.
void BM_DesktopFoldersIdleCores(benchmark::State& s) {
    bench::ensureApp();
    for (auto _ : s) {
        rt::QtMainLoop loop;
        platform::DesktopPower power(loop, nullptr, {});
        devices::BatteryMonitor battery(loop, &power);
        platform::DesktopNetworkPaths paths(loop, nullptr);
        loop.runUntil([&] { return power.ready() && paths.ready(); }, 10s);
        battery.start();
        s.counters["idle_cores"] = bench::coresOver(20);
    }
}
BENCHMARK(BM_DesktopFoldersIdleCores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One reading of a laptop's supply folder (a battery and the adapter), as
// the worker does every 30 s while UPower is away, with its description.
void BM_PowerSupplyFolderRead(benchmark::State& s) {
    testsupport::TempHome home;
    const fs::path root = home.path() / "power_supply";
    const std::map<std::string, std::map<std::string, std::string>> supplies = {
        {"AC", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0",
         {{"type", "Battery"},
          {"status", "Discharging"},
          {"capacity", "60"},
          {"energy_now", "30000000"},
          {"energy_full", "50000000"},
          {"energy_full_design", "57000000"},
          {"power_now", "10000000"},
          {"voltage_now", "12000000"},
          {"voltage_min_design", "11400000"},
          {"cycle_count", "120"}}}};
    for (const auto& [name, attributes] : supplies) {
        fs::create_directories(root / name);
        for (const auto& [key, value] : attributes)
            std::ofstream(root / name / key) << value << "\n";
    }
    for (auto _ : s) {
        auto state = platform::SysPowerSupply::read(root);
        benchmark::DoNotOptimize(platform::describePowerSupply(*state));
    }
}
BENCHMARK(BM_PowerSupplyFolderRead)->Unit(benchmark::kMicrosecond);

// One reading of this machine's links and route tables, as a change the
// kernel announces makes.
void BM_NetworkTablesRead(benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(platform::SysNetworkPaths::read({}));
}
BENCHMARK(BM_NetworkTablesRead)->Unit(benchmark::kMicrosecond);

}  // namespace
