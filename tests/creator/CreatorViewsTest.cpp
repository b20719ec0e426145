// The creator tools' views drawn at 2x: the mirror page in its states, the
// camera bubble in its three shapes, the edge light and the saved-recording
// alert.
#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "creator/CameraBubble.h"
#include "creator/EdgeLight.h"
#include "creator/HubMirrorPage.h"
#include "creator/MirrorCamera.h"
#include "creator/RecordingIsland.h"
#include "devices/IslandForms.h"
#include "platform/desktop/capture/DesktopCapture.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/stacks/Stack.h"

namespace creator {
namespace {

using State = MirrorCamera::State;

// Joins the scene fixture to a simulated capture service and workspace, so a test can add cameras,
// set permissions and read back workspace calls without real devices. Tests change the mirror or
// the capture, let the scene settle and draw, then check tagged frames, pixels or recorded calls.
class CreatorViewsTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        // Zoom labels depend on the language: with Turkish set here, 1.5 is expected as "1,5x".
        services.useTurkish();
        capture.setFrameSize(640, 360);
        mirror = std::make_unique<MirrorCamera>(loop, capture, services.defaults.standard(),
                                                workspace);
    }
    void showPage() {
        host(
            [this] {
                return ui::View(HubMirrorPage{*mirror, [] {}, [] {}, [] { return false; }})
                    .padding(12)
                    .background(ui::Color::black)
                    .colorScheme(ui::ColorScheme::dark);
            },
            {380, 260}, {.scale = 2});
        settle();
        scene->renderNow();
    }
    // Pixel checks and snapshots read the scene's last drawn image, so call this after a state
    // change and before either of them.
    void redraw() {
        settle();
        scene->renderNow();
    }
    // A failed save is reported with EXPECT, so the checks after it still run.
    void snapshot(const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "creator", name));
    }

    apptest::AppTestServices services;
    platform::SimCapture capture{loop};
    platform::SimWorkspace workspace;
    // Declared last so that it is destroyed first, before the capture and workspace it was built
    // with.
    std::unique_ptr<MirrorCamera> mirror;
};

// One continuous run through the states: each stage starts from what the previous one left in the
// mirror and capture, so the stages can't be reordered. The camera, for instance, must not exist
// until the unavailable state has been checked.
TEST_F(CreatorViewsTest, MirrorPageStates) {
    // No camera: the page's appearance starts it, and it finds none.
    showPage();
    EXPECT_EQ(*mirror->state, State::unavailable);
    redraw();
    ASSERT_TRUE(frame("mirror-note"));
    EXPECT_FALSE(frame("mirror-note-button"));
    snapshot("mirror-unavailable.png");

    // With a camera present, the state that follows comes from the refused permission and not from
    // a missing device.
    capture.addCamera("FaceTime HD Camera", true);
    capture.setAuthorization(platform::CaptureMedia::video,
                             platform::CaptureAuthorization::denied);
    // The page is already on screen, so its appearance won't start the mirror again; the test does
    // it by hand.
    mirror->start();
    redraw();
    EXPECT_EQ(*mirror->state, State::denied);
    ASSERT_TRUE(frame("mirror-note-button"));
    snapshot("mirror-denied.png");
    auto button = *frame("mirror-note-button");
    scene->pointer().pressed({button.midX(), button.midY()});
    scene->pointer().released({button.midX(), button.midY()});
    // Stops the test here if the tap recorded nothing, since back() needs at least one call.
    ASSERT_FALSE(workspace.calls().empty());
    EXPECT_EQ(workspace.calls().back().arguments.front(), MirrorCamera::cameraPrivacyPane);

    capture.addMicrophone("MacBook Microphone");
    capture.setAuthorization(platform::CaptureMedia::video,
                             platform::CaptureAuthorization::authorized);
    mirror->start();
    mirror->toggleMicrophone();
    mirror->setGrid(true);
    // Waits for both picture and sound: more than two frames and a level above zero, so the feed
    // and the meter have something to draw.
    ASSERT_TRUE(loop.runUntil([&] { return *mirror->frames > 2 && *mirror->micLevel > 0; }));
    redraw();
    loop.advance(std::chrono::seconds(1));
    redraw();
    for (const char* tag : {"mirror-feed", "mirror-framing-grid", "mirror-mic-level",
                            "mirror-edge-light", "mirror-zoom", "mirror-devices",
                            "mirror-effects"})
        EXPECT_TRUE(frame(tag)) << tag;
    // The test pattern's frame counter sits top left of the frame, but the
    // picture is mirrored: the black counter box lands on the right.
    const auto feed = *frame("mirror-feed");
    // Samples 4 in from the feed's right edge and 30 down. The three channels must total under
    // 120, an average below 40 each, which only a near-black pixel meets.
    const QColor right = uitest::pixelAt(scene->image(), feed.maxX() - 4, feed.y + 30);
    EXPECT_LT(right.red() + right.green() + right.blue(), 120);
    // The zoom pill reads "1x" and steps on with a tap.
    EXPECT_EQ(HubMirrorPage::zoomText(*mirror->zoom), "1x");
    snapshot("mirror-running.png");
    // The effects button opens the system's panel; where the capture
    // service has none (the desktop cameras), it is not offered.
    const auto effects = *frame("mirror-effects");
    scene->pointer().pressed(effects.center());
    scene->pointer().released(effects.center());
    settle();
    EXPECT_EQ(capture.videoEffectsShown, 1);
    EXPECT_FALSE(platform::DesktopCapture().hasVideoEffects());
    capture.videoEffectsPanel = false;
    // Hosts the page afresh so that it is built with the panel switched off.
    showPage();
    EXPECT_FALSE(frame("mirror-effects"));
    // Shows that the page itself was drawn, so the missing effects button is not just an empty
    // scene.
    EXPECT_TRUE(frame("mirror-devices"));
    mirror->stop();
}

TEST_F(CreatorViewsTest, ZoomLabels) {
    EXPECT_EQ(HubMirrorPage::zoomText(1.0), "1x");
    EXPECT_EQ(HubMirrorPage::zoomText(1.5), "1,5x");
    EXPECT_EQ(HubMirrorPage::zoomText(2.0), "2x");
    // zoomText takes no language argument, so the same 1.5 changes from "1,5x" to "1.5x" through
    // the services alone.
    services.useEnglish();
    EXPECT_EQ(HubMirrorPage::zoomText(1.5), "1.5x");
}

TEST_F(CreatorViewsTest, DeviceMenuListsAutomaticAndEachCamera) {
    for (const char* name : {"Built-in", "USB", "Desk"}) capture.addCamera(name, false);
    mirror->refreshDevices();
    // Index 1 is the second of the three cameras, so the list must be filled before this line.
    mirror->select(MirrorCamera::Camera{(*mirror->cameras)[1]});
    const auto items = MirrorDeviceMenu{*mirror, true, false, {}}.items();
    ASSERT_EQ(items.size(), 1u);
    // Three cameras and the automatic row make four. The automatic row comes first, which moves
    // camera 1 to row 2, the one expected to be checked below.
    ASSERT_EQ(items[0].children.size(), 4u);
    int checked = 0;
    // Each checked row adds one, so a total of 1 means the choice is exclusive.
    for (const auto& row : items[0].children) checked += row.checked;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(items[0].children[2].checked);
}

TEST_F(CreatorViewsTest, CameraBubbleShapes) {
    // This test adds no camera; the teal fill supplies a known colour, which the green check below
    // relies on.
    mirror->standIn = ui::Fill(ui::Color::teal);
    mirror->start();
    for (auto style : CameraBubble::allStyles) {
        CameraBubble::Model model;
        model.style = style;
        model.hovering = true;
        const auto& info = CameraBubble::info(style);
        // The picker's window over the bubble's, as the screen shows them.
        const rt::Rect picker = CameraBubble::pickerFrame({0, 0, info.width, info.height}, style);
        host(
            [&] {
                // The picker's frame measures y from the bottom, while the offset runs down from
                // the top, hence the flip. In a 200 high bubble, a picker 40 high at y 10 is
                // offset by 200 - 10 - 40 = 150.
                return ui::ZStack({.alignment = ui::Alignment::topLeading},
                                  {CameraBubble::view(*mirror, model, {}),
                                   CameraBubble::picker(model, {})
                                       .offset(picker.x, info.height - picker.y - picker.height)});
            },
            {info.width, info.height}, {.scale = 2});
        redraw();
        snapshot(std::string("bubble-") + info.raw + ".png");
        // The corner lies outside every shape; the centre shows the picture.
        EXPECT_EQ(uitest::pixelAt(scene->image(), 2, 2).alpha(), 0);
        const QColor centre = uitest::pixelAt(scene->image(), info.width / 2, info.height / 3);
        EXPECT_GT(centre.green(), 100);
        EXPECT_TRUE(frame(std::string("bubble-style-") + info.raw));
    }
}

TEST_F(CreatorViewsTest, EdgeLight) {
    host([] { return EdgeLight::view().background(ui::Color(0.2, 0.25, 0.3)); }, {480, 300},
         {.scale = 2});
    redraw();
    snapshot("edge-light.png");
    // Both samples are at mid width, one 6 below the top edge and one at mid height. The
    // background's red of 0.2 is about 51 of 255, so the middle must stay near it, under 80, while
    // the edge has to be lit to pass 200.
    const QColor edge = uitest::pixelAt(scene->image(), 240, 6);
    const QColor middle = uitest::pixelAt(scene->image(), 240, 150);
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(middle.red(), 80);
}

TEST_F(CreatorViewsTest, SavedRecordingAlert) {
    const auto a = RecordingIsland::savedRecordingActivity("/tmp/Velka Notch 1.mov", workspace);
    EXPECT_EQ(a.id, "recording-saved");
    EXPECT_EQ(a.priority, 5);
    EXPECT_EQ(a.expandedHeight, 46);
    // The 46 in the height is the activity's expanded height checked above; change the two
    // together.
    host([&] { return devicestest::expanded(a).colorScheme(ui::ColorScheme::dark); },
         {380, 32 + 46 + 48}, {.scale = 2});
    redraw();
    snapshot("recording-saved.png");
    ASSERT_TRUE(frame("recording-saved"));
    // Runs the action directly, without a tap. The last check compares the kind of workspace call,
    // not the path passed with it.
    a.action();
    ASSERT_FALSE(workspace.calls().empty());
    EXPECT_EQ(workspace.calls().back().action, platform::SimWorkspace::Action::activateFileViewer);
}

}  // namespace
}  // namespace creator
