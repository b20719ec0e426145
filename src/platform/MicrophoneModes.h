#pragma once
// The system's microphone modes: the capture device's preferred mode, the
// control-centre module state that holds the mode of each application (a
// private class looked up by name at run time: it may be absent, and each of
// its members may be missing), and the system's own microphone-mode picker.
//
// The module state is reached the way the runtime reaches such objects: by
// asking whether a class or object answers a selector, then sending it, and
// by key-value coding. Values are what the object holds: numbers (Booleans
// are numbers too), lists, or null when the object holds nothing.
//
// Main thread only.
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform {

class MicrophoneModuleState {
public:
    virtual ~MicrophoneModuleState() = default;
    virtual bool respondsTo(std::string_view selector) const = 0;
    // Key-value coding; null when the object has no value for the key.
    virtual nlohmann::json value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, const nlohmann::json& value) = 0;
};

class MicrophoneModes {
public:
    // The kinds of system user interface the capture device can show.
    static constexpr int microphoneModesInterface = 2;

    virtual ~MicrophoneModes() = default;

    // The capture device's preferred microphone mode (its raw value).
    virtual int preferredMicrophoneMode() = 0;
    // Whether the module state class exists on this system.
    virtual bool hasModuleStateClass() const = 0;
    // Whether the class answers a class-method selector.
    virtual bool moduleStateClassResponds(std::string_view selector) const = 0;
    // Sends "moduleStateForBundleID:"; null when the answer is nothing or not
    // an object.
    virtual std::shared_ptr<MicrophoneModuleState> moduleState(std::string_view bundleID) = 0;
    virtual void showSystemUserInterface(int kind) = 0;
};

}  // namespace platform
