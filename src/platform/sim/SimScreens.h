#pragma once
// The displays of a simulated Mac. Tests set the list; the running
// application starts with the main display of the simulated hardware model
// (SimHardwareModel) at the size of the real display Qt shows it on
// (PrimaryDisplayFollower keeps it so).
//
// - Every change of the list (screens added, removed, replaced, moved,
//   resized) fires `didChangeScreenParameters` once, synchronously, after
//   `screens()` answers with the new list; a change to an equal list fires
//   nothing.
// - `mainScreen()` is the screen set with `setKeyScreen`, else the first.
// - `statusBarThickness()` is the menu bar's height on the first screen: as
//   tall as the safe-area inset on a screen with a notch, else 24.
// - Display ids: 1 for the main display, 2 and up for the others; a display's
//   UUID is a stable string made from its id.
// - Main thread only.
#include <memory>
#include <optional>
#include <vector>

#include "platform/Screens.h"
#include "platform/sim/SimControlEvents.h"
#include "platform/sim/SimHardwareModel.h"

namespace platform {

class SimSystemInfo;

class SimScreens : public Screens {
public:
    static constexpr double defaultStatusBarThickness = 24;

    // No screens until the test sets some.
    SimScreens() = default;
    explicit SimScreens(std::vector<Screen> screens);
    // A Mac of that model with its main display at the model's default size.
    explicit SimScreens(const SimHardwareModel& model);

    // --- Screen factories
    // The main display of a Mac of `model` at `frame` (points) and `scale`:
    // display 1, with the model's notch at its top centre.
    static Screen mainDisplay(const SimHardwareModel& model, rt::Rect frame, double scale);
    // A display without a notch, not built in.
    static Screen externalDisplay(uint32_t displayID, rt::Rect frame, double scale = 1);
    static std::string displayUUID(uint32_t displayID);

    // --- Changing the arrangement
    void setScreens(std::vector<Screen> screens);
    void addScreen(Screen screen);
    // False when no screen has that id.
    bool removeScreen(uint32_t displayID);
    bool replaceScreen(uint32_t displayID, Screen screen);
    // The screen holding the key window; none makes it the first screen.
    void setKeyScreen(std::optional<uint32_t> displayID);
    // The model of the main display; it rebuilds that display at its current
    // frame and scale (or the model's default size when there is none).
    const SimHardwareModel& model() const { return *model_; }
    void setModel(const SimHardwareModel& model);
    // Resizes the main display (display 1), keeping its model; adds it first
    // when it is missing.
    void setMainGeometry(rt::Rect frame, double scale);
    // The next unused id for an added display (2 and up).
    uint32_t nextDisplayID() const;

    std::vector<Screen> screens() const override { return screens_; }
    std::optional<Screen> mainScreen() const override;
    double statusBarThickness() const override;
    rt::Publisher<rt::Unit> didChangeScreenParameters() const override {
        return changes_.publisher();
    }

    // "screens": add, remove and resize displays, change the main display's
    // model. With `system`, a model change also changes its "hw.model".
    std::vector<SimControlEvent> controlEvents(SimSystemInfo* system = nullptr);
    void addControlEvents(SimControl& control, SimSystemInfo* system = nullptr) {
        platform::addControlEvents(control, controlEvents(system));
    }

private:
    void change(std::vector<Screen> screens);
    std::optional<size_t> indexOf(uint32_t displayID) const;

    std::vector<Screen> screens_;
    std::optional<uint32_t> keyScreen_;
    const SimHardwareModel* model_ = &SimHardwareModel::defaultModel();
    rt::Subject<rt::Unit> changes_;
};

}  // namespace platform
