// The teleprompter on the island: started from the hub's prompter page,
// hidden from screen capture while it runs, and back to that page.
#include "IslandControllerFixture.h"
#include "app/L10n.h"
#include "creator/CreatorRecorder.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterModel.h"
#include "support/FullDisk.h"
#include "hub/HubState.h"
#include "tools/SearchModel.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "ui/UiTestSupport.h"
#include "ui/hosting/Scene.h"

namespace {

using island::IslandController;
using island::IslandPanel;
using Page = hub::HubState::Page;
using Phase = creator::CreatorRecorder::State::Phase;
using MirrorState = creator::MirrorCamera::State;

class IslandPrompterTest : public islandtest::IslandControllerTest {
protected:
    void makeWithSpeech() {
        make([this](IslandController::Services& services) {
            services.speech = &speech;
            services.microphoneAudio = &microphone;
        });
    }
    // The hub open on the prompter page, as the user reaches it.
    void openPrompterPage(const std::string& script) {
        controller->prompter().text = script;
        controller->openHubPage(Page::prompter);
        advance(0.5);
    }

    // What the hub slot shows now, drawn as the island draws it (appearing
    // and going views run their handlers).
    ui::Scene& show() {
        uitest::guiApp();
        if (!slot)
            slot = std::make_unique<ui::Scene>(
                loop, [this] { return model().hub->has_value() ? (*model().hub)->expanded : ui::View(); },
                ui::Size{380, 228}, ui::SceneOptions{.scale = 1});
        slot->setNeedsRender();
        slot->renderNow();
        loop.runPending();
        return *slot;
    }
    void press(const std::string& tag) {
        auto f = show().layout()->frame(tag);
        ASSERT_TRUE(f) << tag;
        slot->pointer().pressed({f->midX(), f->midY()});
        slot->pointer().released({f->midX(), f->midY()});
        loop.runPending();
    }
    // A recording's encoder starts on real threads: give a loaded machine time.
    bool waitFor(const std::function<bool()>& done, int ms = 8000) {
        return loop.runUntil(done, std::chrono::milliseconds(ms));
    }
    // A camera and a microphone to record with.
    void withCaptureDevices() {
        capture.setFrameSize(64, 36);
        capture.addCamera("FaceTime HD Camera", true);
        capture.addMicrophone("MacBook Pro Microphone");
    }
    static std::string longScript() {
        std::string script;
        for (int i = 0; i < 40; ++i) script += "Bir iki üç dört beş altı yedi sekiz dokuz on.\n";
        return script;
    }

    void TearDown() override {
        slot.reset();
        IslandControllerTest::TearDown();
    }

    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
    std::unique_ptr<ui::Scene> slot;
};

TEST_F(IslandPrompterTest, ABlankScriptDoesNotStart) {
    makeWithSpeech();
    // Spaces and line breaks; no-break, ideographic and thin spaces, the
    // line and paragraph separators and the next-line control.
    for (const char* blank : {" \n ", "\u00A0\u00A0", "\u3000\n\u2009", "\u2028\u2029\u0085\u202F"}) {
        SCOPED_TRACE(blank);
        openPrompterPage(blank);
        EXPECT_TRUE(controller->prompter().isEmpty());
        controller->startPrompter(false);
        EXPECT_EQ(controller->hubKind(), IslandController::HubKind::features);
        EXPECT_EQ(*controller->hubState().page, Page::prompter);
    }
    openPrompterPage("\u00A0Merhaba");
    EXPECT_FALSE(controller->prompter().isEmpty());
}

TEST_F(IslandPrompterTest, RunsHiddenFromCaptureAndGoesBackToItsPage) {
    makeWithSpeech();
    ASSERT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::readOnly);
    openPrompterPage(longScript());
    controller->startPrompter(false);
    EXPECT_EQ(controller->hubKind(), IslandController::HubKind::prompter);
    EXPECT_EQ(*controller->hubState().page, Page::home);
    ASSERT_TRUE(model().hub->has_value());
    EXPECT_EQ((*model().hub)->id, "hub");
    EXPECT_EQ((*model().hub)->expandedHeight, 228);
    EXPECT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::none);
    advance(2);
    EXPECT_FALSE(*controller->prompter().paused);

    controller->backFromPrompter();
    EXPECT_EQ(controller->hubKind(), IslandController::HubKind::features);
    EXPECT_EQ(*controller->hubState().page, Page::prompter);
    EXPECT_TRUE(*controller->prompter().paused);
    EXPECT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::readOnly);

    // With the setting on the island stays hidden after the run as well.
    setStyle([](app::StatusStyle& s) { s.hideFromCapture = true; });
    controller->startPrompter(false);
    EXPECT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::none);
    controller->backFromPrompter();
    EXPECT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::none);
}

// The running prompter's badge promises that the island stays out of
// recordings only where the desktop's recordings can leave it out.
TEST_F(IslandPrompterTest, TheBadgePromisesHidingOnlyWhereRecordingsCanHide) {
    for (const bool excludes : {true, false}) {
        SCOPED_TRACE(excludes ? "windows left out" : "whole screen recorded");
        screenCapture.setExcludesWindows(excludes);
        makeWithSpeech();
        openPrompterPage(longScript());
        controller->startPrompter(false);
        ASSERT_TRUE(model().hub->has_value());
        EXPECT_EQ((*model().hub)->trailing.isEmpty(), !excludes);
        controller->backFromPrompter();
        controller.reset();
    }
}

TEST_F(IslandPrompterTest, LeavingStopsVoiceFollowing) {
    makeWithSpeech();
    controller->prompter().followsVoice = true;
    openPrompterPage("This is the script and it is a fine day");
    controller->startPrompter(false);
    advance(0.1);
    EXPECT_TRUE(*controller->prompter().listening);
    EXPECT_EQ(microphone.running(), 1);
    controller->backFromPrompter();
    EXPECT_FALSE(*controller->prompter().listening);
    EXPECT_EQ(microphone.running(), 0);

    controller->startPrompter(false);
    advance(0.1);
    EXPECT_EQ(microphone.running(), 1);
    controller->closeHub();
    EXPECT_FALSE(*controller->prompter().listening);
    EXPECT_FALSE(controller->prompter().voice().running);
    EXPECT_EQ(microphone.running(), 0);
    EXPECT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::readOnly);
}

TEST_F(IslandPrompterTest, WithoutSpeechRecognitionTheRunScrollsByTime) {
    make();
    controller->prompter().followsVoice = true;
    openPrompterPage("This is the script");
    controller->startPrompter(false);
    advance(0.1);
    EXPECT_FALSE(*controller->prompter().listening);
    EXPECT_EQ(*controller->prompter().voiceNote,
              creator::PrompterModel::note(creator::VoiceFollower::Failure::permission));
}

// Recording from the running prompter on the simulated camera: the script
// is held at the top through the countdown, scrolls with the recording, and
// the movie is shown by the prompter's view while it stays open.
TEST_F(IslandPrompterTest, RecordsFromTheRunningPrompter) {
    withCaptureDevices();
    makeWithSpeech();
    openPrompterPage(longScript());
    auto& recorder = controller->recorder();
    auto& prompter = controller->prompter();
    show();
    // The page's camera preview.
    EXPECT_TRUE(recorder.previewing);
    EXPECT_EQ(*controller->mirror().state, MirrorState::running);

    controller->startPrompter(true);
    show();
    EXPECT_TRUE(recorder.prompterOpen);
    EXPECT_TRUE(recorder.previewing);  // the page went, the run keeps the preview
    EXPECT_EQ(*controller->mirror().state, MirrorState::running);
    EXPECT_EQ(*recorder.state, creator::CreatorRecorder::State::countdown(3));
    EXPECT_TRUE(show().layout()->frame("prompter-record"));
    advance(2);
    EXPECT_EQ(*recorder.state, creator::CreatorRecorder::State::countdown(1));
    EXPECT_TRUE(*prompter.paused);
    EXPECT_EQ(prompter.offset(loop.wallNow()), 0);

    advance(1);
    ASSERT_EQ(recorder.state->phase, Phase::recording);
    EXPECT_FALSE(*prompter.paused);
    advance(1);
    EXPECT_GT(prompter.offset(loop.wallNow()), 20);
    EXPECT_TRUE(show().layout()->frame("prompter-time"));
    // Pausing the script leaves the recording running.
    press("prompter-script");
    EXPECT_TRUE(*prompter.paused);
    EXPECT_EQ(recorder.state->phase, Phase::recording);
    // Real frames reach the movie.
    const auto frames = *controller->mirror().frames;
    ASSERT_TRUE(waitFor([&] { return *controller->mirror().frames > frames + 10; }));

    std::vector<std::filesystem::path> saved;
    const auto savedAlert = recorder.onSaved;
    recorder.onSaved = [&](const std::filesystem::path& file) {
        saved.push_back(file);
        savedAlert(file);
    };
    press("prompter-record");
    EXPECT_EQ(recorder.state->phase, Phase::idle);
    ASSERT_TRUE(waitFor([&] { return !saved.empty(); }));
    EXPECT_TRUE(std::filesystem::is_regular_file(saved.front()));
    EXPECT_GT(std::filesystem::file_size(saved.front()), 1000u);
    EXPECT_EQ(saved.front().parent_path(), home.path() / "Movies" / "Velka Notch");
    // The open prompter shows the saved file itself: no alert.
    EXPECT_FALSE(model().alert->has_value());
    EXPECT_TRUE(show().layout()->frame("prompter-saved"));
    press("prompter-saved");
    ASSERT_FALSE(workspace.calls().empty());
    EXPECT_EQ(workspace.calls().back().action, platform::SimWorkspace::Action::activateFileViewer);
    EXPECT_EQ(workspace.calls().back().arguments, std::vector<std::string>{saved.front().string()});
    EXPECT_FALSE(recorder.lastFile->has_value());

    controller->closeHub();
    EXPECT_FALSE(recorder.prompterOpen);
    EXPECT_FALSE(recorder.previewing);
    EXPECT_EQ(*controller->mirror().state, MirrorState::idle);
}

TEST_F(IslandPrompterTest, GoingBackEndsTheRecordingAndTheIslandAnnouncesIt) {
    withCaptureDevices();
    makeWithSpeech();
    openPrompterPage(longScript());
    controller->startPrompter(true);
    auto& recorder = controller->recorder();
    advance(3);
    ASSERT_EQ(recorder.state->phase, Phase::recording);
    const auto frames = *controller->mirror().frames;
    ASSERT_TRUE(waitFor([&] { return *controller->mirror().frames > frames + 5; }));

    controller->backFromPrompter();
    EXPECT_EQ(recorder.state->phase, Phase::idle);
    EXPECT_FALSE(recorder.prompterOpen);
    // Back on the page the camera keeps running for the preview.
    EXPECT_EQ(*controller->mirror().state, MirrorState::running);
    ASSERT_TRUE(waitFor([&] { return model().alert->has_value(); }));
    EXPECT_EQ((*model().alert)->id, "recording-saved");
}

// A screen recording from the teleprompter onto a full disk never shows a
// running recording: it stops at once and the teleprompter says the disk is
// full, as it does of a disk that fills while recording.
TEST_F(IslandPrompterTest, AScreenRecordingOnAFullDiskStopsAndSaysSo) {
    withCaptureDevices();
    makeWithSpeech();
    testsupport::FullFileSystem full(home.path() / "Movies" / "Velka Notch");
    if (!full.mounted()) GTEST_SKIP() << full.why;
    openPrompterPage(longScript());
    auto& recorder = controller->recorder();
    recorder.setKind(creator::CreatorRecorder::Kind::screen);
    controller->startPrompter(true);
    advance(3);
    ASSERT_TRUE(waitFor([&] { return recorder.error->has_value(); }, 30000));
    EXPECT_EQ(**recorder.error, app::L("Disk dolu: kayıt durduruldu"));
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.state->phase, Phase::idle);
    EXPECT_TRUE(show().layout()->frame("prompter-error"));
    EXPECT_FALSE(show().layout()->frame("prompter-time"));
    EXPECT_EQ(screenCapture.running(), 0);
}

TEST_F(IslandPrompterTest, ThePagesPreviewFollowsTheHub) {
    withCaptureDevices();
    makeWithSpeech();
    openPrompterPage("Bir iki üç");
    auto& recorder = controller->recorder();
    show();
    EXPECT_TRUE(recorder.previewing);
    EXPECT_EQ(*controller->mirror().state, MirrorState::running);
    // The page's switches are the recorder's.
    press("prompter-camera-toggle");
    EXPECT_FALSE(*recorder.cameraOn);
    EXPECT_TRUE(recorder.previewing);
    EXPECT_EQ(*controller->mirror().state, MirrorState::idle);
    advance(1);  // not a double click
    press("prompter-camera-toggle");
    EXPECT_TRUE(*recorder.cameraOn);
    EXPECT_TRUE(waitFor([&] { return *controller->mirror().state == MirrorState::running; }));
    press("prompter-kind-screen");
    EXPECT_EQ(*recorder.kind, creator::CreatorRecorder::Kind::screen);

    // On to the mirror page: that page keeps the camera, the bubble goes.
    controller->hubState().page = Page::mirror;
    show();
    EXPECT_FALSE(recorder.previewing);
    EXPECT_EQ(*controller->mirror().state, MirrorState::running);

    controller->hubState().page = Page::prompter;
    show();
    controller->hubState().page = Page::home;
    show();
    EXPECT_FALSE(recorder.previewing);
    EXPECT_EQ(*controller->mirror().state, MirrorState::idle);
}

TEST_F(IslandPrompterTest, VoiceFollowingHearsTheMirrorsMicrophone) {
    withCaptureDevices();
    capture.addMicrophone("USB Microphone");
    makeWithSpeech();
    ASSERT_TRUE(controller->mirror().microphone());
    EXPECT_EQ(controller->prompter().microphoneID(), controller->mirror().microphone()->id);
    controller->mirror().refreshDevices();
    const auto usb = controller->mirror().microphones->back();
    ASSERT_EQ(usb.name, "USB Microphone");
    controller->mirror().selectMicrophone(usb);
    EXPECT_EQ(controller->prompter().microphoneID(), usb.id);
}

TEST_F(IslandPrompterTest, SearchOpensThePrompterPage) {
    make();
    const auto commands = controller->searchCommands();
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [](const auto& c) { return c.id == "velka.prompter"; });
    ASSERT_NE(it, commands.end());
    it->run();
    advance(0.5);
    EXPECT_EQ(*controller->hubState().page, Page::prompter);
}

}  // namespace
