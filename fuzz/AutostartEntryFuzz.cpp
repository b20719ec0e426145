// Arbitrary bytes as the autostart entry (the user or another program may
// have written anything there; the application reads it whenever the
// settings or the status menu show launch at login).
//
// Holds for every text: reading it neither crashes nor hangs, and the same
// text always gives the same answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "statusitem/LaunchAtLogin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool first = statusitem::LaunchAtLogin::entryEnabled(text);
    if (first != statusitem::LaunchAtLogin::entryEnabled(text)) std::abort();
    return 0;
}
