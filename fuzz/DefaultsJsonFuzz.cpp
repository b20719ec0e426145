// Arbitrary bytes as a user-defaults file (anyone with the user's rights can
// write one, and the application reads it at every start).
//
// Holds for every text: decoding neither crashes nor recurses without bound;
// whatever decodes can be written back, and the written text reads back to
// values that write the very same text (no value, key or string is lost or
// changed on the way, whatever bytes it holds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/DomainDefaults.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::DomainDefaults;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto values = DomainDefaults::decodeDomain(text);
    if (!values) return 0;
    auto written = DomainDefaults::encodeDomain(*values);
    check(written.has_value());
    auto reread = DomainDefaults::decodeDomain(*written);
    check(reread.has_value());
    // Compared as text: a NaN is not equal to itself, its text is.
    check(DomainDefaults::encodeDomain(*reread) == written);
    return 0;
}
