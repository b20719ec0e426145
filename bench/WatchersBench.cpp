// The data-usage ledger at its bound (90 days, a dozen networks): the hub
// builds its rows on every redraw, and the monitor prunes, encodes and
// writes it at most once a minute. And one energy sample's parse.
#include <benchmark/benchmark.h>

#include "watchers/EnergySampler.h"
#include "watchers/NetworkUsageLedger.h"

namespace {

using watchers::NetworkUsageLedger;

// Filling, reading and pruning share this one calendar, so a moment falls on the same day in each
// of them.
const watchers::UsageCalendar kCalendar{0};

// Makes 90 × 12 = 1080 additions. The ids repeat from day to day, so the ledger holds twelve
// networks rather than a new one per addition.
NetworkUsageLedger fullLedger(rt::WallTime now) {
    NetworkUsageLedger l;
    for (int day = 0; day < 90; ++day) {
        for (int n = 0; n < 12; ++n) {
            const std::string id = "wifi:Network " + std::to_string(n);
            // Day 0 is `now` and day 89 the oldest, so entries arrive newest first. The counts
            // vary with both loops: day 3 of network 4 adds 1012 and 7.
            l.add({uint64_t(1000 + day * n), uint64_t(day + n)},
                  {id, "Network " + std::to_string(n), NetworkUsageLedger::Kind::wifi, now},
                  now - std::chrono::hours(24 * day), kCalendar);
        }
    }
    return l;
}

void LedgerRows(benchmark::State& state) {
    // A fixed time keeps the data and the day boundaries the same from run to run.
    const auto now = std::chrono::system_clock::from_time_t(1'750'000'000);
    const auto ledger = fullLedger(now);
    for (auto _ : state)
        benchmark::DoNotOptimize(ledger.rows(std::string("wifi:Network 3"), now, kCalendar));
}
BENCHMARK(LedgerRows);

void LedgerSave(benchmark::State& state) {
    const auto now = std::chrono::system_clock::from_time_t(1'750'000'000);
    auto ledger = fullLedger(now);
    for (auto _ : state) {
        // The ledger lives across iterations, so from the second one on, pruning meets a ledger
        // that was already pruned.
        ledger.prune(90, now, kCalendar);
        benchmark::DoNotOptimize(ledger.encoded());
    }
}
BENCHMARK(LedgerSave);

void LedgerLoad(benchmark::State& state) {
    const auto now = std::chrono::system_clock::from_time_t(1'750'000'000);
    // Encoded once outside the loop, so only decoding is timed.
    const std::string file = fullLedger(now).encoded();
    for (auto _ : state) benchmark::DoNotOptimize(NetworkUsageLedger::decode(file));
}
BENCHMARK(LedgerLoad);

void EnergyParse(benchmark::State& state) {
    std::string out;
    // Two samples, each with its own header and 60 rows; the power column runs from 0.000000 to
    // 41.300000.
    for (int sample = 0; sample < 2; ++sample) {
        out += "Processes: 600 total\nPID    POWER\n";
        for (int i = 0; i < 60; ++i)
            out += std::to_string(1000 + i) + "    " + std::to_string(i * 0.7) + "\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(watchers::EnergySampler::parse(out));
}
BENCHMARK(EnergyParse);

}  // namespace
