// Arbitrary bytes as a GeoClue location's properties (the a{sv} of its
// GetAll answer), read as the location backend reads them.
//
// Holds for every input: nothing crashes; a coordinate, when one comes out,
// is finite and within the globe's range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/network/GeoClueLocation.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto found = platform::GeoClueLocation::coordinateIn(platform::dbus::Value::fromData("a{sv}", bytes));
    if (found) {
        check(std::isfinite(found->latitude) && std::isfinite(found->longitude));
        check(std::fabs(found->latitude) <= 90 && std::fabs(found->longitude) <= 180);
    }
    return 0;
}
