/*
 * Finds display and keyboard backlights under a sysfs root, reads their brightness as a fraction
 * of the maximum, and reports changes to one of them. Discovery goes through one attribute reader
 * and one strict number parser, and it yields only devices with a nonzero maximum. BacklightWatch
 * keeps such a device, listens to its folder through inotify on the main loop, and answers a burst
 * of events with a single reread. The callback runs only when that reread gives a new level.
 */
#include "platform/desktop/power/SysBacklights.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <vector>

#include "rt/Files.h"

namespace platform {

namespace fs = std::filesystem;

namespace sysfs {

// Takes digits followed by nothing but blanks or newlines: "120\n" is 120, while "", "-3" and
// "12a" give none.
std::optional<uint32_t> parseUnsigned(std::string_view text) {
    size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // UINT32_MAX has ten digits, so longer text is refused, leading zeros included. Ten digits can
    // still exceed it, which is why the value is parsed in 64 bits and compared below.
    if (end == 0 || end > 10) return std::nullopt;
    for (size_t i = end; i < text.size(); ++i)
        if (text[i] != '\n' && text[i] != ' ' && text[i] != '\t') return std::nullopt;
    uint64_t value = 0;
    auto [ptr, error] = std::from_chars(text.data(), text.data() + end, value);
    if (error != std::errc() || ptr != text.data() + end || value > UINT32_MAX) return std::nullopt;
    return uint32_t(value);
}

std::optional<std::string> readAttribute(const fs::path& file) {
    auto text = rt::readPlacedFile(file, kMaxAttribute);
    if (!text) return std::nullopt;
    if (auto newline = text->find('\n'); newline != std::string::npos) text->resize(newline);
    return text;
}

namespace {

// Lower is preferred; 3 stands for an unknown or unreadable type, which `preferredBacklight`
// rejects.
int typeRank(const std::string& type) {
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

// The devices of one class folder, each with a usable maximum, by name.
std::vector<SysBacklight> devicesOf(const fs::path& sysRoot, const std::string& subsystem) {
    std::vector<SysBacklight> found;
    std::error_code ec;
    const fs::path classFolder = sysRoot / "class" / subsystem;
    fs::directory_iterator it(classFolder, ec);
    if (ec) return found;
    // A class folder holds a handful of devices; a fixture or a broken tree
    // with thousands is not read through.
    constexpr size_t kMaxDevices = 256;
    for (size_t seen = 0; it != fs::directory_iterator() && seen < kMaxDevices; it.increment(ec), ++seen) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        SysBacklight device;
        device.subsystem = subsystem;
        device.name = name;
        device.folder = it->path();
        const auto max = readAttribute(device.folder / "max_brightness");
        const auto parsed = max ? parseUnsigned(*max) : std::nullopt;
        // A zero maximum would leave nothing to divide the brightness by.
        if (!parsed || *parsed == 0) continue;
        device.maxBrightness = *parsed;
        if (subsystem == "backlight") device.type = readAttribute(device.folder / "type").value_or("");
        found.push_back(std::move(device));
    }
    // Directory order is unspecified; sorting by name makes the choice among equals repeatable.
    std::sort(found.begin(), found.end(),
              [](const SysBacklight& a, const SysBacklight& b) { return a.name < b.name; });
    return found;
}

}  // namespace

std::optional<SysBacklight> preferredBacklight(const fs::path& sysRoot) {
    auto devices = devicesOf(sysRoot, "backlight");
    // The sort must be stable so that devices of equal rank stay in name order. A "firmware"
    // device wins over a "raw" one whatever their names.
    std::stable_sort(devices.begin(), devices.end(), [](const SysBacklight& a, const SysBacklight& b) {
        return typeRank(a.type) < typeRank(b.type);
    });
    // A backlight of no known type is not one the kernel's tools would pick.
    if (devices.empty() || typeRank(devices.front().type) > 2) return std::nullopt;
    return devices.front();
}

std::optional<SysBacklight> keyboardBacklight(const fs::path& sysRoot) {
    for (auto& device : devicesOf(sysRoot, "leds"))
        if (device.name.ends_with("::kbd_backlight")) return std::move(device);
    return std::nullopt;
}

}  // namespace sysfs

std::optional<uint32_t> SysBacklight::brightness() const {
    const auto text = sysfs::readAttribute(folder / "brightness");
    const auto value = text ? sysfs::parseUnsigned(*text) : std::nullopt;
    // A value above the maximum counts as unreadable, which keeps `level` within 0 to 1.
    if (!value || *value > maxBrightness) return std::nullopt;
    return value;
}

std::optional<double> SysBacklight::level() const {
    const auto value = brightness();
    if (!value || maxBrightness == 0) return std::nullopt;
    return double(*value) / double(maxBrightness);
}

uint32_t SysBacklight::valueFor(double level) const {
    // Written as a negation so that NaN also ends up at 0, along with negative levels.
    if (!(level > 0)) return 0;
    if (level >= 1) return maxBrightness;
    // Rounds to the nearest step: 0.5 of 255 is 128. A very small level can still round to 0, as
    // 0.001 of 255 does.
    return uint32_t(std::lround(level * double(maxBrightness)));
}

BacklightWatch::BacklightWatch(rt::MainLoop& loop, SysBacklight device,
                               std::function<void(double)> onChange)
    : loop_(loop), device_(std::move(device)), onChange_(std::move(onChange)) {
    // The starting level is only remembered, not reported; the callback is for later changes.
    last_ = device_.level();
    // Non-blocking is essential: `drain` reads until the queue is empty and would otherwise hang
    // the main loop there.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // The folder, not the files: a program that replaces a file (a fixture,
    // an editor) would end a watch on the file itself, and the kernel tells
    // the folder of its own changes too.
    if (::inotify_add_watch(fd_, device_.folder.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0) {
        ::close(fd_);
        // Marks the watch as inactive, so the destructor does not close the descriptor a second
        // time.
        fd_ = -1;
        return;
    }
    watch_ = loop_.watch(fd_, [this] { drain(); });
}

BacklightWatch::~BacklightWatch() {
    // The loop must let go of the descriptor before it is closed, as its number may be reused at
    // once.
    watch_.cancel();
    if (fd_ >= 0) ::close(fd_);
}

void BacklightWatch::drain() {
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool touched = false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Events vary in length: a fixed header, then `len` bytes of name padded with NULs,
            // which is why the name is measured with `strnlen`.
            const ssize_t size = ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            if (at + size > n) break;
            const std::string_view name =
                event->len ? std::string_view(event->name, ::strnlen(event->name, event->len))
                           : std::string_view();
            if (name == "brightness" || name == "actual_brightness" ||
                name == "brightness_hw_changed")
                touched = true;
            // An overflow means events were lost and carries no file name, so a change has to be
            // assumed.
            if (event->mask & IN_Q_OVERFLOW) touched = true;
            at += size;
        }
    }
    if (touched) reread();
}

void BacklightWatch::reread() {
    // An unreadable brightness keeps the last known level and stays silent, as does an event that
    // left the value unchanged.
    const auto level = device_.level();
    if (!level || level == last_) return;
    last_ = level;
    if (onChange_) onChange_(*level);
}

}  // namespace platform
