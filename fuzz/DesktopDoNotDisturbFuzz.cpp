// Arbitrary bytes as what the Do Not Disturb backend reads: the `gsettings
// get` output of GNOME's show-banners, and the application's own switch file.
//
// Holds for every input: nothing crashes; only the two words the tool
// prints read as a switch, and a switch read from the file is what a full
// JSON reader finds in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "platform/desktop/notifications/DesktopDoNotDisturb.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using platform::DesktopDoNotDisturb;
    if (auto on = DesktopDoNotDisturb::fromShowBanners(bytes))
        check(bytes.find(*on ? "false" : "true") != std::string_view::npos);
    if (auto own = DesktopDoNotDisturb::readOwn(bytes)) {
        const auto json = nlohmann::json::parse(bytes, nullptr, false);
        check(json.is_object() && json.value("doNotDisturb", !*own) == *own);
    }
    return 0;
}
