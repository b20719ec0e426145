#pragma once
// Watches the island's screen and reports whether a fullscreen application
// has taken it: the screen's current space is a fullscreen space, or a normal
// window of the frontmost other application covers the whole screen.
//
// - While running it checks on every space change and application activation
//   (at once and again 0.8 s later, when the new space has settled), on every
//   change of the screen arrangement, every 2 s, and once at `start()`.
// - `onChange` receives only changes, so it sees alternating values; each
//   change writes one log line. `stop()` reports the end of a fullscreen
//   state it had reported.
// - Delayed checks and handlers hold the detector weakly: once it is gone
//   they do nothing. Main thread only.
#include <functional>
#include <optional>

#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace island {

class FullscreenDetector {
public:
    // `ownPID` is this process: its windows never count as fullscreen.
    FullscreenDetector(rt::MainLoop& loop, const platform::Screens& screens,
                       const platform::WindowServer& windowServer,
                       const platform::Workspace& workspace, int ownPID);
    FullscreenDetector(const FullscreenDetector&) = delete;
    FullscreenDetector& operator=(const FullscreenDetector&) = delete;

    // Receives every change of `isFullscreen`, with the new value.
    std::function<void(bool)> onChange;
    // The screen to watch; the main screen until the owner replaces it.
    std::function<std::optional<platform::Screen>()> screen;

    bool isFullscreen() const { return isFullscreen_; }
    bool isRunning() const { return timer_.isValid(); }

    // Begins watching; nothing while already running.
    void start();
    // Ends watching; reports the end of a reported fullscreen state.
    void stop();
    // Tests once at once and reports a change; nothing while stopped.
    void check();

    // The screen's current space is a fullscreen space.
    static bool spaceIsFullscreen(const platform::WindowServer& windowServer,
                                  const platform::Screen& screen);
    // A normal window of the frontmost application, unless that is this
    // process, covers the whole screen (1 point of slack on every side).
    static bool frontmostCovers(const platform::Screens& screens,
                                const platform::WindowServer& windowServer,
                                const platform::Workspace& workspace, int ownPID,
                                const platform::Screen& screen);
    // The looser test: a normal window of the frontmost application (this
    // process included) fills the screen, allowing its top edge to lie below
    // the menu bar's band. Without a screen, the main screen.
    static bool frontmostIsFullscreen(const platform::Screens& screens,
                                      const platform::WindowServer& windowServer,
                                      const platform::Workspace& workspace,
                                      const std::optional<platform::Screen>& on);

private:
    void report(bool fullscreen);
    void checkNowAndLater();

    rt::MainLoop& loop_;
    const platform::Screens& screens_;
    const platform::WindowServer& windowServer_;
    const platform::Workspace& workspace_;
    int ownPID_;
    bool isFullscreen_ = false;
    rt::Subscriptions observers_;
    rt::Timer timer_;
    rt::Lifetime lifetime_;
};

}  // namespace island
