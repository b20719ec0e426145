// The creator tools on the island: the mirror page started from search and
// stopped by closing the hub, the island's own camera and microphone use
// left unreported, the recorder's providers and the recording alerts, and
// screen recordings refused on systems too old for them.
#include "IslandControllerFixture.h"
#include "app/L10n.h"
#include "creator/CreatorRecorder.h"
#include "creator/EdgeLight.h"
#include "creator/MirrorCamera.h"
#include "support/FullDisk.h"
#include "tools/SearchModel.h"
#include "ui/UiTestSupport.h"
#include "ui/hosting/Scene.h"
#include "watchers/PrivacyMonitor.h"

namespace islandtest {
namespace {

using Page = hub::HubState::Page;
using MirrorState = creator::MirrorCamera::State;

class IslandCreatorTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        capture.setFrameSize(64, 36);
        capture.addCamera("FaceTime HD Camera", true);
        capture.addMicrophone("MacBook Pro Microphone");
        make();
    }
};

TEST_F(IslandCreatorTest, MirrorCommandOpensAPageThatClosingTheHubStops) {
    uitest::guiApp();
    const auto commands = controller->searchCommands();
    const auto mirror =
        std::find_if(commands.begin(), commands.end(),
                     [](const tools::SearchCommand& c) { return c.id == "velka.mirror"; });
    ASSERT_NE(mirror, commands.end());
    EXPECT_EQ(mirror->symbol, "video.fill");
    mirror->run();
    ASSERT_TRUE(model().hub->has_value());
    EXPECT_EQ(controller->hubState().page.value(), Page::mirror);

    // The shown page starts the camera; the island does not report its own use.
    const island::IslandActivity hub = model().hub->value();
    ui::Scene scene(loop, [&hub] { return hub.expanded.frame(380, 228); }, {380, 228},
                    {.scale = 1});
    ui::Scene header(loop, [&hub] { return hub.leading; }, {120, 22}, {.scale = 1});
    scene.renderNow();
    header.renderNow();
    loop.runPending();
    EXPECT_TRUE(header.layout()->frame("hub-mirror-button"));
    EXPECT_EQ(*controller->mirror().state, MirrorState::running);
    EXPECT_TRUE(controller->privacy().ignoresCamera());
    controller->mirror().toggleMicrophone();
    EXPECT_EQ(controller->privacy().ignoredMicrophone(), std::set<std::string>{"mirror"});

    controller->closeHub();
    EXPECT_EQ(*controller->mirror().state, MirrorState::idle);
    EXPECT_FALSE(*controller->mirror().micOn);
    advance(1.9);
    EXPECT_TRUE(controller->privacy().ignoresCamera());
    advance(0.2);
    EXPECT_FALSE(controller->privacy().ignoresCamera());
    EXPECT_TRUE(controller->privacy().ignoredMicrophone().empty());
}

TEST_F(IslandCreatorTest, RecorderProvidersAndSavedAlert) {
    auto& recorder = controller->recorder();
    ASSERT_TRUE(recorder.screen());
    // Recordings leave out exactly the windows whose sharing type keeps them
    // from capture: the island only while it is hidden, the edge light
    // while it shines.
    EXPECT_TRUE(recorder.excludedWindows().empty());
    setStyle([](app::StatusStyle& s) { s.hideFromCapture = true; });
    EXPECT_EQ(recorder.excludedWindows(),
              std::vector<int64_t>{controller->panel().windowNumber()});
    ASSERT_TRUE(controller->edgeLight().show());
    ASSERT_NE(controller->edgeLight().windowNumber(), 0);
    EXPECT_EQ(recorder.excludedWindows(),
              (std::vector<int64_t>{controller->panel().windowNumber(),
                                    controller->edgeLight().windowNumber()}));
    controller->edgeLight().hide();
    recorder.onSaved("/tmp/Velka Notch 2025-05-03 14.05.09.mov");
    ASSERT_TRUE(model().alert->has_value());
    EXPECT_EQ((*model().alert)->id, "recording-saved");
    recorder.onFailed("Disk dolu: kayıt durduruldu");
    EXPECT_EQ((*model().alert)->id, "recording-failed");
}

// A screen recording begun onto a full disk stops at once, and the island
// says the disk is full.
TEST_F(IslandCreatorTest, ARecordingOnAFullDiskIsAnnouncedByTheIsland) {
    testsupport::FullFileSystem full(folders.movies() / "Velka Notch");
    if (!full.mounted()) GTEST_SKIP() << full.why;
    auto& recorder = controller->recorder();
    recorder.setKind(creator::CreatorRecorder::Kind::screen);
    recorder.start();
    advance(3.01);
    ASSERT_TRUE(loop.runUntil([&] { return model().alert->has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ((*model().alert)->id, "recording-failed");
    EXPECT_EQ(*recorder.error, std::optional(app::L("Disk dolu: kayıt durduruldu")));
    EXPECT_EQ(recorder.state->phase, creator::CreatorRecorder::State::Phase::idle);
    EXPECT_EQ(std::filesystem::file_size(full.earlier()), 64u * 1024);
}

// What appears or hides itself while the screen is recorded is left out
// from then on: the edge light switched on, the island hidden from capture,
// the style picker of a bubble shown after the start.
TEST_F(IslandCreatorTest, AScreenRecordingFollowsTheWindowsItLeavesOut) {
    using Phase = creator::CreatorRecorder::State::Phase;
    uitest::guiApp();
    auto& recorder = controller->recorder();
    recorder.setKind(creator::CreatorRecorder::Kind::screen);
    recorder.setMicrophoneOn(false);
    recorder.start();
    advance(3.01);
    ASSERT_TRUE(loop.runUntil([&] { return recorder.state->phase == Phase::recording; }));
    EXPECT_EQ(screenCapture.excludedNow(), std::vector<int64_t>{});

    auto& light = controller->edgeLight();
    ASSERT_TRUE(light.show());
    advance(0.02);
    EXPECT_EQ(screenCapture.excludedNow(), std::vector<int64_t>{light.windowNumber()});
    setStyle([](app::StatusStyle& s) { s.hideFromCapture = true; });
    advance(0.02);
    const int64_t island = controller->panel().windowNumber();
    EXPECT_EQ(screenCapture.excludedNow(), (std::vector<int64_t>{island, light.windowNumber()}));
    recorder.startPreview();
    advance(0.02);
    ASSERT_TRUE(recorder.bubble().shown());
    ASSERT_NE(recorder.bubble().pickerWindowNumber(), 0);
    EXPECT_EQ(screenCapture.excludedNow(),
              (std::vector<int64_t>{island, light.windowNumber(),
                                    recorder.bubble().pickerWindowNumber()}));
    light.hide();
    recorder.endPreview(false);
    advance(0.02);
    EXPECT_EQ(screenCapture.excludedNow(), std::vector<int64_t>{island});

    recorder.stop();
    advance(0.01);
}

TEST_F(IslandCreatorTest, ScreenRecordingsAreRefusedBeforeSystem15) {
    using Kind = creator::CreatorRecorder::Kind;
    using Phase = creator::CreatorRecorder::State::Phase;
    struct Row {
        const char* name;
        platform::OperatingSystemVersion system;
        bool refused;
    };
    auto& recorder = controller->recorder();
    recorder.setKind(Kind::screen);
    for (const Row& row : {Row{"14.5", {14, 5, 0}, true}, Row{"15.0", {15, 0, 0}, false}}) {
        SCOPED_TRACE(row.name);
        system.setOperatingSystemVersion(row.system);
        recorder.start();
        advance(3.01);
        if (row.refused) {
            EXPECT_EQ(*recorder.error,
                      std::optional(app::L("Ekran kaydı macOS 15 ya da sonrasını gerektirir")));
            EXPECT_EQ(recorder.state->phase, Phase::idle);
            EXPECT_FALSE(std::filesystem::exists(folders.movies() / "Velka Notch"))
                << "no file is begun";
        } else {
            EXPECT_FALSE(recorder.error->has_value());
            EXPECT_NE(recorder.state->phase, Phase::idle);
        }
        recorder.stop();
        advance(0.01);
    }
}

}  // namespace
}  // namespace islandtest
