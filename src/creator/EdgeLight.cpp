/*
 * Shows a white frame over a screen with the display at full brightness, and puts the old
 * brightness back afterwards. `show` makes the window and keeps the old level in `previous_` and
 * in the defaults; `restore`, run by `hide` and the destructor, sets it and clears both. A hidden
 * window moves to `leaving_`, which owns it until its fade is over.
 */
#include "creator/EdgeLight.h"

#include <memory>

#include "devices/BrightnessMonitor.h"
#include "platform/Defaults.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/HostWindow.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace creator {

namespace {

class HostedLight : public EdgeLight::Window {
public:
    HostedLight(rt::MainLoop& loop, const platform::Screen& screen)
        : window_(loop, [] { return EdgeLight::view(); },
                  ui::HostOptions{.acceptsKeyboard = false, .ignoresMouse = true}) {
        window_.setFrame(screen.frame);
        // Transparent before it is shown, so the fade starts from nothing.
        window_.setAlpha(0);
        window_.show();
        window_.animateAlpha(1, ui::Animation::easeInOut(0.35));
    }
    void fadeOut(std::function<void()> done) override {
        // A window closed mid-fade (the application quitting) still ends its
        // fade: the end then finds the light gone.
        std::weak_ptr<bool> alive = alive_;
        window_.animateAlpha(0, ui::Animation::easeInOut(0.25), [this, alive, done = std::move(done)] {
            if (alive.expired()) return;
            window_.hide();
            done();
        });
    }
    int64_t windowNumber() const override { return static_cast<int64_t>(window_.winId()); }

private:
    ui::HostWindow window_;
    // Declared after `window_` and so destroyed before it: a fade ended by the window's
    // destruction finds the token expired and does not touch `this`.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

EdgeLight::EdgeLight(rt::MainLoop& loop, devices::BrightnessMonitor& brightness,
                     platform::DefaultsStore& defaults,
                     std::function<std::optional<platform::Screen>()> screen,
                     WindowFactory makeWindow)
    : loop_(loop),
      brightness_(brightness),
      defaults_(defaults),
      screen_(std::move(screen)),
      makeWindow_(std::move(makeWindow)) {
    // A light left on by a run that ended without hiding it.
    if (auto left = defaults_.doubleValue(restoreKey)) {
        // A stored level outside 0 to 1 is dropped without being applied.
        if (*left >= 0 && *left <= 1) brightness_.set(*left);
        defaults_.remove(restoreKey);
    }
}

EdgeLight::~EdgeLight() { restore(); }

// A second call returns early; reading the brightness again would save the raised level as the old
// one.
bool EdgeLight::show() {
    if (window_) return true;
    const auto screen = screen_();
    if (!screen) return false;
    window_ = makeWindow_(loop_, *screen);
    if (!window_) return false;
    if (auto level = *brightness_.brightness) {
        previous_ = *level;
        // Stored before the display is raised: from 0.4, the defaults hold 0.4 by the time 1.0 is
        // set.
        defaults_.set(restoreKey, platform::DefaultsValue(*level));
        brightness_.set(1.0);
    }
    return true;
}

int64_t EdgeLight::windowNumber() const { return window_ ? window_->windowNumber() : 0; }

// Does nothing the second time, so the destructor is harmless after `hide`.
void EdgeLight::restore() {
    if (!previous_) return;
    brightness_.set(*previous_);
    previous_.reset();
    defaults_.remove(restoreKey);
}

// The brightness returns at once, without waiting for the fade. `window_` is empty from here on,
// so `show` can make a new light while the old one fades.
void EdgeLight::hide() {
    restore();
    if (!window_) return;
    auto* leaving = window_.get();
    leaving_.push_back(std::move(window_));
    leaving->fadeOut([this, leaving] {
        // Released on the next turn: the window is still inside its callback.
        loop_.post([this, leaving] {
            std::erase_if(leaving_, [&](const auto& w) { return w.get() == leaving; });
        });
    });
}

EdgeLight::WindowFactory EdgeLight::hostWindow() {
    return [](rt::MainLoop& loop, const platform::Screen& screen) -> std::unique_ptr<Window> {
        // An empty frame gives no window, and `show` then fails before touching the brightness.
        if (screen.frame.width <= 0 || screen.frame.height <= 0) return nullptr;
        return std::make_unique<HostedLight>(loop, screen);
    };
}

ui::View EdgeLight::view() {
    return ui::ZStack({
        ui::RoundedRectangle(18).strokeBorder(ui::Color::white, 34).blur(16),
        ui::RoundedRectangle(14).strokeBorder(ui::Color::white.opacity(0.95), 14).blur(4),
    });
}

}  // namespace creator
