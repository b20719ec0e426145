#pragma once
// The keyboard of a simulated Mac: a list of enabled input sources of which
// one is current, and a built-in backlit keyboard.
//
// - Selecting another source (or replacing the current one) posts the
//   input-source-changed distributed notification, as the system does.
// - The backlight client is present with all four methods and one backlit
//   keyboard (id 1) unless a test removes the framework, methods, or the
//   keyboards. Every level change, outside or the client's own set, calls
//   the registered blocks with (null, level). `holdBacklightOff` makes the
//   keyboard keep its light at 0 whatever is set (the system's automatic
//   dimming in the dark).
// - A backlight key moves the level by 1/16, clamped to 0...1.
// - Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/Keyboard.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimDistributedNotifications;

class SimKeyboard : public Keyboard {
public:
    enum class Method { copyIDs, brightness, setBrightness, registerNotification };
    enum class Key { backlightUp, backlightDown };

    // Starts with the Turkish Q layout current, U.S. and British enabled.
    explicit SimKeyboard(SimDistributedNotifications& notifications);

    std::optional<InputSourceProperties> currentInputSource() override;
    std::optional<KeyboardBacklightClient> makeBacklightClient() override;

    // --- Input sources
    const std::vector<InputSourceProperties>& sources() const { return sources_; }
    // False when no enabled source has that id.
    bool select(const std::string& id);
    // Replaces what the system reports as current (none: no source).
    void setCurrent(std::optional<InputSourceProperties> source);

    // --- Backlight
    void removeFramework() { framework_ = false; }
    void removeMethod(Method method) { removed_.push_back(method); }
    void setKeyboardIDs(nlohmann::json ids) { ids_ = std::move(ids); }
    void setLevel(float level);
    void press(Key key);
    void holdBacklightOff(bool hold);
    // A change notification with any value, as the framework may send it.
    void notify(const nlohmann::json& value);
    float level() const { return level_; }
    const std::vector<float>& writes() const { return writes_; }

    // "backlight", "backlightKey", "inputSource".
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

private:
    bool present(Method method) const;
    void changed();

    SimDistributedNotifications& notifications_;
    std::vector<InputSourceProperties> sources_;
    std::optional<InputSourceProperties> current_;
    bool framework_ = true;
    std::vector<Method> removed_;
    nlohmann::json ids_ = nlohmann::json::array({1});
    float level_ = 0.5f;
    bool heldOff_ = false;
    std::vector<float> writes_;
    std::vector<KeyboardBacklightClient::ChangeBlock> blocks_;
};

}  // namespace platform
