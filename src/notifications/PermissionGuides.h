#pragma once
// The two small floating panels that ask for what the notification features
// need: the accessibility permission guide (`AccessibilityHelper`: the
// system prompt, two numbered steps, a once-a-second trust poll, and the
// work that waited for the permission) and the one-time offer to hide the
// system's own notification banners (`NotificationBannerGuide`).
//
// Guarantees:
// - `request` while trusted shows nothing, prompts nothing and reports
//   `granted`. Otherwise it queues `then`, prompts, shows the guide and polls
//   every 1 s; at the grant the poll stops, the queued work runs once each in
//   request order, and the guide closes 1.6 s later.
// - `close` stops the poll and hides the guide; queued work stays queued for
//   a later grant.
// - Panels are made on first show and kept; both sit 24 points inside the
//   top-right corner of the main screen's visible frame.
// - Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace ui {
class HostWindow;
}
namespace app {
class SettingsStore;
}

namespace notifications {

class AccessibilityHelper {
public:
    enum class Status { waiting, granted };
    using LogSink = std::function<void(const std::string&)>;

    AccessibilityHelper(rt::MainLoop& loop, platform::Accessibility& ax,
                        platform::Workspace& workspace, const platform::Screens& screens,
                        LogSink log = {});
    ~AccessibilityHelper();
    AccessibilityHelper(const AccessibilityHelper&) = delete;
    AccessibilityHelper& operator=(const AccessibilityHelper&) = delete;

    rt::Published<Status> status;

    void request(std::function<void()> then = [] {});
    void close();
    void openSettings();

    bool isPolling() const { return timer_.isValid(); }
    bool isShown() const;
    ui::HostWindow* window() const { return window_.get(); }
    // The guide's content, following `status`.
    ui::View view();

private:
    void show();
    void check();

    rt::MainLoop& loop_;
    platform::Accessibility& ax_;
    platform::Workspace& workspace_;
    const platform::Screens& screens_;
    LogSink log_;
    std::unique_ptr<ui::HostWindow> window_;
    rt::Timer timer_;
    std::vector<std::function<void()>> waiters_;
    rt::Lifetime lifetime_;
};

class NotificationBannerGuide {
public:
    NotificationBannerGuide(rt::MainLoop& loop, platform::Defaults& defaults,
                            app::SettingsStore& store, AccessibilityHelper& accessibility,
                            const platform::Screens& screens);
    ~NotificationBannerGuide();
    NotificationBannerGuide(const NotificationBannerGuide&) = delete;
    NotificationBannerGuide& operator=(const NotificationBannerGuide&) = delete;

    // Marks the offer as made ("notificationBannerGuideShown") and shows it.
    void show();
    // "Daha Sonra": only hides the panel.
    void later();
    // "Kutuları Gizle": switches the setting on, hides the panel, and asks
    // for the accessibility permission that hiding needs.
    void hideBanners();

    bool isShown() const;
    ui::HostWindow* window() const { return window_.get(); }
    ui::View view();

private:
    rt::MainLoop& loop_;
    platform::Defaults& defaults_;
    app::SettingsStore& store_;
    AccessibilityHelper& accessibility_;
    const platform::Screens& screens_;
    std::unique_ptr<ui::HostWindow> window_;
};

}  // namespace notifications
