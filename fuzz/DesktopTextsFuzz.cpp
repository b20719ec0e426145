// Arbitrary bytes as the short texts the Linux desktop's backends read from
// other programs: a /sys attribute, the X server's layout rules property,
// and what the desktop's settings tools print.
//
// Holds for every input: nothing crashes; a number read from /sys is one
// the text spells in plain digits; at most four layouts come from the
// rules, each of bounded length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/session/DesktopSystemControls.h"
#include "platform/desktop/power/SysBacklights.h"
#include "platform/desktop/x11/XkbInputSources.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto n = platform::sysfs::parseUnsigned(text)) {
        check(!text.empty() && text[0] >= '0' && text[0] <= '9');
        check(std::to_string(*n).size() <= 10);
    }
    const auto layouts = platform::XkbInputSources::layoutsFrom(text);
    check(layouts.size() <= 4);
    for (const auto& l : layouts) {
        check(l.size() <= 128 + 2 + 128);
        (void)platform::XkbInputSources::languageOf(l);
    }
    (void)platform::DesktopSystemControls::parseBoolean(text);
    (void)platform::DesktopSystemControls::parseColorScheme(text);
    return 0;
}
