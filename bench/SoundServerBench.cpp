// The application's sound part on a real sound server of the benchmark's
// own, while a tone plays and the system audio meter listens: the share of
// one core the process uses (the connection's thread, the meter's queue and
// the main thread together; the server and the player are other
// processes), the same with nothing playing, and how long the level stream
// stays open after the player ends.
#include <benchmark/benchmark.h>

#include <chrono>

#include "BenchApp.h"
#include "BenchCores.h"
#include "devices/SystemAudioMeter.h"
#include "devices/VolumeMonitor.h"
#include "island/LevelMeter.h"
#include "platform/desktop/sound/PulseAudio.h"
#include "platform/desktop/sound/PulseAudioTaps.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/QtMainLoop.h"
#include "support/services/PrivateSoundServer.h"

namespace {

using namespace std::chrono_literals;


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
        s.counters["idle_cores"] = bench::coresOver(2);

        const pid_t player = sound.playTone(15);
        if (!loop.runUntil([&] { return server.openLevelStreams() == 1; }, 10s)) {
            s.SkipWithError("the level stream did not open");
            return;
        }
        s.counters["playing_cores"] = bench::coresOver(6);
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
