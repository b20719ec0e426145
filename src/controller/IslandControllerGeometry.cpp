// Where the island lives: its screen, the notch on it, the placement and the
// panel's frame, and the move to the screen under the pointer.
#include <cmath>
#include <cstdio>

#include "app/Log.h"
#include "app/SettingsStore.h"
#include "island/FullscreenDetector.h"
#include "controller/IslandController.h"
#include "platform/Screens.h"
#include "platform/SystemInfo.h"

namespace island {

namespace {

// The floating island hangs this far below the menu bar, from a notch of
// no width and this height.
constexpr double kFloatingGap = 6;
constexpr double kFloatingNotchHeight = 30;
// The panel is this much wider and taller than the largest island, so
// shadows, glow and the bubble have room.
constexpr double kPanelExtraWidth = 120;
constexpr double kPanelExtraHeight = 50;
// The automatic placement floats below the menu bar on a notch narrower
// than this.
constexpr double kNarrowNotch = 140;

}  // namespace

std::optional<platform::Screen> IslandController::islandScreen() const {
    for (const auto& screen : s_.screens.screens()) {
        if (screen.displayID == islandDisplayID_) return screen;
    }
    return std::nullopt;
}

std::optional<platform::Screen> IslandController::screenUnderMouse() const {
    const rt::Point pointer = s_.events.mouseLocation();
    const auto screens = s_.screens.screens();
    for (const auto& screen : screens) {
        // One point more above and below, so a pointer resting on the very
        // top edge counts for that screen.
        if (screen.frame.insetBy(0, -1).contains(pointer)) return screen;
    }
    if (auto main = s_.screens.mainScreen()) return main;
    if (!screens.empty()) return screens.front();
    return std::nullopt;
}

bool IslandController::hasSystemIsland(const platform::Screen& screen) const {
    if (!s_.system.isOperatingSystemAtLeast({27, 0, 0})) return false;
    if (!screen.displayID || !screen.builtIn) return false;
    if (!(screen.safeAreaTopInset > 0)) return false;
    if (!screen.auxiliaryTopLeftArea || !screen.auxiliaryTopRightArea) return false;
    return screen.frame.width - screen.auxiliaryTopLeftArea->width - screen.auxiliaryTopRightArea->width <
           kNarrowNotch;
}

void IslandController::layout() {
    layout(s_.store.style->islandPlacement);
}

void IslandController::layout(const std::string& placement) {
    auto screen = islandScreen();
    if (!screen) screen = screenUnderMouse();
    if (!screen) return;

    islandDisplayID_ = screen->displayID;
    const rt::Rect frame = screen->frame;
    double centerX = frame.midX();
    double notchWidth = 0;
    if (screen->auxiliaryTopLeftArea && screen->auxiliaryTopRightArea) {
        notchWidth = frame.width - screen->auxiliaryTopLeftArea->width - screen->auxiliaryTopRightArea->width;
        centerX = screen->auxiliaryTopLeftArea->maxX() + notchWidth / 2;
    }
    const double barHeight =
        screen->safeAreaTopInset > 0 ? screen->safeAreaTopInset : s_.screens.statusBarThickness();

    const bool floating = placement == "top" ? false : placement == "below" ? true : hasSystemIsland(*screen);
    if (floating) {
        centerX = frame.midX();
        notchWidth = 0;
    }

    if (floating != *model_->floating || screen->displayID != islandLayoutLogged_) {
        islandLayoutLogged_ = screen->displayID;
        char line[256];
        std::snprintf(line, sizeof line, "ada yerleşimi: %s, ekran %.0f×%.0f, üst güvenli alan %.0f, çentik %.0f, model %s",
                      floating ? "menü çubuğunun altında" : "üstte", frame.width, frame.height,
                      screen->safeAreaTopInset, notchWidth, s_.system.hardwareModel().c_str());
        app::Log::write(line);
    }

    model_->floating = floating;
    hasNotch_ = notchWidth > 0;
    double notchHeight = barHeight;
    if (floating) {
        screenTop_ = frame.maxY() - barHeight - kFloatingGap;
        notchHeight = kFloatingNotchHeight;
    } else {
        screenTop_ = frame.maxY();
    }
    centerX_ = centerX;
    model_->notchSize = ui::Size{notchWidth, notchHeight};

    const ui::Size largest = model_->maximumSize();
    const double x = std::floor(centerX_ - (largest.width + kPanelExtraWidth) / 2);
    const double width = 2 * (centerX_ - x);
    const double height = largest.height + kPanelExtraHeight;
    panel_->setFrame({x, screenTop_ - height, width, height + model_->headroom()});
    panel_->setNeedsRender();

    notchRect_ = {centerX_ - notchWidth / 2, screenTop_ - notchHeight, notchWidth, notchHeight};
}

void IslandController::followScreen() {
    const auto under = screenUnderMouse();
    if (!under || under->displayID == islandDisplayID_) {
        screenMove_.cancel();
        screenMove_ = {};
        return;
    }
    if (screenMove_) return;
    screenMove_ = s_.loop.after(std::chrono::milliseconds(250), lifetime_.guard([this] {
        screenMove_ = {};
        const auto target = screenUnderMouse();
        if (!target || target->displayID == islandDisplayID_) return;
        // The island does not leave while the hub is open or the pointer is
        // on it; the next pointer move starts over.
        if (model_->hub->has_value() || model_->isHovering) return;
        islandDisplayID_ = target->displayID;
        layout();
        fullscreen_->check();
    }));
}

}  // namespace island
