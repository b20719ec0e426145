// The teleprompter on the island: started from the hub's prompter page,
// hidden from screen capture while it runs, and back to that page.
#include "IslandControllerFixture.h"
#include "creator/PrompterModel.h"
#include "hub/HubState.h"
#include "tools/SearchModel.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"

namespace {

using island::IslandController;
using island::IslandPanel;
using Page = hub::HubState::Page;

class IslandPrompterTest : public islandtest::IslandControllerTest {
protected:
    void makeWithSpeech() {
        IslandController::Services services{
            loop, *store, screens, events, windowServer, distributed, workspace, audio, displays, keyboard,
            system, defaults, bundle, folders, audioTaps, power, kOwnPid, calendar, accessibility, scripts,
            bluetooth, uniformTypes, microphoneModes, fileProgress, attributes, network, network, location,
            cameras, http, pasteboard, hotKeys, sounds, dragPasteboard, fileSearch, songRecognition,
            sharing, wifi, systemControls, powerAssertions, capture, screenCapture};
        services.updater = updater;
        services.speech = &speech;
        services.microphoneAudio = &microphone;
        controller = std::make_unique<IslandController>(services);
        loop.advance(std::chrono::milliseconds(1));
    }
    // The hub open on the prompter page, as the user reaches it.
    void openPrompterPage(const std::string& script) {
        controller->prompter().text = script;
        controller->openHubPage(Page::prompter);
        advance(0.5);
    }

    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
};

TEST_F(IslandPrompterTest, ABlankScriptDoesNotStart) {
    makeWithSpeech();
    openPrompterPage(" \n ");
    controller->startPrompter(false);
    EXPECT_EQ(controller->hubKind(), IslandController::HubKind::features);
    EXPECT_EQ(*controller->hubState().page, Page::prompter);
}

TEST_F(IslandPrompterTest, RunsHiddenFromCaptureAndGoesBackToItsPage) {
    makeWithSpeech();
    ASSERT_EQ(controller->panel().sharingType(), IslandPanel::SharingType::readOnly);
    std::string script;
    for (int i = 0; i < 40; ++i) script += "Bir iki üç dört beş altı yedi sekiz dokuz on.\n";
    openPrompterPage(script);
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
