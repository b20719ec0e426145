// Arbitrary bytes as an access point's properties (the a{sv} of
// NetworkManager's GetAll answer), read as the Wi-Fi backend reads them.
//
// Holds for every input: nothing crashes; the strength lies within 0...100,
// its level in dBm within what the readers expect, and a name, when there is
// one, is valid UTF-8 of at most 32 bytes' worth of SSID.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/network/NetworkManagerWiFi.h"
#include "rt/Text.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using platform::NetworkManagerWiFi;
    const auto ap = NetworkManagerWiFi::accessPointFrom(platform::dbus::Value::fromData("a{sv}", bytes));
    check(ap.strength >= 0 && ap.strength <= 100);
    const int dbm = NetworkManagerWiFi::dbmOf(ap.strength);
    check(dbm >= -100 && dbm <= 0);
    if (ap.ssid) check(rt::toValidUtf8(*ap.ssid) == *ap.ssid && ap.ssid->size() <= 32 * 3);
    return 0;
}
