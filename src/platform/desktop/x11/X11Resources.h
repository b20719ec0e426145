#pragma once
// Texts of the X server that any client may set, so they are read as
// outside data: the resource text (the root window's RESOURCE_MANAGER, as
// xrdb and the desktops write it) and a window's class (WM_CLASS).
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The last "Xft.dpi" setting of the text; none when it is missing or not a
// resolution between 24 and 960 dots per inch. Pure; any thread.
std::optional<double> xftResolution(std::string_view resources);

// The instance and class names of a WM_CLASS text: two names, each ended by
// a zero byte (a missing last zero is forgiven), made valid UTF-8; what
// follows the second name is ignored. Pure; any thread.
struct WindowClassNames {
    std::string instance;
    std::string className;
    bool operator==(const WindowClassNames&) const = default;
};
WindowClassNames windowClassNames(std::string_view text);

}  // namespace platform
