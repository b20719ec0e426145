// When the island gets out of the way (a fullscreen application in front)
// and what the lock screen changes.
#include <string>

#include "app/Log.h"
#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "island/LockScreenSpace.h"
#include "island/ScreenLockMonitor.h"
#include "rt/ThreadCheck.h"
#include "ui/motion/Animation.h"

namespace island {

bool IslandController::islandHidden() const {
    if (screenLock_->isLocked()) return false;
    if (!hiddenForFullscreen_) return false;
    if (model_->request->has_value()) return false;
    if (hubKind_ == HubKind::search || hubKind_ == HubKind::clipboard) return !model_->hub->has_value();
    return true;
}

void IslandController::updatePanelVisibility() {
    VELKA_MAIN_THREAD(s_.loop);
    const bool hidden = islandHidden();
    if (hidden == panelHidden_) return;
    panelHidden_ = hidden;
    if (hidden) {
        if (model_->hub->has_value()) closeHub();
        model_->isHovering = false;
        panel_->setIgnoresMouseEvents(true);
    }
    panel_->animateAlpha(hidden ? 0 : 1, ui::Animation::easeInOut(0.2));
}

void IslandController::applyScreenLock() {
    const bool locked = screenLock_->isLocked();
    if (locked) {
        if (model_->hub->has_value()) closeHub();
        model_->isPinned = false;
        model_->isHovering = false;
        model_->lockScreen =
            std::vector<std::string>{"now-playing", "timer", "stopwatch", "battery-", "volume", "brightness"};
    } else {
        model_->lockScreen = std::nullopt;
    }
    updateAttention();
    const bool onLockScreen = locked && s_.store.style->islandOnLockScreen;
    if (onLockScreen) {
        lockSpace_->lift(panel_->windowNumber());
    } else {
        lockSpace_->lower(panel_->windowNumber(), [this] { panel_->orderFrontRegardless(); });
    }
    updatePanelVisibility();
    std::string line = "ekran kilidi: ";
    line += locked ? "kilitli" : "açık";
    if (onLockScreen) line += ", ada kilit ekranında";
    app::Log::write(line);
}

}  // namespace island
