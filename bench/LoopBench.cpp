/*
 * Times two basic costs of the run loop: passing one changed value through many subscribed
 * pipelines, and scheduling and firing a thousand timers.
 */
#include <benchmark/benchmark.h>

#include "rt/Published.h"
#include "rt/VirtualLoop.h"

// The island wiring fans every settings change out to dozens of pipelines.
static void BM_PublishedFanout(benchmark::State& state) {
    rt::Published<int> value(0);
    std::vector<rt::Subscription> subs;
    long sum = 0;
    for (int i = 0; i < state.range(0); ++i)
        subs.push_back(value.publisher().map([](int v) { return v * 2; }).removeDuplicates().sink([&](int v) { sum += v; }));
    int n = 0;
    // Each value is new; a repeated one would stop at removeDuplicates and never reach the sums.
    for (auto _ : state) value.set(++n);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PublishedFanout)->Arg(1)->Arg(64);

static void BM_VirtualLoopTimers(benchmark::State& state) {
    for (auto _ : state) {
        rt::VirtualLoop loop;
        int fired = 0;
        std::vector<rt::WorkItem> items;
        // Delays run from 0 to 96 ms, so many timers share a due time.
        for (int i = 0; i < 1000; ++i) items.push_back(loop.after(std::chrono::milliseconds(i % 97), [&] { ++fired; }));
        loop.advance(std::chrono::seconds(1));
        benchmark::DoNotOptimize(fired);
    }
}
BENCHMARK(BM_VirtualLoopTimers);
