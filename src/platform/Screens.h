#pragma once
// The displays the island can live on, in the platform's global screen
// space: points, origin at the bottom-left of the primary screen, y up. The
// top of a screen is its frame's maximum y.
//
// Guarantees:
// - `screens()` lists the primary screen (the one with the menu bar) first;
//   the order is otherwise the system's own and stable between changes.
// - `didChangeScreenParameters` fires on the main thread after `screens()`
//   already answers with the new arrangement.
// - Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rt/Geometry.h"
#include "rt/Published.h"

namespace platform {

struct Screen {
    // The display number; absent for a screen the system gives none.
    std::optional<uint32_t> displayID;
    rt::Rect frame;
    // The frame without the menu bar and the Dock.
    rt::Rect visibleFrame;
    // The band at the top that holds the camera housing (0 without a notch).
    double safeAreaTopInset = 0;
    // The strips either side of the notch that windows may use; both are
    // present exactly on a screen with a notch.
    std::optional<rt::Rect> auxiliaryTopLeftArea;
    std::optional<rt::Rect> auxiliaryTopRightArea;
    // The display is the computer's own panel.
    bool builtIn = false;
    // The display's UUID in its standard string form, when it has one.
    std::optional<std::string> uuid;
    double backingScaleFactor = 2;
    bool operator==(const Screen&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;

    virtual std::vector<Screen> screens() const = 0;
    // The screen with the keyboard focus's window; the primary screen when
    // no window has it; absent when there are no screens.
    virtual std::optional<Screen> mainScreen() const = 0;
    // The menu bar's height.
    virtual double statusBarThickness() const = 0;
    virtual rt::Publisher<rt::Unit> didChangeScreenParameters() const = 0;
};

}  // namespace platform
