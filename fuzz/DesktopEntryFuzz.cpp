// Arbitrary bytes as the texts the desktop's applications are read from:
// a desktop entry (anyone may put one in an applications folder), a
// process's control groups, an icon theme's index and the X server's
// resource text and a window's class (any client may set them).
//
// Holds for every text: reading it neither crashes nor hangs, the same text
// always gives the same answer, and what is read stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/desktop/apps/DesktopEntry.h"
#include "platform/desktop/x11/X11Resources.h"
#include "platform/desktop/apps/XdgIconTheme.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::DesktopEntry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entry = DesktopEntry::parse(text, "tr_TR.UTF-8@latin");
    if (entry != DesktopEntry::parse(text, "tr_TR.UTF-8@latin")) std::abort();
    if (entry) {
        if (entry->name.empty() || entry->name.size() > DesktopEntry::maxValueBytes) std::abort();
        if (entry->keywords.size() > DesktopEntry::maxListItems) std::abort();
        const auto arguments = entry->execArguments();
        if (arguments && (arguments->empty() || arguments->front().empty())) std::abort();
        (void)entry->shownIn("ubuntu:GNOME");
    }
    const auto ids = DesktopEntry::scopeApplicationIDs(text);
    if (ids.size() > 4 || ids != DesktopEntry::scopeApplicationIDs(text)) std::abort();
    const auto index = platform::XdgIconTheme::parseIndex(text);
    if (index && (index->folders.size() > 2048 || index->inherits.size() > 16)) std::abort();
    const auto dpi = platform::xftResolution(text);
    if (dpi && (*dpi < 24 || *dpi > 960)) std::abort();
    const auto names = platform::windowClassNames(text);
    if (names.instance.find('\0') != std::string::npos || names.className.find('\0') != std::string::npos)
        std::abort();
    if (names != platform::windowClassNames(text)) std::abort();
    return 0;
}
