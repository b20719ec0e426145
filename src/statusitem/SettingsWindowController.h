#pragma once
// The one settings window: made on the first `show()`, then kept; closing it
// only hides it, and the next `show()` raises the same window where it was.
#include <QRect>
#include <functional>
#include <memory>

#include "rt/MainLoop.h"
#include "statusitem/SettingsView.h"

namespace ui {
class HostWindow;
}

namespace statusitem {

class SettingsWindowController {
public:
    static constexpr double width = 500;
    static constexpr double height = 720;
    static constexpr int minimumWidth = 460, minimumHeight = 480;
    // What the window manager's frame (a title bar, borders) may add round
    // the window, in points.
    static constexpr int frameAllowance = 48;

    // Where the window opens on a screen whose available area is `area`
    // (points): its wanted size where it fits, else as much as fits (the
    // form scrolls), centred, with the frame's top (its title bar) on the
    // screen. The rect is the window's own, inside its frame.
    static QRect placement(const QRect& area);

    // `form` is the settings form the window hosts; its monitors must
    // outlive the controller.
    SettingsWindowController(rt::MainLoop& loop, SettingsView form);
    ~SettingsWindowController();

    // Refreshes the launch-at-login state, makes the window on first use,
    // and brings it to the front with the keyboard.
    void show();

    ui::HostWindow* window() { return window_.get(); }
    SettingsView& form() { return form_; }

private:
    rt::MainLoop& loop_;
    SettingsView form_;
    std::unique_ptr<ui::HostWindow> window_;
};

}  // namespace statusitem
