/*
 * Decides whether a fullscreen application fills the watched screen and passes on each flip of
 * that answer. Notifications, a repeating timer and delayed second looks all lead to one check,
 * which asks the space list first and the frontmost application's windows second, then compares
 * the result with the stored state before reporting. The timer doubles as the running flag, so
 * checks do something only between start and stop. The static tests keep no state and can be used
 * without a detector.
 */
#include "island/FullscreenDetector.h"

#include "app/Log.h"
#include "rt/Text.h"

namespace island {

namespace {

constexpr int64_t fullscreenSpaceType = 4;
// Space switches and activations settle after the notification: the second
// look catches a fullscreen space that was still animating in.
constexpr rt::Duration settleDelay = rt::seconds(0.8);
constexpr rt::Duration pollInterval = rt::seconds(2.0);
constexpr rt::Duration pollTolerance = rt::seconds(0.5);

bool contains(const rt::Rect& outer, const rt::Rect& inner) {
    return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() &&
           inner.minY() >= outer.minY() && inner.maxY() <= outer.maxY();
}

// The screen's frame in window-server coordinates, measured from the first
// screen of the list (the screen itself when there is none).
rt::Rect targetRect(const platform::Screens& screens, const platform::Screen& screen) {
    const auto all = screens.screens();
    const double primaryHeight = all.empty() ? screen.frame.height : all.front().frame.height;
    return platform::windowServerRect(screen.frame, primaryHeight);
}

// Callers dereference the bounds right after this test, so it must keep refusing windows without
// them.
bool isNormalWindowOf(const platform::WindowInfo& window, int pid) {
    return window.ownerPID == pid && window.layer == 0 && window.bounds.has_value();
}

}  // namespace

// The platform objects are held by reference, also inside the default screen function, and must
// outlive the detector.
FullscreenDetector::FullscreenDetector(rt::MainLoop& loop, const platform::Screens& screens,
                                       const platform::WindowServer& windowServer,
                                       const platform::Workspace& workspace, int ownPID)
    : screen([&screens] { return screens.mainScreen(); }),
      loop_(loop),
      screens_(screens),
      windowServer_(windowServer),
      workspace_(workspace),
      ownPID_(ownPID) {}

void FullscreenDetector::start() {
    // A second pass would add every subscription again and multiply the checks.
    if (isRunning()) return;
    observers_ += workspace_.activeSpaceDidChange().sink(
        lifetime_.guard([this](const rt::Unit&) { checkNowAndLater(); }));
    observers_ += workspace_.didActivateApplication().sink(
        lifetime_.guard([this](const platform::RunningApplication&) { checkNowAndLater(); }));
    observers_ += screens_.didChangeScreenParameters().sink(
        lifetime_.guard([this](const rt::Unit&) { check(); }));
    timer_ = loop_.every(pollInterval, lifetime_.guard([this] { check(); }), pollTolerance);
    // Must follow the timer's creation, because check() returns at once while the timer is not
    // valid.
    check();
}

void FullscreenDetector::stop() {
    // Invalidated first: a settle check still waiting in the loop, or an onChange handler that
    // calls check(), then finds the detector stopped and cannot report fullscreen again.
    timer_.invalidate();
    observers_.cancelAll();
    if (isFullscreen_) report(false);
}

void FullscreenDetector::checkNowAndLater() {
    check();
    loop_.after(settleDelay, lifetime_.guard([this] { check(); }));
}

void FullscreenDetector::check() {
    if (!isRunning()) return;
    // Calling an empty std::function would throw, so a cleared one counts as no screen.
    const auto watched = screen ? screen() : std::nullopt;
    if (!watched) {
        if (isFullscreen_) report(false);
        return;
    }
    // The window list is read only when the space does not already tell.
    if (spaceIsFullscreen(windowServer_, *watched)) {
        if (!isFullscreen_) report(true);
        return;
    }
    const bool covers = frontmostCovers(screens_, windowServer_, workspace_, ownPID_, *watched);
    if (covers != isFullscreen_) report(covers);
}

void FullscreenDetector::report(bool fullscreen) {
    // Stored before the callback, so a handler that reads isFullscreen() or calls check() sees the
    // new state.
    isFullscreen_ = fullscreen;
    app::Log::write(fullscreen ? "tam ekran: ada gizlendi" : "tam ekran bitti: ada görünür");
    if (onChange) onChange(fullscreen);
}

bool FullscreenDetector::spaceIsFullscreen(const platform::WindowServer& windowServer,
                                           const platform::Screen& screen) {
    const auto displays = windowServer.managedDisplaySpaces();
    // Unavailable space data counts as not fullscreen, which lets check() go on to the windows.
    if (!displays) return false;
    const std::string uuid = rt::lowercased(screen.uuid.value_or(""));
    const platform::DisplaySpaces* chosen = nullptr;
    for (const auto& display : *displays) {
        if (display.displayIdentifier && rt::lowercased(*display.displayIdentifier) == uuid) {
            chosen = &display;
            break;
        }
    }
    // A single display's entry is that display, whatever its identifier says.
    if (!chosen) {
        if (displays->size() != 1) return false;
        chosen = &displays->front();
    }
    return chosen->currentSpaceType == fullscreenSpaceType;
}

bool FullscreenDetector::frontmostCovers(const platform::Screens& screens,
                                         const platform::WindowServer& windowServer,
                                         const platform::Workspace& workspace, int ownPID,
                                         const platform::Screen& screen) {
    const auto front = workspace.frontmostApplication();
    if (!front || front->pid == ownPID) return false;
    const auto windows = windowServer.onScreenWindows();
    if (!windows) return false;
    const rt::Rect target = targetRect(screens, screen);
    for (const auto& window : *windows) {
        // Growing the window by 1 on each side gives the slack: on a 1440 x 900 screen at the
        // origin, one from (1, 1) to (1439, 899) still covers it, one starting at y = 2 does not.
        if (isNormalWindowOf(window, front->pid) &&
            contains(window.bounds->insetBy(-1, -1), target))
            return true;
    }
    return false;
}

bool FullscreenDetector::frontmostIsFullscreen(const platform::Screens& screens,
                                               const platform::WindowServer& windowServer,
                                               const platform::Workspace& workspace,
                                               const std::optional<platform::Screen>& on) {
    const auto front = workspace.frontmostApplication();
    if (!front) return false;
    const auto screen = on ? on : screens.mainScreen();
    if (!screen) return false;
    const auto windows = windowServer.onScreenWindows();
    if (!windows) return false;
    const rt::Rect s = targetRect(screens, *screen);
    // A fullscreen window may leave the menu bar's band (and a little) free.
    const double topAllowance = screen->safeAreaTopInset + 2;
    for (const auto& window : *windows) {
        if (!isNormalWindowOf(window, front->pid)) continue;
        const rt::Rect& b = *window.bounds;
        // With a safe-area inset of 32 the window's top may lie up to 34 below the screen's top
        // edge, while the other three edges get 1 point; a window may also reach past the screen.
        if (b.minX() <= s.minX() + 1 && b.maxX() >= s.maxX() - 1 &&
            b.minY() <= s.minY() + topAllowance && b.maxY() >= s.maxY() - 1)
            return true;
    }
    return false;
}

}  // namespace island
