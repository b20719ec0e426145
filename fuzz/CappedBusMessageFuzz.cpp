// Arbitrary bytes as one whole message a peer sends over the bus, written
// anew within small caps before GIO parses it.
//
// Holds for every input: the reading neither crashes nor reads outside the
// bytes; what it writes is one whole message no longer than what it read;
// and a message GIO reads before the cut, it reads after the cut as well.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/desktop/bus/CappedBusStream.h"

namespace {

bool gioReads(std::string_view message) {
    GDBusMessage* parsed = g_dbus_message_new_from_blob(
        reinterpret_cast<guchar*>(const_cast<char*>(message.data())), message.size(), G_DBUS_CAPABILITY_FLAGS_NONE,
        nullptr);
    if (!parsed) return false;
    g_object_unref(parsed);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const platform::dbus::Caps caps{.messageBytes = 256, .arrayElements = 3, .stringBytes = 8, .depth = 16};
    const auto capped = platform::dbus::capMessage(input, caps);
    if (!capped) return 0;
    if (capped->size() > input.size()) std::abort();
    if (platform::dbus::messageLength(*capped) != capped->size()) std::abort();
    if (gioReads(input) && !gioReads(*capped)) std::abort();
    return 0;
}
