// Screen recordings of an X display: what a frame costs when composed from
// ~10 windows' own pictures (one left out) beside reading the root as it is
// on screen, at 1512 x 982 (1x) and 3024 x 1964 (2x); and whole recordings
// (capture, HEVC encoding, file) at 720p and 1512 x 982, 30 frames a second.
//
// The composing happens in the X server, so every figure counts the
// server's CPU beside the application's: `cores` is both together per wall
// second, `app_cores` and `x_cores` each alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "creator/FFmpegMovieWriter.h"
#include "platform/desktop/capture/X11ScreenCapture.h"
#include "rt/VirtualLoop.h"
#include "support/screen/PrivateXServer.h"

namespace {

// User plus system time of the whole process, all its threads together, so work on threads other
// than the caller's counts too. Only the difference of two readings is of use.
double processSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User plus system time of another process, read from its /proc entry, since getrusage cannot ask
// about an arbitrary pid. A process that is gone, or a file that cannot be read, gives an empty
// line and so 0.
double childSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The second field is the command name in parentheses, which may itself hold spaces or
    // parentheses. Counting fields from the last closing one keeps such a name from shifting them.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string f;
    long long utime = 0, stime = 0;
    // The text now begins at field 3, the process state, so i is the field's number in the proc
    // manual: 14 is user time and 15 system time.
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::atoll(f.c_str());
        if (i == 15) {
            stime = std::atoll(f.c_str());
            break;
        }
    }
    // The kernel counts in clock ticks: at 100 a second, 250 ticks are 2.5 s, and a reading is no
    // finer than 10 ms.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// An X server of the size asked with a desktop on it: ten windows of
// another client, two of them with an alpha channel, the last one the
// "island" recordings leave out. Kept for the whole run, one per size.
struct Desktop {
    // Owns the server. The destructor body disconnects `c` before this member is destroyed, so the
    // connection ends while the server still runs.
    std::unique_ptr<testsupport::PrivateXServer> x;
    xcb_connection_t* c = nullptr;
    xcb_window_t island = 0;
    int width, height;

    // With no display the constructor leaves early and `c` stays null, so a benchmark has to check
    // display() before it uses the desktop.
    Desktop(int w, int h) : x(std::make_unique<testsupport::PrivateXServer>(w, h)), width(w), height(h) {
        if (x->display().empty()) return;
        c = xcb_connect(x->display().c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_visualid_t argb = 0;
        // Takes the first visual of depth 32. If the screen has none, argb stays 0 and all ten
        // windows are made opaque.
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !argb; xcb_depth_next(&d))
            if (d.data->depth == 32) argb = xcb_depth_visuals_iterator(d.data).data->visual_id;
        xcb_colormap_t map = xcb_generate_id(c);
        // A window whose visual differs from the root's cannot inherit the root's colormap, so the
        // alpha windows need this one.
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, map, screen->root, argb);
        for (int i = 0; i < 10; ++i) {
            const xcb_window_t id = xcb_generate_id(c);
            const int ww = w / 3, wh = h / 3;
            // Windows are a third of the screen each way, and the remainder keeps them wholly on
            // it. At 1512 x 982 they are 504 x 327; window 9 would start at x = 1134, wraps at
            // 1008 and lands at (126, 631), so neighbours overlap.
            const int wx = (i * w / 12) % (w - ww), wy = (i * h / 14) % (h - wh);
            const bool alpha = argb && (i == 3 || i == 7);
            const uint32_t colour = alpha ? 0x80402010u : 0x103050u * uint32_t(i + 1);
            if (alpha) {
                // The values must stand in the order of the mask's bits: background, border,
                // override-redirect, colormap. The border pixel is needed even at width 0, because
                // a window of another depth than its parent's cannot copy the parent's border and
                // the server would refuse it.
                const uint32_t values[] = {colour, 0, 1, map};
                xcb_create_window(c, 32, id, screen->root, int16_t(wx), int16_t(wy), uint16_t(ww),
                                  uint16_t(wh), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, argb,
                                  XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL |
                                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
                                  values);
            } else {
                // Override-redirect is 1 here as well, so a window manager would leave the windows
                // where they are put.
                const uint32_t values[] = {colour & 0xffffff, 1};
                xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(wx),
                                  int16_t(wy), uint16_t(ww), uint16_t(wh), 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                  XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            }
            xcb_map_window(c, id);
            // Overwritten on each pass, so it ends as window 9, which is on top because a new
            // window goes above its siblings.
            island = id;
        }
        // Asking for a reply flushes the buffered requests and waits until the server has handled
        // them, so the windows exist before a capture starts. The reply is malloc'd by xcb, hence
        // the free.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~Desktop() {
        if (c) xcb_disconnect(c);
    }
    // The width alone picks the slot: 1280 is hd, 3024 large, 1512 small. A slot keeps the size it
    // was first made with, so a new size that falls into a used slot would get the old desktop.
    static Desktop& of(int w, int h) {
        static std::unique_ptr<Desktop> small, large, hd;
        auto& slot = w == 1280 ? hd : w > 2000 ? large : small;
        if (!slot) slot = std::make_unique<Desktop>(w, h);
        return *slot;
    }
};

struct Cost {
    // Readings at the start of the measured span; report() subtracts them from fresh ones.
    double wall0, app0, x0;
    pid_t server;
    explicit Cost(pid_t s)
        : wall0(now()), app0(processSeconds()), x0(childSeconds(s)), server(s) {}
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // Over 2 s, with 0.3 s of application time, 0.5 s of server time and 60 frames, this gives
    // 0.15, 0.25 and 0.4 cores, 30 fps and 13.3 ms a frame. Without frames the cost per frame is
    // left out rather than divided by zero.
    void report(benchmark::State& state, double frames) const {
        const double wall = now() - wall0, app = processSeconds() - app0,
                     x = childSeconds(server) - x0;
        state.counters["app_cores"] = app / wall;
        state.counters["x_cores"] = x / wall;
        state.counters["cores"] = (app + x) / wall;
        state.counters["fps"] = frames / wall;
        if (frames > 0) state.counters["cpu_ms_per_frame"] = (app + x) * 1000 / frames;
    }
};

// Frames as fast as 60 a second allows: the cost of one frame, composed
// or read.
void BM_ScreenFrame(benchmark::State& state) {
    const bool compose = state.range(0) == 1;
    const int scale = int(state.range(1));
    // The desktop is sized in pixels, while the request below gives the frame unscaled and the
    // scale beside it.
    Desktop& desktop = Desktop::of(1512 * scale, 982 * scale);
    if (desktop.x->display().empty()) return state.SkipWithError("no Xvfb");
    platform::X11ScreenCapture screens(desktop.x->display(),
                                       compose ? platform::X11ScreenCapture::Method::automatic
                                               : platform::X11ScreenCapture::Method::rootRead);
    platform::ScreenCapture::Request request;
    request.frame = {0, 0, 1512, 982};
    request.scale = scale;
    request.maxFrameRate = 60;
    request.excludedWindows = {int64_t(desktop.island)};
    // Atomic so that the callback may count on another thread than the one sleeping here. Declared
    // before the stream, it also outlives it.
    std::atomic<int64_t> frames{0};
    auto stream = screens.open(request, [&](const platform::VideoFrame&) { ++frames; }, nullptr);
    if (!stream || !stream->start()) return state.SkipWithError("capture did not start");
    Cost cost(desktop.x->pid());
    // Frames that arrived before the cost readings were complete are not counted.
    const int64_t first = frames.load();
    // The loop only lets time pass: four sleeps make a span of 2 s. The result is in the counters,
    // not in the benchmark's own time.
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Reported before stop(), so that shutting the stream down is not charged to the frames.
    cost.report(state, double(frames.load() - first));
    stream->stop();
    state.SetLabel(compose ? "composed" : "root read");
}
BENCHMARK(BM_ScreenFrame)
    ->ArgNames({"composed", "scale"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// A whole recording: capture at 30 frames a second, encode, write.
void BM_ScreenRecording(benchmark::State& state) {
    const bool compose = state.range(0) == 1;
    const bool hd = state.range(1) == 720;
    const int w = hd ? 1280 : 1512, h = hd ? 720 : 982;
    Desktop& desktop = Desktop::of(w, h);
    if (desktop.x->display().empty()) return state.SkipWithError("no Xvfb");
    rt::VirtualLoop loop;
    // The process id keeps two runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("velka-screen-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    platform::X11ScreenCapture screens(desktop.x->display(),
                                       compose ? platform::X11ScreenCapture::Method::automatic
                                               : platform::X11ScreenCapture::Method::rootRead);
    double maxAgeMs = 0, dropped = 0, written = 0;
    for (auto _ : state) {
        creator::MovieWriter::Options options;
        options.path = folder / "screen.mov";
        std::filesystem::remove(options.path);
        // The codec changes along with the capture method, so the two labels differ in encoding
        // cost as well as in capture cost.
        options.codec = compose ? creator::MovieWriter::Codec::hevc : creator::MovieWriter::Codec::h264;
        options.frameRate = 30;
        options.width = w;
        options.height = h;
        std::shared_ptr<creator::MovieWriter> writer = creator::FFmpegMovieWriter::open(loop, options, nullptr);
        if (!writer) return state.SkipWithError("no movie writer");
        platform::ScreenCapture::Request request;
        request.frame = {0, 0, double(w), double(h)};
        request.scale = 1;
        request.maxFrameRate = 30;
        request.excludedWindows = {int64_t(desktop.island)};
        // The callback holds its own reference to the writer, which therefore lives as long as the
        // callback does.
        auto stream = screens.open(request, [writer](const platform::VideoFrame& f) { writer->push(f); }, nullptr);
        // Waits before Cost takes its first readings, so this time stays out of the figures.
        writer->waitUntilReady(std::chrono::seconds(2));
        if (!stream || !stream->start()) return state.SkipWithError("capture did not start");
        Cost cost(desktop.x->pid());
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // Capture stops before the writer is finished, so no more frames should be pushed into a
        // file being closed.
        stream->stop();
        bool finished = false;
        writer->finish([&](std::optional<std::filesystem::path>) { finished = true; });
        // The completion sets the flag while this loop runs. After 20 s the wait ends anyway and
        // the figures are reported as they stand.
        loop.runUntil([&] { return finished; }, std::chrono::seconds(20));
        // Taken after finish(), so encoding the last frames and closing the file count in both CPU
        // and wall time; fps is therefore a little under the capture's own rate.
        cost.report(state, double(writer->writtenFrames()));
        // The age is the worst of all iterations, in milliseconds, while dropped and written
        // frames are summed.
        maxAgeMs = std::max(maxAgeMs, double(writer->maxFrameAgeMicros()) / 1000);
        dropped += double(writer->droppedFrames());
        written += double(writer->writtenFrames());
    }
    state.counters["max_frame_age_ms"] = maxAgeMs;
    state.counters["dropped"] = dropped;
    state.counters["written"] = written;
    state.SetLabel(compose ? "composed, HEVC" : "root read, H.264");
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ScreenRecording)
    ->ArgNames({"composed", "height"})
    ->Args({0, 720})
    ->Args({1, 720})
    ->Args({1, 982})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
