#pragma once
// The one settings window: made on the first `show()`, then kept; closing it
// only hides it, and the next `show()` raises the same window where it was.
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
