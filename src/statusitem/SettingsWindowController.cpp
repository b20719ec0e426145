/*
 * Hosts the settings form in a single window that is built on demand and then reused. The
 * constructor stores the form and hooks up its redraw. The rest happens in show(), which refreshes
 * the login state and, on the first call, creates the window, subscribes it to the state the form
 * displays and places it. Each call ends by showing, raising and activating the window.
 */
#include "statusitem/SettingsWindowController.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "app/L10n.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusMonitor.h"
#include "focus/FocusShortcutInstaller.h"
#include "notifications/NotificationMonitor.h"
#include "statusitem/Updater.h"
#include "tools/ClipboardStore.h"
#include "ui/hosting/HostWindow.h"

namespace statusitem {

SettingsWindowController::SettingsWindowController(rt::MainLoop& loop, SettingsView form)
    : loop_(loop), form_(std::move(form)) {
    // The form can ask for a redraw before the first show(), when window_ is still null; the
    // request is then dropped, as there is nothing to draw yet.
    form_.redraw = [this] {
        if (window_) window_->setNeedsRender();
    };
}

SettingsWindowController::~SettingsWindowController() = default;

QRect SettingsWindowController::placement(const QRect& area) {
    // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
    // bounds are reversed, as an empty area would make them. On a 960 × 516 area at the origin the
    // height becomes 516 - 48 = 468, x is 230 and y is 24.
    const int w = std::clamp(int(width), 1, std::max(1, area.width()));
    const int h = std::clamp(int(height), 1, std::max(1, area.height() - frameAllowance));
    // The title bar stands above the window's own top.
    const int top = frameAllowance / 2;
    const int x = area.x() + std::max(0, (area.width() - w) / 2);
    const int y = area.y() + std::max(top, (area.height() - h) / 2);
    return {x, y, w, h};
}

void SettingsWindowController::show() {
    form_.login.refresh();
    if (!window_) {
        ui::HostOptions options;
        options.titled = true;
        options.acceptsKeyboard = true;
        options.alwaysOnTop = false;
        window_ = std::make_unique<ui::HostWindow>(
            loop_,
            [this] {
                return form_.body().background(ui::Color::ofWhite(0.94));
            },
            options);
        window_->setTitle(QString::fromStdString(app::L("Velka Notch Ayarları")));
        window_->observe(form_.store.style.publisher());
        window_->observe(form_.battery.publisher());
        window_->observe(form_.login.isEnabled.publisher());
        window_->observe(form_.login.error.publisher());
        if (form_.clipboard) {
            window_->observe(form_.clipboard->items().publisher());
            window_->observe(form_.clipboard->access().publisher());
            window_->observe(form_.clipboard->neverAsked().publisher());
        }
        if (form_.installer) window_->observe(form_.installer->state.publisher());
        if (form_.focus) {
            window_->observe(form_.focus->modes.publisher());
            window_->observe(form_.focus->access.publisher());
        }
        if (form_.updater) {
            window_->observe(form_.updater->canCheck().publisher());
            window_->observe(form_.updater->automaticallyChecks().publisher());
        }
        if (form_.calendar) window_->observe(form_.calendar->access.publisher());
        if (form_.notifications) window_->observe(form_.notifications->access.publisher());
        for (const auto& publisher : form_.alsoObserved) window_->observe(publisher);
        // At a large scale (twice on a 1080-line screen) the wanted height
        // is more than the screen has.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect place = placement(screen ? screen->availableGeometry()
                                             : QRect(0, 0, int(width), int(height) + frameAllowance));
        // The minimum may not exceed the placed size, or a small screen's window would be forced
        // larger than what fits: with a placed height of 468 the minimum is 468, not 480.
        window_->setMinimumSize(QSize(std::min(minimumWidth, place.width()),
                                      std::min(minimumHeight, place.height())));
        window_->resize(place.size());
        window_->setPosition(place.topLeft());
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    window_->makeKey();
}

}  // namespace statusitem
