#pragma once
// The displays of a simulated Mac and the brightness of its built-in one.
// The active displays are the screens of the SimScreens it was given, so
// closing the lid (removing the built-in screen) takes the display away.
//
// - The brightness library is present with all four functions unless a test
//   removes the library or single functions; the built-in display can
//   change its brightness unless a test says otherwise.
// - Every level change, outside or the application's own `set`, calls the
//   registered change callbacks with {"value": level}, as the system does.
// - A brightness key moves the level by 1/16, clamped to 0...1.
// - Main thread only.
#include <optional>
#include <vector>

#include "platform/Displays.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimScreens;

class SimDisplays : public Displays {
public:
    enum class Function { get, set, canChange, registerForChanges };
    enum class Key { brightnessUp, brightnessDown };

    explicit SimDisplays(SimScreens& screens);

    std::optional<std::vector<DisplayID>> activeDisplays() override;
    bool isBuiltin(DisplayID display) override;
    const BrightnessFunctions& brightnessFunctions() override;

    // --- Test controls
    // Before the application first asks for the functions.
    void removeLibrary();
    void removeFunction(Function function);
    void setCanChange(bool can) { canChange_ = can; }
    void failDisplayList(bool fail) { failList_ = fail; }
    void failReads(bool fail) { failReads_ = fail; }
    // The level changed from outside (a key, the system's settings).
    void setLevel(float level);
    void press(Key key);
    // A change notification with any user info, as the system may send it.
    void notify(const std::optional<nlohmann::json>& userInfo);
    float level() const { return level_; }
    // The levels the application set, in order.
    const std::vector<float>& writes() const { return writes_; }

    // "brightness", "brightnessKey".
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

private:
    void bind();

    SimScreens& screens_;
    bool library_ = true;
    bool bound_ = false;
    std::vector<Function> removed_;
    BrightnessFunctions functions_;
    bool canChange_ = true;
    bool failList_ = false;
    bool failReads_ = false;
    float level_ = 0.5f;
    std::vector<float> writes_;
    std::vector<BrightnessFunctions::ChangeCallback> callbacks_;
};

}  // namespace platform
