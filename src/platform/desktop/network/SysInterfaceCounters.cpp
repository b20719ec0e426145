/*
 * Reads how many bytes a network interface has received and sent from two text files in its
 * statistics folder, and answers only when both parse. The name is checked before it becomes part
 * of the path, so one like "../x" cannot lead out of the root.
 */
#include "platform/desktop/network/SysInterfaceCounters.h"

#include <charconv>

#include "rt/Files.h"

namespace platform {

namespace {

// The kernel's interface names: at most 15 bytes, no slash, not "." or "..".
bool isInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15 || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\0' || c == ' ' || c == '\n') return false;
    return true;
}

std::optional<uint64_t> readCounter(const std::filesystem::path& file) {
    auto text = rt::readRegularFile(file, 4096);
    if (!text.result) return std::nullopt;
    const std::string& s = text.data;
    uint64_t value = 0;
    auto end = s.data() + s.size();
    while (end > s.data() && (end[-1] == '\n' || end[-1] == ' ')) --end;
    // The number must fill the trimmed text: "1234\n" gives 1234, while "12 34", "-5" and an empty
    // file give none.
    auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || ptr != end || ptr == s.data()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<InterfaceByteCounts> SysInterfaceCounters::counters(
    const std::string& interface) const {
    if (!isInterfaceName(interface)) return std::nullopt;
    const auto stats = root_ / interface / "statistics";
    auto received = readCounter(stats / "rx_bytes");
    auto sent = readCounter(stats / "tx_bytes");
    if (!received || !sent) return std::nullopt;
    return InterfaceByteCounts{*received, *sent};
}

}  // namespace platform
