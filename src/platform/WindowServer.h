#pragma once
// What the window server tells about spaces, windows and the login session,
// and the private calls that keep a window above the lock screen.
//
// Window-server coordinates: points, origin at the top-left of the primary
// screen, y growing downwards.
//
// Guarantees:
// - Every read answers absent when the window server gives nothing usable;
//   callers treat that as "not fullscreen" / "not locked".
// - Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/Geometry.h"

namespace platform {

// One display's entry of the managed display spaces.
struct DisplaySpaces {
    // "Display Identifier": the display's UUID; absent when missing or not a
    // string.
    std::optional<std::string> displayIdentifier;
    // The "type" of its "Current Space" (4 = a fullscreen space); absent when
    // any key on the way is missing or of another type.
    std::optional<int64_t> currentSpaceType;
    bool operator==(const DisplaySpaces&) const = default;
};

// One entry of the on-screen window list, front to back.
struct WindowInfo {
    int64_t number = 0;
    std::optional<int32_t> ownerPID;
    std::optional<int64_t> layer;
    // In window-server coordinates; absent when the bounds do not convert.
    std::optional<rt::Rect> bounds;
    bool operator==(const WindowInfo&) const = default;
};

// The six lock-screen space functions, each absent when its symbol is
// missing. `opened` is false when the library could not be opened at all.
struct LockScreenSpaceFunctions {
    bool opened = false;
    std::function<int32_t()> connection;
    std::function<int32_t(int32_t connection, int32_t flag, int32_t options)> create;
    std::function<int32_t(int32_t connection, int32_t space, int32_t level)> setLevel;
    std::function<int32_t(int32_t connection, const std::vector<int64_t>& spaces)> show;
    std::function<int32_t(int32_t connection, int32_t space, const std::vector<int64_t>& windows,
                          int32_t mode)>
        add;
    std::function<int32_t(int32_t connection, const std::vector<int64_t>& windows,
                          const std::vector<int64_t>& spaces)>
        remove;
};

// A frame in the global screen space (y up) in window-server coordinates,
// given the height of the primary screen, whose top-left corner is the
// window server's origin.
inline rt::Rect windowServerRect(const rt::Rect& frame, double primaryScreenHeight) {
    return {frame.minX(), primaryScreenHeight - frame.maxY(), frame.width, frame.height};
}

class WindowServer {
public:
    virtual ~WindowServer() = default;

    virtual std::optional<std::vector<DisplaySpaces>> managedDisplaySpaces() const = 0;
    // On-screen windows without desktop elements.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() const = 0;
    // The session's "screen is locked" flag; absent when the session
    // dictionary, the key or its type is missing.
    virtual std::optional<bool> sessionScreenIsLocked() const = 0;
    // Opens the private space functions (once per call; callers keep them).
    virtual LockScreenSpaceFunctions lockScreenSpaceFunctions() = 0;
};

}  // namespace platform
