// A screen recording of a private X server: what is drawn on the display is
// what the movie's frames show.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

#include "creator/ScreenRecorder.h"
#include "platform/desktop/X11ScreenCapture.h"
#include "platform/sim/SimCapture.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"
#include "support/PrivateXServer.h"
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

TEST(X11ScreenRecording, FramesShowWhatIsOnTheDisplay) {
    testsupport::TempHome home;
    testsupport::PrivateXServer x(320, 240);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    const Connection halves = drawHalves(x.display(), 320, 240);
    ASSERT_TRUE(halves);

    rt::VirtualLoop loop;
    platform::X11ScreenCapture screens(x.display());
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
}

}  // namespace
}  // namespace creator
