// Arbitrary bytes as what logind tells about a session: the changed
// properties of a PropertiesChanged signal (an a{sv}), and a session id as
// GetSession's path ends in it.
//
// Holds for every input: nothing crashes; a session id taken holds only the
// characters logind uses and is short.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/session/LogindSession.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using platform::LogindSession;
    (void)LogindSession::lockedHintIn(platform::dbus::Value::fromData("a{sv}", bytes));
    if (LogindSession::isSessionId(bytes)) {
        check(!bytes.empty() && bytes.size() <= 64);
        for (char c : bytes)
            check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
    }
    return 0;
}
