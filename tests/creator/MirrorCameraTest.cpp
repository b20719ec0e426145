/*
 * Drives a MirrorCamera over simulated capture, settings and workspace, and checks its state, its
 * callbacks, its stored choices and the pictures it makes for previews. A typical test sets up
 * devices and permissions, calls make(), starts the camera and then lets the loop run. Permission
 * answers arrive as virtual time is advanced, while frames and microphone levels are waited for in
 * real time through waitFor. The picture and meter calculations are static and are tested without
 * a camera.
 */
#include "creator/MirrorCamera.h"

#include <gtest/gtest.h>

#include <QPainterPath>

#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace creator {
namespace {

using State = MirrorCamera::State;
using platform::CaptureAuthorization;
using platform::CaptureMedia;

class MirrorCameraTest : public ::testing::Test {
protected:
    // Each call replaces the camera of the call before, so references returned earlier must not be
    // used again. The settings are kept, which lets a test store a value and see a new camera read
    // it. The recorded changes are kept too.
    MirrorCamera& make() {
        camera = std::make_unique<MirrorCamera>(loop, capture, defaults.standard(), workspace);
        camera->onCameraChange = [this](bool on) { cameraChanges.push_back(on); };
        camera->onMicrophoneChange = [this](bool on) { micChanges.push_back(on); };
        return *camera;
    }
    // Waits for real until the streams have delivered what `done` wants.
    bool waitFor(const std::function<bool()>& done) {
        // The limit makes a stream that never delivers fail the test instead of hanging it.
        return loop.runUntil(done, std::chrono::milliseconds(3000));
    }

    rt::VirtualLoop loop;
    platform::SimCapture capture{loop};
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    // Declared after the simulated parts it is built on, so it is destroyed before them.
    std::unique_ptr<MirrorCamera> camera;
    std::vector<bool> cameraChanges;
    std::vector<bool> micChanges;
};

TEST_F(MirrorCameraTest, PreferencesReadWithTheirFallbacks) {
    // The two wrong types fare differently: the text "yes" reads as true, while "big" is no number
    // and the zoom falls back to 1.0.
    defaults.standard().set("mirrorMirrored", platform::DefaultsValue("yes"));
    defaults.standard().set("mirrorZoom", platform::DefaultsValue("big"));
    auto& m = make();
    EXPECT_TRUE(*m.mirrored);
    EXPECT_EQ(*m.zoom, 1.0);
    EXPECT_FALSE(*m.grid);
    EXPECT_FALSE(m.cameraID->has_value());

    defaults.standard().set("mirrorZoom", platform::DefaultsValue(1.25));
    auto& again = make();
    // From the stored 1.25 one step gives 1.5, and two more come round to 1.0. The value reached
    // is also written back to the settings.
    again.nextZoom();
    EXPECT_EQ(*again.zoom, 1.5);
    again.nextZoom();
    again.nextZoom();
    EXPECT_EQ(*again.zoom, 1.0);
    EXPECT_EQ(defaults.standard().doubleValue("mirrorZoom"), 1.0);
}

TEST_F(MirrorCameraTest, PermissionRoads) {
    capture.addCamera("FaceTime HD Camera", true);
    struct Row {
        const char* name;
        CaptureAuthorization status;
        bool answer;
        State expected;
    };
    // The answer counts only where the status is notDetermined. The denied and restricted rows
    // carry true to show that it does not override a status already settled.
    for (const Row& row : {Row{"asksAndRuns", CaptureAuthorization::notDetermined, true, State::running},
                           Row{"asksAndIsRefused", CaptureAuthorization::notDetermined, false, State::denied},
                           Row{"denied", CaptureAuthorization::denied, true, State::denied},
                           Row{"restricted", CaptureAuthorization::restricted, true, State::denied},
                           Row{"authorized", CaptureAuthorization::authorized, true, State::running}}) {
        SCOPED_TRACE(row.name);
        capture.setAuthorization(CaptureMedia::video, row.status);
        capture.setAnswer(CaptureMedia::video, row.answer);
        auto& m = make();
        // Cleared after make(), so that the changes of the row before, including its stop, do not
        // count for this one.
        cameraChanges.clear();
        m.start();
        if (row.status == CaptureAuthorization::notDetermined) {
            // The answer never comes inside start() itself; it needs the clock to move, as it does
            // below.
            EXPECT_EQ(*m.state, State::asking);
        }
        loop.advance(rt::seconds(1));
        EXPECT_EQ(*m.state, row.expected);
        // A refusal is not reported as a change to off: the callback stays silent unless the
        // camera ran.
        EXPECT_EQ(cameraChanges, row.expected == State::running ? std::vector<bool>{true}
                                                                : std::vector<bool>{});
        m.stop();
        EXPECT_EQ(*m.state, State::idle);
    }
}

TEST_F(MirrorCameraTest, StopWhileAskingIgnoresTheLaterAnswer) {
    capture.addCamera("Camera", true);
    capture.setAuthorization(CaptureMedia::video, CaptureAuthorization::notDetermined);
    auto& m = make();
    m.start();
    m.stop();
    // Gives the pending answer time to arrive. It must neither start the camera nor move the state
    // away from idle.
    loop.advance(rt::seconds(1));
    EXPECT_EQ(*m.state, State::idle);
    EXPECT_TRUE(cameraChanges.empty());
}

TEST_F(MirrorCameraTest, NoCameraIsUnavailable) {
    auto& m = make();
    m.start();
    EXPECT_EQ(*m.state, State::unavailable);
    // The second road to unavailable: a camera is listed, but it refuses to open. The start is
    // repeated without a stop in between.
    const auto id = capture.addCamera("Broken", false);
    capture.setFails(id, true);
    m.start();
    EXPECT_EQ(*m.state, State::unavailable);
}

TEST_F(MirrorCameraTest, RunningCameraDeliversFramesAndStops) {
    capture.setFrameSize(64, 36);
    capture.addCamera("Camera", true);
    auto& m = make();
    m.start();
    ASSERT_EQ(*m.state, State::running);
    ASSERT_TRUE(waitFor([&] { return *m.frames >= 2; }));
    auto frame = m.latestFrame();
    ASSERT_TRUE(frame && frame->valid());
    EXPECT_EQ(frame->width, 64);
    m.stop();
    EXPECT_EQ(cameraChanges, (std::vector<bool>{true, false}));
    // Streams may close after stop() has returned, so the count is waited for rather than read at
    // once.
    EXPECT_TRUE(waitFor([&] { return capture.openStreams() <= 1; }));
}

// A frame of four upright bands, left to right: red, green, blue, white.
QImage bandedFrame() {
    QImage frame(64, 36, QImage::Format_RGB32);
    // Each band is 16 of the 64 columns, so column 15 is still red, 16 is the first green and 63
    // falls in the last band, white.
    const QRgb bands[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255)};
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) frame.setPixel(x, y, bands[x / 16]);
    return frame;
}

TEST(MirrorPicture, MadeAsThePlaceShowsIt) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 32, 18), 6, 6);
    QPainterPath whole;
    whole.addRect(QRectF(0, 0, 32, 18));
    struct Row {
        const char* name;
        // The rows fill it in the order size, zoom, mirrored, clip.
        MirrorCamera::PreviewPlace place;
        QRgb left, right;  // at the middle row, 2 pixels in from each edge
    };
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               white = qRgb(255, 255, 255);
    QPainterPath square;
    square.addRect(QRectF(0, 0, 18, 18));
    // At 32 x 18 the whole frame is halved, so x = 2 comes from around column 4, red, and x = 29
    // from around 58, white. The 18 x 18 square shows the middle 36 columns, 14 to 49: its probes
    // land near 18, green, and 44, blue. Zoom 2 shows columns 16 to 47, with probes near 18 and
    // 45.
    const Row rows[] = {
        {"plain", {{32, 18}, 1, false, whole}, red, white},
        {"mirrored", {{32, 18}, 1, true, whole}, white, red},
        // Filled, not letterboxed: a square shows the middle of the frame.
        {"square", {{18, 18}, 1, false, square}, green, blue},
        {"zoomed", {{32, 18}, 2, false, whole}, green, blue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QImage picture = MirrorCamera::picture(bandedFrame(), row.place);
        ASSERT_EQ(picture.size(), row.place.size);
        EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
        const int y = picture.height() / 2;
        EXPECT_EQ(picture.pixel(2, y), row.left);
        EXPECT_EQ(picture.pixel(picture.width() - 3, y), row.right);
    }
    // Outside the clip it is clear; inside, untouched.
    const QImage clipped = MirrorCamera::picture(bandedFrame(), {{32, 18}, 1, false, rounded});
    EXPECT_EQ(qAlpha(clipped.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(clipped.pixel(31, 17)), 0);
    // Both probes lie on the middle row, clear of the rounded corners. Column 16 of the picture
    // starts at frame column 32, the first blue one.
    EXPECT_EQ(clipped.pixel(1, 9), red);
    EXPECT_EQ(clipped.pixel(16, 9), blue);
}

TEST_F(MirrorCameraTest, PreviewPlacesGetFramesMadeForThemWhileAsked) {
    capture.setFrameSize(64, 36);
    capture.addCamera("Camera", true);
    auto& m = make();
    m.start();
    ASSERT_EQ(*m.state, State::running);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, 20, 20));
    const MirrorCamera::PreviewPlace place{{20, 20}, 1, true, clip};
    // The first ask only names the place; the next frames are made for it.
    EXPECT_TRUE(m.preview(place).isNull());
    ASSERT_TRUE(waitFor([&] { return m.preview(place).size() == QSize(20, 20); }));
    EXPECT_EQ(qAlpha(m.preview(place).pixel(0, 0)), 0);
    // Not asked for over some frames, it is forgotten.
    const auto before = *m.frames;
    // The wait must not call preview(), since each ask would keep the place alive.
    ASSERT_TRUE(waitFor([&] { return *m.frames > before + 12; }));
    EXPECT_TRUE(m.preview(place).isNull());
    // At most a few places at once: the one asked for longest ago goes.
    auto askAll = [&] {
        bool made = true;
        // preview() stands before `made` in the condition so that it is called for each place in
        // each round. The other way round, && would skip the places after the first missing one,
        // and they would not be asked for.
        for (int i = 0; i < int(MirrorCamera::kPreviewPlaces); ++i)
            made = !m.preview({{10 + i, 10}, 1, false, QPainterPath()}).isNull() && made;
        return made;
    };
    ASSERT_TRUE(waitFor(askAll));
    // A new place pushes out the 10 wide one, asked for first in the last round. Asking for that
    // one again only names it anew and pushes out the next oldest, 11 wide. The 13 wide place is
    // recent enough to survive both.
    EXPECT_TRUE(m.preview({{40, 10}, 1, false, QPainterPath()}).isNull());
    EXPECT_TRUE(m.preview({{10, 10}, 1, false, QPainterPath()}).isNull());
    EXPECT_FALSE(m.preview({{13, 10}, 1, false, QPainterPath()}).isNull());
    m.stop();
}

TEST_F(MirrorCameraTest, SelectingARefusedCameraKeepsTheOldOne) {
    capture.setFrameSize(32, 32);
    const auto good = capture.addCamera("Built-in", true);
    const auto bad = capture.addCamera("USB", false);
    capture.setFails(bad, true);
    auto& m = make();
    m.start();
    ASSERT_EQ(*m.state, State::running);
    m.select(MirrorCamera::Camera{bad, "USB"});
    EXPECT_EQ(*m.state, State::running);
    // The choice is taken over and stored although the camera could not be opened; only the
    // running stream stays with the old one.
    EXPECT_EQ(*m.cameraID, bad);
    EXPECT_EQ(defaults.standard().string("mirrorCamera"), bad);
    // Frames still come from the camera that stayed attached.
    const auto before = *m.frames;
    EXPECT_TRUE(waitFor([&] { return *m.frames > before + 1; }));
    (void)good;
}

TEST_F(MirrorCameraTest, HotPlugRefreshesListsAndClearsAMissingChoice) {
    const auto usb = capture.addCamera("USB", false);
    capture.addCamera("Built-in", true);
    defaults.standard().set("mirrorCamera", platform::DefaultsValue(usb));
    auto& m = make();
    m.refreshDevices();
    EXPECT_EQ(m.cameras->size(), 2u);
    EXPECT_EQ(*m.cameraID, usb);
    // No refresh is called from here on: the lists follow the devices by themselves.
    capture.removeDevice(usb);
    EXPECT_EQ(m.cameras->size(), 1u);
    EXPECT_FALSE(m.cameraID->has_value());
    // Only the current choice is cleared. The stored one stays as it was.
    EXPECT_EQ(defaults.standard().string("mirrorCamera"), usb);
    capture.addMicrophone("Headset");
    EXPECT_EQ(m.microphones->size(), 1u);
}

TEST_F(MirrorCameraTest, MicrophoneToggleAndLevels) {
    capture.setFrameSize(32, 32);
    capture.addCamera("Camera", true);
    capture.addMicrophone("Mic");
    capture.setMicrophoneAmplitude(0.5);
    auto& m = make();
    m.start();
    m.toggleMicrophone();
    EXPECT_TRUE(*m.micOn);
    // An amplitude of 0.5 peaks at about -6 dB, well above the -27.5 dB that the meter shows as
    // one half.
    ASSERT_TRUE(waitFor([&] { return *m.micLevel > 0.5; }));
    m.toggleMicrophone();
    EXPECT_FALSE(*m.micOn);
    // Read without waiting: switching off has to reset the level at once, not leave the last one
    // standing.
    EXPECT_EQ(*m.micLevel, 0);
    EXPECT_EQ(micChanges, (std::vector<bool>{true, false}));

    // Refused permission opens the privacy pane and changes nothing.
    capture.setAuthorization(CaptureMedia::audio, CaptureAuthorization::denied);
    m.toggleMicrophone();
    EXPECT_FALSE(*m.micOn);
    ASSERT_FALSE(workspace.calls().empty());
    EXPECT_EQ(workspace.calls().back().arguments.front(), MirrorCamera::microphonePrivacyPane);
}

TEST_F(MirrorCameraTest, MeterLevels) {
    EXPECT_EQ(MirrorCamera::meterLevel(-160), 0);
    EXPECT_DOUBLE_EQ(MirrorCamera::meterLevel(-27.5), 0.5);
    EXPECT_EQ(MirrorCamera::meterLevel(-1), 1);
    platform::AudioBuffer silence;
    // An empty buffer has no mean to take a logarithm of, so it gives the floor of -160 dB, which
    // the meter shows as 0.
    EXPECT_EQ(MirrorCamera::averagePowerDecibels(silence), -160);
    platform::AudioBuffer full;
    // Samples all at 1.0 have a mean square of 1, which is 0 dB.
    full.samples.assign(480, 1.0f);
    EXPECT_NEAR(MirrorCamera::averagePowerDecibels(full), 0, 1e-9);

    MirrorCamera::AudioLevelReader reader;
    full.timeMicros = 0;
    EXPECT_TRUE(reader.consume(full));
    full.timeMicros = 20'000;  // closer than 1/30 s
    EXPECT_FALSE(reader.consume(full));
    // Accepted because the gap is counted from the last buffer taken, at 0: 40 ms is more than
    // 33.3 ms. Counted from the refused one at 20 ms it would be too short.
    full.timeMicros = 40'000;
    EXPECT_TRUE(reader.consume(full));
}

}  // namespace
}  // namespace creator
