// The application's sound part on a real sound server of the benchmark's
// own, while a tone plays and the system audio meter listens: the share of
// one core the process uses (the connection's thread, the meter's queue and
// the main thread together; the server and the player are other
// processes), the same with nothing playing, and how long the level stream
// stays open after the player ends.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>

#include "BenchApp.h"
#include "devices/SystemAudioMeter.h"
#include "devices/VolumeMonitor.h"
#include "island/LevelMeter.h"
#include "platform/desktop/PulseAudio.h"
#include "platform/desktop/PulseAudioTaps.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/QtMainLoop.h"
#include "support/PrivateSoundServer.h"

namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the application's own event loop (no test harness polling) for
// `seconds` and returns the share of one core used meanwhile.
double coresOver(double seconds) {
    QEventLoop events;
    QTimer::singleShot(int(seconds * 1000), &events, &QEventLoop::quit);
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    events.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return (cpuSeconds() - cpu0) / wall;
}

void BM_SoundServerLevelsCores(benchmark::State& s) {
    bench::ensureApp();
    for (auto _ : s) {
        testsupport::PrivateSoundServer sound;
        if (!sound.available()) {
            s.SkipWithError(sound.missing().c_str());
            return;
        }
        rt::QtMainLoop loop;
        platform::SoundServer server(loop, sound.address());
        platform::PulseAudio audio(loop, server);
        platform::PulseAudioTaps taps(loop, server);
        platform::SimSystemInfo system;
        island::LevelMeter levels;
        devices::VolumeMonitor volume(loop, &audio);
        devices::SystemAudioMeter meter(levels, taps, audio, system);
        if (!loop.runUntil([&] { return server.state().connected; }, 10s)) {
            s.SkipWithError("the sound server did not answer");
            return;
        }
        volume.start();
        meter.start();
        s.counters["idle_cores"] = coresOver(2);

        const pid_t player = sound.playTone(15);
        if (!loop.runUntil([&] { return server.openLevelStreams() == 1; }, 10s)) {
            s.SkipWithError("the level stream did not open");
            return;
        }
        s.counters["playing_cores"] = coresOver(6);
        s.counters["level"] = levels.levels(loop.wallNow()).level;

        sound.endClient(player);
        const auto ended = std::chrono::steady_clock::now();
        loop.runUntil([&] { return server.openLevelStreams() == 0; }, 20s);
        s.counters["close_seconds"] =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
        meter.stop();
    }
}
BENCHMARK(BM_SoundServerLevelsCores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
