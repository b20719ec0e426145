// Arbitrary bytes as the path of the application that the autostart entry
// names (wherever the user installed it: any bytes but NUL can be a path).
//
// Holds for every path: the entry is refused exactly when the path holds a
// control character the format has no escape for or bytes that are not
// UTF-8; otherwise the written entry has its own seven lines and no other,
// reads as switched on, and its Exec key reads back as exactly that path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "rt/Text.h"
#include "statusitem/LaunchAtLogin.h"

using fuzz::check;

namespace {

bool writable(const std::string& path) {
    for (unsigned char c : path)
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return false;
    return rt::isValidUtf8(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using statusitem::LaunchAtLogin;
    const std::string path = "/" + std::string(reinterpret_cast<const char*>(data), size);
    const auto entry = LaunchAtLogin::entry(path);
    check(entry.has_value() == writable(path));
    if (!entry) return 0;

    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = entry->find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(entry->substr(start, end - start));
    check(start == entry->size());
    check(lines.size() == 7);
    const char* keys[] = {"[Desktop Entry]", "Type=", "Name=", "Exec=", "Terminal=", "NoDisplay=",
                          "X-GNOME-Autostart-enabled="};
    for (size_t i = 0; i < lines.size(); ++i) check(lines[i].starts_with(keys[i]));
    check(LaunchAtLogin::entryEnabled(*entry));
    check(LaunchAtLogin::execArguments(*entry) == std::vector<std::string>{path});
    return 0;
}
