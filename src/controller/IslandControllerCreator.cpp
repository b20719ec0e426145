// The creator tools on the island: the mirror camera's edge light and
// callbacks, the recorder's providers, and the alerts about recordings.
#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "controller/IslandPanel.h"
#include "creator/CreatorRecorder.h"
#include "creator/EdgeLight.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterRecorder.h"
#include "creator/RecordingIsland.h"
#include "devices/BrightnessMonitor.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "watchers/PrivacyMonitor.h"

namespace island {

creator::CreatorRecorder& IslandController::recorder() {
    if (!recorder_) {
        recordedPrompter_ = std::make_unique<creator::RecordedPrompterModel>(*prompter_);
        recorder_ = std::make_unique<creator::CreatorRecorder>(
            creator::CreatorRecorder::Services{s_.loop, s_.defaults.standard(), s_.folders,
                                               s_.capture, s_.screenCapture, &s_.system},
            *mirror_, recordedPrompter_.get());
    }
    return *recorder_;
}

void IslandController::constructCreator() {
    auto screen = [this, weak = lifetime_.token()]() -> std::optional<platform::Screen> {
        if (weak.expired()) return std::nullopt;
        if (auto s = islandScreen()) return s;
        return s_.screens.mainScreen();
    };
    edgeLight_ = std::make_unique<creator::EdgeLight>(s_.loop, *brightness_,
                                                      s_.defaults.standard(), screen);
    mirror_->edgeLight = edgeLight_.get();
    // C11.
    auto& r = recorder();
    r.screen = screen;
    // The windows whose sharing type keeps them out of capture: the island
    // while the teleprompter runs (or the setting asks) and the edge light.
    r.excludedWindows = [this, weak = lifetime_.token()] {
        std::vector<int64_t> windows;
        if (weak.expired()) return windows;
        if (panel_->sharingType() == IslandPanel::SharingType::none)
            windows.push_back(panel_->windowNumber());
        if (const int64_t light = edgeLight_->windowNumber()) windows.push_back(light);
        return windows;
    };
    r.onSaved = lifetime_.guard([this](const std::filesystem::path& file) { recordingSaved(file); });
    r.onFailed = lifetime_.guard([this](const std::string& text) {
        // The running teleprompter shows the recorder's own error.
        if (hubKind_ != HubKind::prompter)
            model_->showAlert(creator::RecordingIsland::failedRecordingActivity(text), 8);
    });
    // C12: the island does not report its own microphone use.
    mirror_->onMicrophoneChange = lifetime_.guard([this](bool on) { ignoreOwnMicrophone("mirror", on); });
    // C13: nor its own camera use, let go 2 s after the camera stops.
    mirror_->onCameraChange = lifetime_.guard([this](bool on) {
        mirrorRelease_.cancel();
        if (on) {
            privacy_->setIgnoresCamera(true);
            return;
        }
        mirrorRelease_ = s_.loop.after(std::chrono::seconds(2), lifetime_.guard([this] {
                                           privacy_->setIgnoresCamera(false);
                                       }));
    });
}

void IslandController::recordingSaved(const std::filesystem::path& file) {
    // While the teleprompter is open its view shows the recorder's state.
    if (hubKind_ == HubKind::prompter) return;
    model_->showAlert(creator::RecordingIsland::savedRecordingActivity(file, s_.workspace), 8);
}

}  // namespace island
