#pragma once
// The edge light: a click-through window over the whole screen that draws a
// soft white frame along its edges, while the built-in display is raised to
// full brightness and afterwards put back.
//
// The brightness to put back is also kept in the user defaults until it has
// been put back, so a quit or a crash with the light on is mended at the
// next start (the constructor restores it).
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "platform/Screens.h"
#include "rt/MainLoop.h"
#include "ui/core/View.h"

namespace platform {
class DefaultsStore;
}
namespace devices {
class BrightnessMonitor;
}

namespace creator {

class EdgeLight {
public:
    // A shown light's window: it fades in when made, and out on `fadeOut`,
    // running `done` once it is gone.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void fadeOut(std::function<void()> done) = 0;
        // The window server's number for it (0: none).
        virtual int64_t windowNumber() const { return 0; }
    };
    // Makes the window over the screen's frame; none when it cannot.
    using WindowFactory =
        std::function<std::unique_ptr<Window>(rt::MainLoop&, const platform::Screen&)>;

    static constexpr const char* restoreKey = "edgeLightRestoreBrightness";

    EdgeLight(rt::MainLoop& loop, devices::BrightnessMonitor& brightness,
              platform::DefaultsStore& defaults,
              std::function<std::optional<platform::Screen>()> screen,
              WindowFactory makeWindow = hostWindow());
    ~EdgeLight();
    EdgeLight(const EdgeLight&) = delete;
    EdgeLight& operator=(const EdgeLight&) = delete;

    // False when nothing could be shown (no screen, no window).
    bool show();
    void hide();
    bool shown() const { return window_ != nullptr; }
    // The shown light's window number, which screen recordings leave out
    // (0 while hidden).
    int64_t windowNumber() const;
    std::optional<double> previousBrightness() const { return previous_; }

    // The real window: frameless, above everything, input passing through.
    static WindowFactory hostWindow();
    // The light's drawing for a screen-sized area.
    static ui::View view();

private:
    void restore();

    rt::MainLoop& loop_;
    devices::BrightnessMonitor& brightness_;
    platform::DefaultsStore& defaults_;
    std::function<std::optional<platform::Screen>()> screen_;
    WindowFactory makeWindow_;
    std::unique_ptr<Window> window_;
    // Windows fading out after `hide`.
    std::vector<std::unique_ptr<Window>> leaving_;
    std::optional<double> previous_;
};

}  // namespace creator
