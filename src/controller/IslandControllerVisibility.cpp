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

bool IslandController::shownOverFullscreen() const {
    if (screenLock_->isLocked()) return true;
    if (model_->request->has_value()) return true;
    return (hubKind_ == HubKind::search || hubKind_ == HubKind::clipboard) &&
           model_->hub->has_value();
}

bool IslandController::islandHidden() const {
    return hiddenForFullscreen_ && !shownOverFullscreen();
}

void IslandController::updatePanelVisibility() {
    VELKA_MAIN_THREAD(s_.loop);
    // Where the window manager alone sees fullscreen windows (GNOME through
    // XWayland), it keeps the panel below them unless the island must show
    // over them. The island is hidden from the person there without being
    // `hidden` here: nothing tells the detector of such a window, and the
    // island underneath goes on as if shown.
    panel_->setYieldsToFullscreen(s_.store.style->hideInFullscreen && !shownOverFullscreen());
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
