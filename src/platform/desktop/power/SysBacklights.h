#pragma once
// The machine's backlights as the kernel lists them under /sys: the built-in
// display's (class "backlight") and the keyboard's (class "leds", a name
// ending in "::kbd_backlight"), and a watch that follows one of them.
//
// Guarantees:
// - Every attribute is read as a placed file (non-blocking, regular files
//   only, capped), and every number is range-checked: a level never exceeds
//   its device's maximum, and a device whose maximum is 0 or unreadable is
//   not offered.
// - Of several display backlights the one the kernel's own tools prefer is
//   taken: type "firmware" before "platform" before "raw" (then by name, so
//   the choice is stable).
// - `BacklightWatch` reports on the main loop, only when the level read
//   after a change differs from the last one it reported; it wakes only
//   when the kernel or another program touches the device's folder (inotify:
//   writes through the file system and the kernel's own change
//   notifications), never on a timer.
// - Main thread only, except the free functions, which may run anywhere.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rt/MainLoop.h"

namespace platform {

struct SysBacklight {
    // "backlight" or "leds": the class, as logind names the subsystem.
    std::string subsystem;
    // The device's name in its class folder (what logind's SetBrightness takes).
    std::string name;
    std::filesystem::path folder;
    // "firmware", "platform" or "raw" for display backlights; empty for leds.
    std::string type;
    uint32_t maxBrightness = 0;

    // The raw level; none when unreadable or above the maximum.
    std::optional<uint32_t> brightness() const;
    // 0...1; none when unreadable.
    std::optional<double> level() const;
    // The raw value nearest to `level` (clamped to 0...1).
    uint32_t valueFor(double level) const;
    bool operator==(const SysBacklight&) const = default;
};

namespace sysfs {

// The largest attribute text read (a sysfs attribute is at most a page).
inline constexpr size_t kMaxAttribute = 4096;

// A decimal number as sysfs writes it: digits, optionally followed by white
// space; anything else (signs, a second number, more than 32 bits) is none.
std::optional<uint32_t> parseUnsigned(std::string_view text);
// One attribute's first line, without its line end; none when unreadable.
std::optional<std::string> readAttribute(const std::filesystem::path& file);

// The display backlight the kernel prefers under `sysRoot` ("/sys" on a
// real machine; a fixture folder in tests).
std::optional<SysBacklight> preferredBacklight(const std::filesystem::path& sysRoot);
// The first keyboard backlight (by name) under `sysRoot`.
std::optional<SysBacklight> keyboardBacklight(const std::filesystem::path& sysRoot);

}  // namespace sysfs

class BacklightWatch {
public:
    // Starts watching at once; `active()` tells whether the kernel agreed.
    BacklightWatch(rt::MainLoop& loop, SysBacklight device, std::function<void(double)> onChange);
    ~BacklightWatch();
    BacklightWatch(const BacklightWatch&) = delete;
    BacklightWatch& operator=(const BacklightWatch&) = delete;

    bool active() const { return fd_ >= 0; }
    // The level last read (at start, or after the last change).
    std::optional<double> lastLevel() const { return last_; }
    // Reads the device again now (for callers that just set it); reports a
    // difference as a change would.
    void reread();

private:
    void drain();

    rt::MainLoop& loop_;
    SysBacklight device_;
    std::function<void(double)> onChange_;
    int fd_ = -1;
    rt::FdWatch watch_;
    std::optional<double> last_;
};

}  // namespace platform
