// Arbitrary bytes as the distribution's os-release file.
//
// Holds for every input: reading neither crashes nor reads outside the
// text; every key is made of capitals, digits and underscores; every value
// is one line of at most 128 bytes without control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/session/DesktopSystemInfo.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : platform::DesktopSystemInfo::parseOsRelease(text)) {
        check(!key.empty());
        for (char c : key) check((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        check(value.size() <= 128);
        for (unsigned char c : value) check(c >= 0x20 && c != 0x7F);
    }
    (void)platform::DesktopSystemInfo::chassisOf(text);
    return 0;
}
