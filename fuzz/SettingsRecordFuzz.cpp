// Arbitrary bytes as the stored settings record (a hand-edited or damaged
// settings file; the application decodes it at every start).
//
// Holds for every text: decoding neither crashes nor recurses without bound;
// a decoded record has every number within the range its control in the
// settings form offers, its delays convert to durations without overflow,
// and it encodes to a text that decodes to the same record.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "app/StatusStyle.h"
#include "rt/MainLoop.h"

using fuzz::check;

namespace {

bool within(double v, double lower, double upper) { return v >= lower && v <= upper; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using app::StatusStyle;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    StatusStyle style;
    try {
        style = StatusStyle::decode(text);
    } catch (const app::CodingError&) {
        return 0;
    }
    check(within(style.scale, 0.8, 1.3));
    check(within(style.verticalOffset, -3, 3));
    check(within(style.fontSize, 9, 16));
    check(within(style.islandDuration, 1, 10));
    check(within(style.calendarAlertSeconds, 2, 30));
    check(style.calendarLeadMinutes >= 1 && style.calendarLeadMinutes <= 30);
    check(style.clipboardRetentionHours >= 1 && style.clipboardRetentionHours <= 720);
    check(rt::seconds(style.islandDuration) > rt::Duration::zero());
    check(rt::seconds(style.calendarAlertSeconds) > rt::Duration::zero());

    std::string written;
    try {
        written = style.encodedData();
    } catch (const app::CodingError&) {
        // Only a colour component can be a number the encoding refuses
        // (JSON's reader gives infinity for 1e400); every other number was
        // moved into range.
        auto finite = [](const std::optional<app::RGBAColor>& c) {
            return !c || (std::isfinite(c->red) && std::isfinite(c->green) && std::isfinite(c->blue) &&
                          std::isfinite(c->alpha));
        };
        check(!finite(style.foregroundColor) || !finite(style.fillColor));
        return 0;
    }
    check(StatusStyle::decode(written) == style);
    return 0;
}
