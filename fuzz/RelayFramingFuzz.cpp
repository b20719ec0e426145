// Arbitrary bytes as what the bus writes to the shared connection's relay,
// arriving in pieces of arbitrary sizes (the first byte chooses them), read
// within small caps.
//
// Holds for every input: the reading neither crashes nor reads outside what
// came; lines end with CRLF and are short; messages follow one another
// from where the last ended, each handed on whole and no longer than it
// came, unchanged when within the caps; nothing is handed on after the
// reading gave up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/desktop/bus/RelayFraming.h"

namespace {

using platform::dbus::Caps;
using platform::dbus::RelayFraming;

constexpr Caps kCaps{.messageBytes = 256, .refusedBytes = 4096, .arrayElements = 3, .stringBytes = 8,
                     .byteArrayBytes = 64, .depth = 16};

struct Checker : RelayFraming::Sink {
    uint64_t next = 0;
    bool messages = false;
    bool over = false;

    bool line(std::string_view text) override {
        if (over || messages || text.size() < 2 || text.size() > 4096 || !text.ends_with("\r\n")) std::abort();
        if (text.find("\r\n") != text.size() - 2) std::abort();
        next += text.size();
        return true;
    }
    bool message(std::string_view bytes, uint64_t begins, uint64_t length) override {
        if (over || begins != next || length < 16) std::abort();
        messages = true;
        next = begins + length;
        if (bytes.empty()) return true;
        if (bytes.size() > length || length > kCaps.refusedBytes) std::abort();
        if (platform::dbus::messageLength(bytes.substr(0, 16)) != bytes.size()) std::abort();
        if (length <= kCaps.messageBytes && bytes.size() != length) std::abort();
        return true;
    }
    void tell(std::string text) override {
        if (text.empty()) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned seed = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    RelayFraming framing(kCaps);
    Checker checker;
    for (unsigned piece = 0; !rest.empty(); ++piece) {
        size_t room = 0;
        char* into = framing.room(room);
        const size_t n = std::min({rest.size(), room, size_t(1 + (piece * 31 + seed) % 97)});
        std::memcpy(into, rest.data(), n);
        framing.filled(n);
        rest.remove_prefix(n);
        if (!framing.pass(checker)) {
            checker.over = true;
            break;
        }
    }
    return 0;
}
