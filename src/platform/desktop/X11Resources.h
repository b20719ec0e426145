#pragma once
// The X server's resource text (the root window's RESOURCE_MANAGER, as xrdb
// and the desktops write it): any client may set it, so it is read as
// outside data.
#include <optional>
#include <string_view>

namespace platform {

// The last "Xft.dpi" setting of the text; none when it is missing or not a
// resolution between 24 and 960 dots per inch. Pure; any thread.
std::optional<double> xftResolution(std::string_view resources);

}  // namespace platform
