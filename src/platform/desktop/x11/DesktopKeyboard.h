#pragma once
// The keyboard on Linux: the input source is the X server's keyboard layout
// in use (XKB), and the backlight is the keyboard's led under
// /sys/class/leds ("*::kbd_backlight"), read from its files and set without
// root through UPower's KbdBacklight when UPower offers it, else through
// logind's Session.SetBrightness.
//
// Guarantees:
// - `currentInputSource` answers what the X server said last (none without
//   one); a switch fires `inputSourceChanges` on the main loop, which the
//   composition root hands on as the input-source-changed notification.
// - The backlight client exists only while a keyboard backlight does. Its
//   one keyboard is id 1; levels are 0...1 (the led's steps); setting sends
//   the level without waiting; changes by the keys or other programs reach
//   the registered block on the main loop.
// - Main thread only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Keyboard.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/power/SysBacklights.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class XkbInputSources;

class DesktopKeyboard : public Keyboard {
public:
    // `sources` may be null (no X server): no input source then.
    DesktopKeyboard(rt::MainLoop& loop, XkbInputSources* sources, dbus::Bus& system,
                    std::filesystem::path sysRoot = "/sys");
    ~DesktopKeyboard() override;
    DesktopKeyboard(const DesktopKeyboard&) = delete;
    DesktopKeyboard& operator=(const DesktopKeyboard&) = delete;

    std::optional<InputSourceProperties> currentInputSource() override;
    std::optional<KeyboardBacklightClient> makeBacklightClient() override;
    rt::Publisher<rt::Unit> inputSourceChanges() const;

    // UPower's GetMaxBrightness answer (its first value): usable as a
    // maximum only when 1...65535.
    static std::optional<int64_t> upowerMaximum(const dbus::Value& answer);

    struct State;

private:
    XkbInputSources* sources_;
    rt::Subject<rt::Unit> none_;
    std::shared_ptr<State> state_;
};

}  // namespace platform
