// A screen recording through the screen-cast portal at 1920 x 1080, 30
// frames a second: the portal's steps on a private bus, the cast's frames
// over a private PipeWire server (a live test source standing in for the
// compositor), the island's rectangle covered in each frame, HEVC encoding
// and the file. `cores` is this process alone (every thread: PipeWire's
// loop, the covering, the encoder); the source's own cost is the
// compositor's, not the application's. `still`: a screen where nothing
// moves, whose compositor sends a frame only now and then; the recording
// holds the last one meanwhile.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "creator/FFmpegMovieWriter.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/capture/PortalScreenCapture.h"
#include "platform/sim/SimDefaults.h"
#include "rt/VirtualLoop.h"
#include "support/services/PrivateBus.h"
#include "support/services/PrivatePipeWire.h"

namespace {

double ownCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_PortalScreenRecording(benchmark::State& state, const char* pattern, const char* rate) {
    using namespace std::chrono_literals;
    constexpr int w = 1920, h = 1080;
    const auto folder = std::filesystem::temp_directory_path() / ("velka-portal-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    testsupport::PrivateBus bus;
    if (!bus.ok()) return state.SkipWithError("no dbus-daemon");
    testsupport::PrivatePipeWire pipewire(bus, folder / "pipewire");
    if (!pipewire.ok()) return state.SkipWithError(pipewire.problem().c_str());
    ::setenv("PIPEWIRE_REMOTE", pipewire.socket().c_str(), 1);
    const auto node = pipewire.videoSource("velka-bench-screen", w, h, rate, pattern);
    if (!node) return state.SkipWithError("no video source");
    bus.start({"/usr/bin/python3", std::string(VELKA_CREATOR_FIXTURES) + "/screencast_portal.py", "--node",
               std::to_string(*node), "--remote", pipewire.socket().string()});
    if (!bus.waitForOwner("org.freedesktop.portal.Desktop")) return state.SkipWithError("no portal");

    rt::VirtualLoop loop;
    platform::dbus::Bus session(loop, platform::dbus::BusKind::session, bus.address());
    loop.runUntil([&] { return *session.connected(); }, 10s);
    platform::SimDefaults defaults;
    const rt::Rect island{810, 1080 - 74, 300, 74};
    platform::PortalScreenCapture capture(loop, session, defaults.standard(), [&](const std::vector<int64_t>&) {
        return std::vector<std::pair<int64_t, rt::Rect>>{{1, island}};
    });
    double maxAgeMs = 0, dropped = 0, written = 0;
    for (auto _ : state) {
        creator::MovieWriter::Options options;
        options.path = folder / "screen.mov";
        std::filesystem::remove(options.path);
        options.codec = creator::MovieWriter::Codec::hevc;
        options.frameRate = 30;
        options.live = true;
        options.width = w;
        options.height = h;
        std::shared_ptr<creator::MovieWriter> writer = creator::FFmpegMovieWriter::open(loop, options, nullptr);
        if (!writer) return state.SkipWithError("no movie writer");
        platform::ScreenCapture::Request request;
        request.frame = {0, 0, double(w), double(h)};
        request.scale = 1;
        request.maxFrameRate = 30;
        request.excludedWindows = {1};
        auto stream = capture.open(request, [writer](const platform::VideoFrame& f) { writer->push(f); }, nullptr);
        writer->waitUntilReady(2s);
        bool ok = false, done = false;
        std::thread starter([&] {
            ok = stream->start();
            done = true;
        });
        loop.runUntil([&] { return done; }, 30s);
        starter.join();
        if (!ok) return state.SkipWithError("the cast did not start");
        // Settled first: the encoder's first frames cost more.
        loop.runUntil([] { return false; }, 1s);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = ownCpuSeconds();
        const int64_t frames0 = writer->writtenFrames();
        loop.runUntil([] { return false; }, 5s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.counters["cores"] = (ownCpuSeconds() - cpu0) / wall;
        state.counters["fps"] = double(writer->writtenFrames() - frames0) / wall;
        stream->stop();
        bool finished = false;
        writer->finish([&](std::optional<std::filesystem::path>) { finished = true; });
        loop.runUntil([&] { return finished; }, 20s);
        maxAgeMs = std::max(maxAgeMs, double(writer->maxFrameAgeMicros()) / 1000);
        dropped += double(writer->droppedFrames());
        written += double(writer->writtenFrames());
    }
    state.counters["max_frame_age_ms"] = maxAgeMs;
    state.counters["dropped"] = dropped;
    state.counters["written"] = written;
    state.SetLabel("portal + PipeWire, HEVC");
    ::unsetenv("PIPEWIRE_REMOTE");
    std::filesystem::remove_all(folder);
}
// A screen as people record it, and the worst a screen can hold: the test
// pattern whose corner (a sixteenth of the picture) is new noise in every
// frame, which no encoder can make smaller.
BENCHMARK_CAPTURE(BM_PortalScreenRecording, desktop, "desktop", "30/1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PortalScreenRecording, noise, "smpte", "30/1")->Iterations(1)->Unit(benchmark::kMillisecond);
// A screen where nothing moves: the compositor sends a frame now and then.
BENCHMARK_CAPTURE(BM_PortalScreenRecording, still, "smpte75", "1/5")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
