// The teleprompter on the island: the running prompter as the hub's
// activity, the island hidden from screen capture while it runs, and the
// way back to the hub's prompter page.
#include <algorithm>
#include <cctype>

#include "app/L10n.h"
#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "controller/IslandPanel.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterModel.h"
#include "creator/PrompterRecorder.h"
#include "creator/PrompterView.h"
#include "hub/HubState.h"
#include "island/IslandModel.h"
#include "platform/MicrophoneAudio.h"
#include "platform/ScreenCapture.h"
#include "platform/SpeechRecognition.h"
#include "platform/LocaleRegion.h"
#include "platform/SystemInfo.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"

namespace island {

void IslandController::constructPrompter() {
    if (!s_.microphoneAudio)
        noMicrophone_ = std::make_unique<platform::UnavailableMicrophoneAudio>(
            [&loop = s_.loop](std::function<void()> fn) { loop.post(std::move(fn)); });
    platform::SpeechRecognition& speech =
        s_.speech ? *s_.speech : platform::unavailableSpeechRecognition();
    platform::MicrophoneAudio& microphone =
        s_.microphoneAudio ? *s_.microphoneAudio : *noMicrophone_;
    prompter_ = std::make_unique<creator::PrompterModel>(
        s_.loop, s_.defaults.standard(),
        creator::VoiceFollower::Services{
            s_.loop, speech, microphone, platform::localeRegion(s_.system),
            [] { return std::string(app::L10n::isEnglish() ? "en" : "tr"); }});
    // The script editor of the hub's page takes typing.
    prompter_->keyboard = [this, weak = lifetime_.token()](bool on) {
        if (weak.expired()) return;
        if (on) {
            makePanelKey();
        } else {
            panel_->acceptsKey = false;
            panel_->resignKeyWindow();
        }
    };
    // Voice following hears the microphone chosen for the mirror camera.
    prompter_->microphoneID = [this, weak = lifetime_.token()]() -> std::optional<std::string> {
        if (weak.expired() || !mirror_) return std::nullopt;
        if (auto device = mirror_->microphone()) return device->id;
        return std::nullopt;
    };
}

void IslandController::startPrompter(bool record) {
    if (prompter_->isEmpty()) return;
    hubKind_ = HubKind::prompter;
    hubState_->page = hub::HubState::Page::home;
    prompter_->pixelsPerPoint = panel_->deviceScale();
    prompter_->start();
    // The script must never reach a screen recording or a shared screen.
    applyCaptureSharing(s_.store.style->hideFromCapture);
    // The camera preview runs for the bubble; a recording saved while the
    // prompter stays open is shown by its view, not by an alert
    // (`recordingSaved`).
    auto& r = recorder();
    r.prompterOpen = true;
    r.startPreview();
    if (record) r.start();
    model_->hub = prompterActivity();
}

void IslandController::backFromPrompter() {
    // A recording ends with the run; its file is announced by the island
    // once it is saved, as the prompter is no longer open then. The camera
    // and the preview stay for the hub's prompter page.
    auto& r = recorder();
    r.stop();
    r.prompterOpen = false;
    prompter_->pause();
    prompter_->stopVoice();
    hubKind_ = HubKind::features;
    applyCaptureSharing(s_.store.style->hideFromCapture);
    hubState_->page = hub::HubState::Page::prompter;
    model_->hub = hubActivity();
}

IslandActivity IslandController::prompterActivity() {
    using namespace ui;
    IslandActivity activity;
    activity.id = "hub";
    activity.priority = 1000;
    activity.leading =
        Button(View(Image("chevron.left")).font(13, FontWeight::semibold).frame(28, 24),
               lifetime_.guard([this] { backFromPrompter(); }))
            .buttonStyle(ButtonStyle::plain)
            .help(app::L("Geri"))
            .id("prompter-back");
    // The badge says only what recordings here can keep.
    if (s_.screenCapture.excludesWindows())
        activity.trailing = View(Image("eye.slash"))
                                .font(11, FontWeight::semibold)
                                .foregroundColor(Color::white.opacity(0.5))
                                .help(app::L("Ekran kaydında görünmez"));
    // Its own identity: the hub it replaces in the same slot held other
    // views with state of their own.
    activity.expanded =
        creator::PrompterView::body(*prompter_, creator::recordingSource(recorder(), s_.workspace,
                                                                         [] { return false; }))
            .id("prompter-running");
    activity.expandedHeight = 228;
    activity.showsLeadingWhenExpanded = true;
    return activity;
}

}  // namespace island
