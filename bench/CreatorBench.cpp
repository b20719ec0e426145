// The creator tools: one frame of the mirror page showing live camera
// frames at 2x, the application's CPU while it records 720p at 30 frames a
// second from the simulated camera and microphone, and the island's frame
// time idle and while such a recording runs (side by side).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "BenchApp.h"

#include <chrono>
#include <filesystem>

#include "creator/HubMirrorPage.h"
#include "creator/MirrorCamera.h"
#include "devices/BatteryMonitor.h"
#include "devices/VolumeMonitor.h"
#include "hub/HubIsland.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/Scene.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

using bench::ensureApp;

// A camera whose frames the benchmark hands over itself, one per frame drawn.
struct HandFedCapture : platform::Capture {
    platform::Capture::FrameSink sink;
    struct Stream : platform::CaptureStream {
        void start() override {}
        void stop() override {}
    };
    platform::CaptureAuthorization authorization(platform::CaptureMedia) const override {
        return platform::CaptureAuthorization::authorized;
    }
    void requestAccess(platform::CaptureMedia, std::function<void(bool)> answer) override {
        answer(true);
    }
    std::vector<platform::CaptureDevice> cameras() const override {
        return {{"bench-camera", "Camera", true}};
    }
    std::vector<platform::CaptureDevice> microphones() const override { return {}; }
    std::optional<platform::CaptureDevice> defaultCamera() const override { return cameras()[0]; }
    std::optional<platform::CaptureDevice> defaultMicrophone() const override { return std::nullopt; }
    Listener addDevicesListener(std::function<void()>) override { return nullptr; }
    std::unique_ptr<platform::CaptureStream> openCamera(const std::string&, FrameSink s) override {
        sink = std::move(s);
        return std::make_unique<Stream>();
    }
    std::unique_ptr<platform::CaptureStream> openMicrophone(const std::string&, AudioSink) override {
        return nullptr;
    }
};

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The mirror page at 2x on a camera the benchmark feeds by hand.
struct MirrorPageBench {
    MirrorPageBench() {
        ensureApp();
        scene.renderNow();
        loop.runPending();
    }
    ~MirrorPageBench() { mirror.stop(); }

    rt::VirtualLoop loop;
    HandFedCapture capture;
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    creator::MirrorCamera mirror{loop, capture, defaults.standard(), workspace};
    Scene scene{loop,
                [this] {
                    return View(creator::HubMirrorPage{mirror, [] {}, [] {}, [] { return false; }})
                        .frame(380, 228)
                        .background(Color::black);
                },
                Size{380, 228}, SceneOptions{.scale = 2}};
};

void BM_MirrorPageLiveFrame2x(benchmark::State& s) {
    MirrorPageBench page;
    const platform::VideoFrame frames[2] = {platform::SimCapture::pattern(1280, 720, 1, 0),
                                            platform::SimCapture::pattern(1280, 720, 2, 0)};
    int64_t n = 0;
    for (auto _ : s) {
        // The camera's thread hands the frame over (and scales it for the
        // views); only the main thread's upload and drawing are measured.
        s.PauseTiming();
        platform::VideoFrame f = frames[n % 2];
        f.timeMicros = ++n * 33'333;
        page.capture.sink(f);
        s.ResumeTiming();
        page.loop.runPending();
        page.scene.renderNow();
    }
}
BENCHMARK(BM_MirrorPageLiveFrame2x)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// A 720p recording at 30 frames a second with sound, running in the
// background of whatever the benchmark does meanwhile.
struct Recording {
    rt::VirtualLoop& loop;
    platform::SimCapture capture{loop};
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    std::unique_ptr<creator::MirrorCamera> mirror;
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / "velka-bench-recording.mov";

    explicit Recording(rt::VirtualLoop& l) : loop(l) {
        capture.setFrameSize(1280, 720);
        capture.setFrameRate(30);
        capture.addCamera("Camera", true);
        capture.addMicrophone("Microphone");
        mirror = std::make_unique<creator::MirrorCamera>(loop, capture, defaults.standard(),
                                                         workspace);
        mirror->start();
        mirror->startRecording(file, true);
    }
    ~Recording() {
        bool done = false;
        mirror->stopRecording([&](std::optional<std::filesystem::path>) { done = true; });
        loop.runUntil([&] { return done; }, std::chrono::seconds(10));
        mirror->stop();
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
};

void BM_Recording720p30Cores(benchmark::State& s) {
    ensureApp();
    for (auto _ : s) {
        rt::VirtualLoop loop;
        Recording recording(loop);
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = processCpuSeconds();
        loop.runUntil([] { return false; }, std::chrono::seconds(4));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        s.counters["cores"] = (processCpuSeconds() - cpu0) / wall;
        s.counters["frames"] = double(*recording.mirror->frames);
    }
}
BENCHMARK(BM_Recording720p30Cores)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The island's frame: the open hub at 2x, drawn on the main thread.
void BM_IslandFrame2x(benchmark::State& s) {
    ensureApp();
    rt::VirtualLoop loop;
    std::unique_ptr<Recording> recording;
    if (s.range(0)) recording = std::make_unique<Recording>(loop);
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    devices::VolumeMonitor volume{loop, nullptr};
    devices::BatteryMonitor battery{loop, nullptr};
    hub::HubState state;
    hub::HubIsland::Actions actions;
    actions.close = actions.showBattery = actions.showNowPlaying = actions.openSettings = [] {};
    auto activity =
        hub::HubIsland::activity({state, volume, battery, sliders, workspace, loop}, actions);
    Scene scene(
        loop,
        [&] {
            return VStack({.spacing = 10}, {HStack({activity.leading, Spacer(), activity.trailing})
                                                .frame({.height = 22}),
                                            activity.expanded.frame({.height = 228})})
                .padding(EdgeInsets{12, 22, 16, 22})
                .background(Color::black, RoundedRectangle(24));
        },
        Size{433, 32 + 228 + 38}, SceneOptions{.scale = 2});
    scene.renderNow();
    double step = 1;
    for (auto _ : s) {
        state.motion.scrollOffset = *state.motion.scrollOffset + step;
        step = -step;
        loop.runPending();
        scene.renderNow();
    }
    s.SetLabel(s.range(0) ? "recording" : "idle");
}
BENCHMARK(BM_IslandFrame2x)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same page without a new picture: what the rest of the page costs.
void BM_MirrorPageNoFrame2x(benchmark::State& s) {
    MirrorPageBench page;
    for (auto _ : s) {
        page.mirror.frames = *page.mirror.frames + 1;
        page.loop.runPending();
        page.scene.renderNow();
    }
}
BENCHMARK(BM_MirrorPageNoFrame2x)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
