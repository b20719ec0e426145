// A screen recording of a private X server: what is drawn on the display is
// what the movie's frames show.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "creator/ScreenRecorder.h"
#include "platform/desktop/capture/X11ScreenCapture.h"
#include "platform/sim/SimCapture.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "support/screen/PrivateXServer.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"

namespace creator {
namespace {

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Red on the left half, blue on the right, for as long as the returned
// connection (which owns the window) stays open.
Connection drawHalves(const std::string& display, int width, int height) {
    Connection owner(xcb_connect(display.c_str(), nullptr));
    xcb_connection_t* c = owner.get();
    if (xcb_connection_has_error(c)) return nullptr;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t red = 0xff0000;
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &red);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {0x0000ff, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(width / 2), 0,
                      uint16_t(width / 2), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, w);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return owner;
}

// Pixels near (x, y) of a `width` wide RGB frame that are not `background`:
// the pointer's image drawn there.
int pointerPixels(const std::string& rgb, int width, int x, int y, uint32_t background) {
    int count = 0;
    for (int dy = -6; dy <= 6; ++dy)
        for (int dx = -6; dx <= 6; ++dx) {
            const size_t i = (size_t(y + dy) * width + size_t(x + dx)) * 3;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(uint8_t(rgb[i + c])) - int((background >> (16 - 8 * c)) & 0xff)) >
                    48) {
                    ++count;
                    break;
                }
        }
    return count;
}

struct ServerCase {
    const char* name;
    std::vector<std::string> arguments;
    bool composes;
};

class X11ScreenRecordingServers : public ::testing::TestWithParam<ServerCase> {};

// With or without the Composite extension (frames composed from the
// windows, or read from the root), the movie shows the display and the
// pointer on it.
TEST_P(X11ScreenRecordingServers, FramesShowWhatIsOnTheDisplayAndThePointer) {
    testsupport::TempHome home;
    testsupport::PrivateXServer x(320, 240, GetParam().arguments);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    const Connection halves = drawHalves(x.display(), 320, 240);
    ASSERT_TRUE(halves);
    xcb_connection_t* c = halves.get();
    xcb_warp_pointer(c, XCB_NONE, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 0,
                     0, 80, 60);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    rt::VirtualLoop loop;
    platform::X11ScreenCapture screens(x.display());
    EXPECT_EQ(screens.excludesWindows(), GetParam().composes);
    platform::SimCapture capture(loop);
    ScreenRecorder recorder(loop, screens, capture);
    platform::Screen screen;
    screen.frame = {0, 0, 320, 240};
    screen.backingScaleFactor = 1;
    const auto file = home.path() / "screen.mov";
    std::optional<std::optional<std::string>> started;
    recorder.start(file, screen, std::nullopt, {}, [&](std::optional<std::string> e) { started = e; });
    ASSERT_TRUE(loop.runUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(*started) << **started;
    EXPECT_TRUE(recorder.hasStream());
    const auto begun = std::chrono::steady_clock::now();
    loop.runUntil([&] { return std::chrono::steady_clock::now() - begun > std::chrono::seconds(1); },
                  std::chrono::milliseconds(1500));
    std::optional<std::optional<std::filesystem::path>> done;
    recorder.stop([&](std::optional<std::filesystem::path> f) { done = f; });
    ASSERT_TRUE(loop.runUntil([&] { return done.has_value(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(*done);

    // One decoded frame, as 8-bit RGB.
    rt::Command command;
    command.executable = "/usr/bin/ffmpeg";
    command.arguments = {"-v", "error", "-i", file.string(), "-frames:v", "1",
                         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    rt::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    const auto r = rt::run(command, options);
    ASSERT_TRUE(r.status.success()) << r.err;
    ASSERT_EQ(r.out.size(), size_t(320 * 240 * 3));
    auto pixel = [&](int px, int py) {
        const size_t i = (size_t(py) * 320 + size_t(px)) * 3;
        return std::array<int, 3>{uint8_t(r.out[i]), uint8_t(r.out[i + 1]), uint8_t(r.out[i + 2])};
    };
    const auto left = pixel(80, 120), right = pixel(240, 120);
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(pointerPixels(r.out, 320, 80, 60, 0xff0000), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, X11ScreenRecordingServers,
    ::testing::Values(ServerCase{"Composing", {}, true},
                      ServerCase{"WithoutComposite", {"-extension", "Composite"}, false}),
    [](const auto& i) { return std::string(i.param.name); });

// The windows of another client: a green window and a blue one, an island
// (a translucent magenta panel in a frame of its own, as a window manager
// reparents it) that recordings must leave out, and a yellow window mapped
// only once recording runs, and a white band along the bottom edge that
// stands for the edge light, switched on while recording and left out from
// then on.
struct Desktop {
    Connection owner;
    xcb_window_t green = 0, blue = 0, yellow = 0, islandFrame = 0, island = 0, veil = 0, light = 0;

    // `wallpaper`: the red background is a picture named on the root, as a
    // desktop's wallpaper setter leaves it (a compositing manager paints
    // that one, not the root's own background).
    Desktop(const std::string& display, bool wallpaper)
        : owner(xcb_connect(display.c_str(), nullptr)) {
        xcb_connection_t* c = owner.get();
        if (xcb_connection_has_error(c)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const uint32_t red = 0xff0000;
        xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXEL, &red);
        xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
        if (wallpaper) {
            const xcb_pixmap_t tile = xcb_generate_id(c);
            xcb_create_pixmap(c, screen->root_depth, tile, screen->root, 16, 16);
            const xcb_gcontext_t gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, tile, XCB_GC_FOREGROUND, &red);
            const xcb_rectangle_t all{0, 0, 16, 16};
            xcb_poly_fill_rectangle(c, tile, gc, 1, &all);
            const char* name = "_XROOTPMAP_ID";
            auto* atom = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            if (atom)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom->atom,
                                    XCB_ATOM_PIXMAP, 32, 1, &tile);
            free(atom);
        }
        auto make = [&](xcb_window_t parent, int x, int y, int w, int h, uint32_t colour) {
            const xcb_window_t id = xcb_generate_id(c);
            const uint32_t values[] = {colour, 1};
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, int16_t(x), int16_t(y),
                              uint16_t(w), uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                              values);
            return id;
        };
        green = make(screen->root, 20, 200, 120, 100, 0x00ff00);
        blue = make(screen->root, 400, 200, 120, 100, 0x0000ff);
        yellow = make(screen->root, 200, 380, 100, 60, 0xffff00);
        light = make(screen->root, 0, 450, 640, 30, 0xffffff);
        islandFrame = make(screen->root, 220, 0, 200, 120, 0x00ffff);
        island = make(islandFrame, 0, 0, 200, 120, 0xff00ff);
        for (xcb_window_t w : {green, blue, islandFrame, island}) xcb_map_window(c, w);
        // Half-transparent white over the blue window's right half: a
        // window with an alpha channel of its own.
        xcb_visualid_t argb = 0;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !argb;
             xcb_depth_next(&d))
            if (d.data->depth == 32) argb = xcb_depth_visuals_iterator(d.data).data->visual_id;
        if (argb) {
            const xcb_colormap_t map = xcb_generate_id(c);
            xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, map, screen->root, argb);
            veil = xcb_generate_id(c);
            const uint32_t values[] = {0x80808080u, 0, 1, map};
            xcb_create_window(c, 32, veil, screen->root, 460, 200, 60, 100, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, argb,
                              XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                                  XCB_CW_COLORMAP,
                              values);
            xcb_map_window(c, veil);
        }
        sync();
    }
    void sync() {
        xcb_connection_t* c = owner.get();
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

struct Probe {
    std::string codec;
    int width = 0, height = 0;
    double duration = 0;
    int audioStreams = 0;
    std::string firstPacketFlags;  // "K_" for a key frame
    double firstPacketTime = -1;
};

Probe probe(const std::filesystem::path& file) {
    rt::Command command;
    command.executable = "/usr/bin/ffprobe";
    command.arguments = {"-v", "error", "-show_entries",
                         "stream=codec_type,codec_name,width,height:format=duration", "-of",
                         "json", file.string()};
    rt::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    const auto r = rt::run(command, options);
    Probe p;
    if (!r.status.success()) return p;
    const auto json = nlohmann::json::parse(r.out, nullptr, false);
    if (json.is_discarded()) return p;
    for (const auto& stream : json.value("streams", nlohmann::json::array())) {
        if (stream.value("codec_type", "") == "video") {
            p.codec = stream.value("codec_name", "");
            p.width = stream.value("width", 0);
            p.height = stream.value("height", 0);
        } else if (stream.value("codec_type", "") == "audio") {
            ++p.audioStreams;
        }
    }
    p.duration = std::stod(json["format"].value("duration", "0"));
    command.arguments = {"-v", "error", "-select_streams", "v", "-read_intervals", "%+#1",
                         "-show_entries", "packet=pts_time,flags", "-of", "json", file.string()};
    const auto packets = rt::run(command, options);
    const auto first = nlohmann::json::parse(packets.out, nullptr, false);
    if (!first.is_discarded() && !first.value("packets", nlohmann::json::array()).empty()) {
        const auto& packet = first["packets"][0];
        p.firstPacketFlags = packet.value("flags", "");
        p.firstPacketTime = std::stod(packet.value("pts_time", "-1"));
    }
    return p;
}

// The last frame of a movie as 8-bit RGB.
std::string lastFrame(const std::filesystem::path& file, const std::filesystem::path& png = {}) {
    rt::Command command;
    command.executable = "/usr/bin/ffmpeg";
    command.arguments = {"-v", "error", "-sseof", "-0.3", "-i", file.string(), "-frames:v", "1",
                         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    rt::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    if (!png.empty()) {
        rt::Command save = command;
        save.arguments = {"-v", "error", "-y", "-sseof", "-0.3", "-i", file.string(),
                          "-frames:v", "1", png.string()};
        rt::run(save, options);
    }
    return rt::run(command, options).out;
}

// A compositing manager on the private display, for as long as it lives.
struct Picom {
    pid_t pid = 0;
    explicit Picom(const std::string& display) {
        const std::string env = "DISPLAY=" + display;
        const char* envp[] = {env.c_str(), nullptr};
        const char* argv[] = {"picom", "--backend", "xrender", "--config", "/dev/null",
                              "--no-fading-openclose", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, "picom", &actions, nullptr, const_cast<char**>(argv),
                         const_cast<char**>(envp)) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The manager owns its selection once it composes.
    bool running(const std::string& display) const {
        if (!pid) return false;
        Connection owner(xcb_connect(display.c_str(), nullptr));
        xcb_connection_t* c = owner.get();
        const char* name = "_NET_WM_CM_S0";
        for (int i = 0; i < 100; ++i) {
            auto* atom = xcb_intern_atom_reply(
                c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
            if (!atom) return false;
            auto* sel = xcb_get_selection_owner_reply(
                c, xcb_get_selection_owner(c, atom->atom), nullptr);
            const bool owned = sel && sel->owner != XCB_NONE;
            free(atom);
            free(sel);
            if (owned) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~Picom() {
        if (!pid) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

struct RecordingCase {
    const char* name;
    bool compositingManager;
    bool microphone;
};

class X11ScreenRecordingExcludes : public ::testing::TestWithParam<RecordingCase> {};

// The teleprompter's promise on a desktop: three seconds of the screen with
// the island left out, the windows of another client in, followed as they
// map and move, the pointer drawn where it is, as an HEVC movie of the
// screen's pixel size with sound exactly when a microphone was given.
TEST_P(X11ScreenRecordingExcludes, LeavesTheIslandOutAndDrawsThePointer) {
    const RecordingCase& param = GetParam();
    testsupport::TempHome home;
    constexpr int W = 640, H = 480;
    testsupport::PrivateXServer x(W, H);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    platform::X11ScreenCapture screens(x.display());
    ASSERT_TRUE(screens.excludesWindows()) << "the X server composes no windows";
    std::optional<Picom> picom;
    if (param.compositingManager) {
        picom.emplace(x.display());
        if (!picom->running(x.display())) GTEST_SKIP() << "no picom";
    }
    Desktop desktop(x.display(), param.compositingManager);
    ASSERT_NE(desktop.island, 0u);
    xcb_connection_t* c = desktop.owner.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, 560, 100);
    desktop.sync();

    rt::VirtualLoop loop;
    platform::SimCapture capture(loop);
    const std::string microphone = capture.addMicrophone("Microphone");
    ScreenRecorder recorder(loop, screens, capture);
    platform::Screen screen;
    screen.frame = {0, 0, W / 2, H / 2};  // points, at twice their size in pixels
    screen.backingScaleFactor = 2;
    const auto file = home.path() / "screen.mov";
    std::optional<std::optional<std::string>> started;
    recorder.start(file, screen,
                   param.microphone ? std::optional<std::string>(microphone) : std::nullopt,
                   {int64_t(desktop.island)}, [&](std::optional<std::string> e) { started = e; });
    ASSERT_TRUE(loop.runUntil([&] { return started.has_value(); }));
    ASSERT_FALSE(*started) << **started;
    const auto begun = std::chrono::steady_clock::now();
    auto runFor = [&](std::chrono::milliseconds d) {
        loop.runUntil([&] { return std::chrono::steady_clock::now() - begun > d; },
                      d + std::chrono::milliseconds(500));
    };
    runFor(std::chrono::milliseconds(1000));
    // Windows change while recording: one maps, one moves and goes on top,
    // and the edge light comes on, which the recording leaves out from then.
    xcb_map_window(c, desktop.yellow);
    xcb_map_window(c, desktop.light);
    recorder.setExcluding({int64_t(desktop.island), int64_t(desktop.light)});
    const uint32_t moved[] = {60, 120, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, desktop.green,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_STACK_MODE,
                         moved);
    desktop.sync();
    runFor(std::chrono::milliseconds(3000));
    std::optional<std::optional<std::filesystem::path>> done;
    recorder.stop([&](std::optional<std::filesystem::path> f) { done = f; });
    ASSERT_TRUE(loop.runUntil([&] { return done.has_value(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(*done);

    const Probe p = probe(file);
    EXPECT_EQ(p.codec, "hevc");
    EXPECT_EQ(p.width, W);
    EXPECT_EQ(p.height, H);
    EXPECT_NEAR(p.duration, 3.0, 0.5);
    EXPECT_EQ(p.audioStreams, param.microphone ? 1 : 0);
    // The movie starts on a key frame at its start: the encoder's warm-up
    // frames before it are not in the file.
    EXPECT_EQ(p.firstPacketFlags.substr(0, 1), "K");
    EXPECT_NEAR(p.firstPacketTime, 0, 0.001);

    const auto snapshots = testsupport::snapshotFolder("screen-recording");
    const std::string rgb = lastFrame(file, snapshots / (std::string(param.name) + ".png"));
    ASSERT_EQ(rgb.size(), size_t(W * H * 3));
    auto pixel = [&](int px, int py) {
        const size_t i = (size_t(py) * W + size_t(px)) * 3;
        return (uint32_t(uint8_t(rgb[i])) << 16) | (uint32_t(uint8_t(rgb[i + 1])) << 8) |
               uint32_t(uint8_t(rgb[i + 2]));
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {16, 8, 0})
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 48) return false;
        return true;
    };
    struct Spot {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    const Spot spots[] = {
        {"root background", 10, 430, 0xff0000},
        {"where the edge light shines, the background", 320, 465, 0xff0000},
        {"blue window", 430, 250, 0x0000ff},
        {"blue through the half-transparent window", 490, 250, 0x8080ff},
        {"yellow window, mapped while recording", 250, 410, 0xffff00},
        {"green window at its new place", 120, 170, 0x00ff00},
        {"green window's old place shows the background", 30, 290, 0xff0000},
        {"where the island is, the background", 320, 60, 0xff0000},
        {"the island's frame is left out too", 222, 2, 0xff0000},
    };
    for (const Spot& s : spots)
        EXPECT_TRUE(near(pixel(s.x, s.y), s.colour))
            << s.what << ": " << std::hex << pixel(s.x, s.y);
    // The pointer's image sits on the red background at the pointer.
    EXPECT_GT(pointerPixels(rgb, W, 560, 100, 0xff0000), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, X11ScreenRecordingExcludes,
    ::testing::Values(RecordingCase{"NoCompositingManagerWithMicrophone", false, true},
                      RecordingCase{"UnderPicomWithoutMicrophone", true, false}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace creator
