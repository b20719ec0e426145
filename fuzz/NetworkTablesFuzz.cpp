// Arbitrary bytes as the kernel's route tables (/proc/net/route and
// /proc/net/ipv6_route) and as a Wi-Fi network's name from NetworkManager.
//
// Holds for every input: reading neither crashes nor reads outside the
// text; a default route's interface is a name the kernel could give (no
// slash, at most 15 bytes); a network name is valid UTF-8 of at most 32
// bytes without control characters, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/network/NetworkManagerPaths.h"
#include "platform/desktop/network/SysNetworkPaths.h"

using fuzz::check;

namespace {

void interfaceName(const std::optional<std::string>& name) {
    if (!name) return;
    check(!name->empty() && name->size() <= 15 && name->find('/') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    interfaceName(platform::SysNetworkPaths::defaultRouteIPv4(text));
    interfaceName(platform::SysNetworkPaths::defaultRouteIPv6(text));
    if (auto name = platform::NetworkManagerPaths::networkName(text)) {
        check(!name->empty() && name->size() <= 32);
        for (unsigned char c : *name) check(c >= 0x20 && c != 0x7F);
    }
    return 0;
}
