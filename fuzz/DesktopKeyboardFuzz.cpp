// Arbitrary bytes as what the keyboard backend reads: the keyboard led's
// "max_brightness" and "brightness" files (the input split at its first
// NUL), and UPower's GetMaxBrightness answer (the input as a D-Bus value of
// the type its first byte picks).
//
// Holds for every input: nothing crashes; a led is offered only with a
// maximum of at least 1, its level lies within 0...1, the raw value for any
// level within 0...maximum; UPower's maximum, when taken, within 1...65535.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/x11/DesktopKeyboard.h"
#include "platform/desktop/power/SysBacklights.h"

using fuzz::check;

namespace {

const std::filesystem::path& led() {
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("velka-fuzz-kbd-" + std::to_string(::getpid()));
    static const bool made = std::filesystem::create_directories(root / "class/leds/tpacpi::kbd_backlight") || true;
    (void)made;
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto split = bytes.find('\0');
    const auto folder = led() / "class/leds/tpacpi::kbd_backlight";
    std::ofstream(folder / "max_brightness", std::ios::trunc) << bytes.substr(0, split);
    std::ofstream(folder / "brightness", std::ios::trunc)
        << (split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1));
    if (auto device = platform::sysfs::keyboardBacklight(led())) {
        check(device->maxBrightness >= 1);
        if (auto level = device->level()) check(std::isfinite(*level) && *level >= 0 && *level <= 1);
        for (double asked : {-1.0, 0.0, 0.37, 1.0, 2.0}) check(device->valueFor(asked) <= device->maxBrightness);
    }
    static constexpr const char* kTypes[] = {"i", "u", "x", "t", "d", "s", "v"};
    const auto answer = platform::dbus::Value::fromData(kTypes[size ? data[0] % 7 : 0], bytes.substr(size ? 1 : 0));
    if (auto max = platform::DesktopKeyboard::upowerMaximum(answer)) check(*max >= 1 && *max <= 65535);
    return 0;
}
