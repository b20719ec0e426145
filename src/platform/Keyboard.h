#pragma once
// The keyboard of the Mac: the current keyboard input source and the
// optional backlight client of a private system framework.
//
// Guarantees:
// - `currentInputSource` gives the raw properties of the source; each may be
//   absent. The input-source-changed notification is a distributed
//   notification named `kInputSourceChangedNotification`.
// - `makeBacklightClient` gives none when the framework or its client class
//   is missing. Each method of the client may be missing on its own (an
//   empty std::function): a method the client does not answer to.
// - The client's change block may run on any thread.
// - Main thread only otherwise.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

inline constexpr const char* kInputSourceChangedNotification =
    "com.apple.Carbon.TISNotifySelectedKeyboardInputSourceChanged";

struct InputSourceProperties {
    std::optional<std::string> id;
    std::optional<std::string> localizedName;
    // The language list as the system gives it (a list of strings when
    // well-formed); none when the property is absent.
    std::optional<nlohmann::json> languages;
    // A file path (the icon image URL); none when absent.
    std::optional<std::string> iconPath;
};

struct KeyboardBacklightClient {
    using ChangeBlock =
        std::function<void(const nlohmann::json& first, const nlohmann::json& second)>;

    // The identifiers of backlit keyboards, as the client gives them: a list
    // of numbers when well-formed, null when it gives nothing.
    std::function<nlohmann::json()> copyKeyboardBacklightIDs;
    std::function<float(uint64_t keyboard)> brightnessForKeyboard;
    std::function<void(float level, uint64_t keyboard)> setBrightness;
    std::function<void(const std::vector<std::string>& keys, uint64_t keyboard, ChangeBlock)>
        registerNotification;
};

class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual std::optional<InputSourceProperties> currentInputSource() = 0;
    virtual std::optional<KeyboardBacklightClient> makeBacklightClient() = 0;
};

}  // namespace platform
