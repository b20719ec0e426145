#pragma once
// The microphone modes of a simulated Mac: a module state class that may be
// absent or lack its look-up selector, and one state object per
// application, holding its keys and answering only the selectors it is
// given (so any member may be missing). A state applies a written mode when
// the mode is among its supported ones, unless it is told to ignore writes.
//
// The default state object answers every selector the application uses and
// holds "microphoneMode", "supportedMicrophoneModes" and "isActive".
// Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/MicrophoneModes.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimMicrophoneModes : public MicrophoneModes {
public:
    struct App {
        nlohmann::json keys = nlohmann::json::object();
        std::set<std::string> selectors{"microphoneMode", "supportedMicrophoneModes", "isActive",
                                        "setMicrophoneMode:"};
        bool ignoresWrites = false;
        // The look-up answers something that is not an object.
        bool answersNonObject = false;
    };

    // An application with the mode, the offered modes and the active flag.
    static App app(int mode, std::vector<int> supported, bool isActive = true);

    void setClassPresent(bool present) { classPresent_ = present; }
    void setLookupAnswered(bool answered) { lookupAnswered_ = answered; }
    void setApp(const std::string& bundleID, App app);
    void removeApp(const std::string& bundleID);
    // The keys the application's state holds now; null when there is none.
    nlohmann::json keys(const std::string& bundleID) const;

    int preferredModeReads() const { return preferredReads_; }
    const std::vector<int>& systemInterfacesShown() const { return shown_; }
    // Key writes, in order: bundle id, key, value.
    struct Write {
        std::string bundleID;
        std::string key;
        nlohmann::json value;
    };
    const std::vector<Write>& writes() const { return writes_; }

    // "microphoneMode": sets an application's mode state.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

    int preferredMicrophoneMode() override;
    bool hasModuleStateClass() const override { return classPresent_; }
    bool moduleStateClassResponds(std::string_view selector) const override;
    std::shared_ptr<MicrophoneModuleState> moduleState(std::string_view bundleID) override;
    void showSystemUserInterface(int kind) override { shown_.push_back(kind); }

private:
    class State;

    bool classPresent_ = true;
    bool lookupAnswered_ = true;
    std::map<std::string, std::shared_ptr<App>, std::less<>> apps_;
    int preferredReads_ = 0;
    std::vector<int> shown_;
    std::vector<Write> writes_;
};

}  // namespace platform
