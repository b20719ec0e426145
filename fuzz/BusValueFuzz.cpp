// Arbitrary bytes as the body of a message a peer sends over the bus, read
// as one of the types the desktop's backends expect (property maps, signal
// arguments, object-manager trees), or as a type the input names itself.
//
// Holds for every input: reading neither crashes nor reads outside the
// bytes, and every read stays within its caps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/desktop/bus/Bus.h"

namespace {

constexpr const char* kTypes[] = {"a{sv}", "(sa{sv}as)", "(a{sv})", "a{oa{sa{sv}}}", "(oa{sa{sv}})",
                                  "as", "v", "(susssasa{sv}i)", "(uu)", "(a(ss))", "ay", "(ss)"};

void walk(const platform::dbus::Value& v, int depth) {
    if (!v || depth > 6) return;
    (void)v.text();
    (void)v.integer();
    (void)v.number();
    (void)v.boolean();
    (void)v.bytes();
    if (v.texts().size() > platform::dbus::Value::kMaxChildren) std::abort();
    if (auto t = v.text(); t && t->size() > platform::dbus::Value::kMaxText) std::abort();
    (void)v.member("Percentage");
    const size_t n = v.size();
    if (n > platform::dbus::Value::kMaxChildren) std::abort();
    for (size_t i = 0; i < n && i < 64; ++i) walk(v[i].unboxed(), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string type;
    const unsigned char choice = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);
    if (choice < sizeof kTypes / sizeof kTypes[0]) {
        type = kTypes[choice];
    } else {
        // The type named by the input itself, up to a NUL.
        const size_t end = input.find('\0');
        if (end == std::string_view::npos || end > 64) return 0;
        type = std::string(input.substr(0, end));
        input.remove_prefix(end + 1);
    }
    const auto value = platform::dbus::Value::fromData(type, input);
    walk(value, 0);
    (void)value.toJson();
    return 0;
}
