// Arbitrary bytes as what the desktops' key services send: KDE's press
// signal and setShortcut answer, the portal's Activated signal and its
// session and binding responses, and the running copy's answer to a
// command. The first byte picks the key and the session the readers look for.
//
// Holds for every input: nothing crashes; a press names a purpose only for
// our own component or session; a session handle is an object path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/keys/KGlobalAccelKeys.h"
#include "platform/desktop/keys/PortalShortcutKeys.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    using platform::KGlobalAccelKeys;
    using platform::PortalShortcutKeys;
    using platform::dbus::Value;

    const Value pressed = Value::fromData("(ssx)", bytes);
    if (KGlobalAccelKeys::pressedPurpose(pressed)) check(pressed[0].text() == KGlobalAccelKeys::kComponent);
    (void)KGlobalAccelKeys::tookKey(Value::fromData("(ai)", bytes), int32_t(data[0]) << 20);

    const std::string session = data[0] & 1 ? "/org/freedesktop/portal/desktop/session/1_2/velkanotch1" : "";
    const Value activated = Value::fromData("(osta{sv})", bytes);
    if (PortalShortcutKeys::activatedPurpose(activated, session)) {
        check(!session.empty());
        check(activated[0].text() == session);
    }
    const Value results = Value::fromData("a{sv}", bytes);
    if (const auto handle = PortalShortcutKeys::sessionHandle(results)) {
        check(!handle->empty() && handle->front() == '/');
        check(Value::objectPath(*handle).is("o"));
    }
    (void)PortalShortcutKeys::boundShortcuts(results);
    return 0;
}
