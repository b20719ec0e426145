// Where the island lives: its screen, the notch on it, the placement and the
// panel's frame, and the move to the screen under the pointer.
#include <cmath>
#include <cstdio>

#include "app/Log.h"
#include "app/SettingsStore.h"
#include "island/FullscreenDetector.h"
#include "island/IslandGlowView.h"
#include "controller/IslandController.h"
#include "platform/Screens.h"
#include "platform/SystemInfo.h"
#include "rt/ThreadCheck.h"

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
    VELKA_MAIN_THREAD(s_.loop);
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
    notchRect_ = {centerX_ - notchWidth / 2, screenTop_ - notchHeight, notchWidth, notchHeight};
    panelRoom_ = {x, screenTop_ - height, width, height + model_->headroom()};
    if (panel_->hugsIsland()) {
        panelFit_.reset();
        fitPanelToIsland();
    } else {
        panel_->setFrame(panelRoom_);
    }
    panel_->setNeedsRender();
}

void IslandController::fitPanelToIsland() {
    if (!panel_->hugsIsland() || panelRoom_.width <= 0) return;
    // The island, the bubble beside it and room for the glow round them
    // (which reaches further than their shadows), whether it shows or not:
    // the glow coming and going resizes nothing. Never more than the room
    // the largest island has.
    rt::Rect bounds = islandRect();
    if (const auto bubble = bubbleRect()) bounds = bounds.united(*bubble);
    const double half = std::min(std::ceil(std::max(centerX_ - bounds.x, bounds.maxX() - centerX_)) +
                                     IslandGlowView::reachBeside,
                                 panelRoom_.width / 2);
    const double height = std::min(std::ceil(screenTop_ - bounds.y) + IslandGlowView::reachBelow,
                                   panelRoom_.height - model_->headroom());
    const double x = std::floor(centerX_ - half);
    const rt::Rect wanted{x, screenTop_ - height, 2 * (centerX_ - x), height + model_->headroom()};
    if (panelFit_ && *panelFit_ == wanted) return;
    const bool grows = !panelFit_ || wanted.width > panelFit_->width || wanted.height > panelFit_->height;
    if (grows) {
        // The island animates from its old size: the window holds both.
        const rt::Rect both = panelFit_ ? panelFit_->united(wanted) : wanted;
        panelShrink_.cancel();
        panelShrink_ = {};
        panelFit_ = both;
        panel_->setFrame(both);
        if (both == wanted) return;
    }
    panelShrink_.cancel();
    panelShrink_ = s_.loop.after(std::chrono::milliseconds(900), lifetime_.guard([this, wanted] {
        panelShrink_ = {};
        panelFit_ = wanted;
        panel_->setFrame(wanted);
    }));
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
