#pragma once
// Watches the windows the system's notification process opens for banners.
// Every banner not seen before is published once on `appeared` (sender,
// title, message, its action names and its element, which the replier
// drives); on request the banner windows are moved off screen, all of them
// (`hides`) or those of chosen applications (`hiddenApps`).
//
// Guarantees:
// - Stopped after construction and after `stop()`: no timers, no observer.
// - Started: tries to attach at once and every 3 s (so trust granted later,
//   or a restarted notification process, is picked up within about 3 s).
// - After each new window it scans every 40 ms until no banner window is
//   left or 12 s have passed since the latest new window; banners are
//   published from within a scan, synchronously, on the main thread.
// - The last 50 published banner identifiers are remembered across
//   `stop()`/`start()`; a banner that stays on screen is not published
//   again however many others show with it.
// - Needs accessibility trust and stays idle without it. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace notifications {

class SystemBannerWatcher {
public:
    struct Banner {
        std::string key;
        std::string appName;
        std::optional<std::string> bundleID;
        std::string title;
        std::string message;
        std::vector<std::string> actions;
        platform::AXElement element;
        bool operator==(const Banner&) const = default;
    };

    using LogSink = std::function<void(const std::string&)>;
    // The bundle identifier of the installed application with that name.
    using InstalledLookup = std::function<std::optional<std::string>(const std::string& name)>;

    // `installed` defaults to `installedApplication` over the usual
    // application folders under `home`; `log` to the application's log.
    SystemBannerWatcher(rt::MainLoop& loop, platform::Accessibility& ax,
                        platform::Workspace& workspace, std::filesystem::path home,
                        LogSink log = {}, InstalledLookup installed = {});
    ~SystemBannerWatcher();
    SystemBannerWatcher(const SystemBannerWatcher&) = delete;
    SystemBannerWatcher& operator=(const SystemBannerWatcher&) = delete;

    rt::Subject<Banner> appeared;
    bool hides = false;
    // Lower-case bundle identifiers (or application names).
    std::set<std::string> hiddenApps;

    void start();
    void stop();
    bool isStarted() const { return attachTimer_.isValid(); }
    bool isScanning() const { return scanTimer_.isValid(); }
    int observedPID() const { return observedPID_; }

    // A banner element as a `Banner`, or none when it has no description.
    std::optional<Banner> parse(platform::AXElement element, std::string key,
                                std::vector<std::string> actions) const;

    // The bundle identifier of "<name>.app" in the first of `folders` that
    // holds one with an identifier. A name that could leave those folders
    // ("/", "..", NUL) or is empty finds nothing.
    static std::optional<std::string> installedApplication(
        const std::string& name, const std::vector<std::filesystem::path>& folders);

    static constexpr const char* notificationCenterID = "com.apple.notificationcenterui";
    static constexpr rt::Duration attachInterval = std::chrono::seconds(3);
    static constexpr rt::Duration scanInterval = std::chrono::milliseconds(40);
    static constexpr rt::Duration scanPeriod = std::chrono::seconds(12);
    static constexpr size_t handledLimit = 50;

private:
    void attach();
    void detach();
    void windowCreated();
    void scan();
    void moveOffScreen(platform::AXElement window);

    rt::MainLoop& loop_;
    platform::Accessibility& ax_;
    platform::Workspace& workspace_;
    LogSink log_;
    InstalledLookup installed_;
    std::unique_ptr<platform::AXObserver> observer_;
    int observedPID_ = 0;
    rt::Timer attachTimer_;
    rt::Timer scanTimer_;
    rt::MonoTime scanUntil_{};
    std::vector<std::string> handled_;
    // The identifiers of the banners on screen at the last scan.
    std::set<std::string> onScreen_;
    bool movedLogged_ = false;
    rt::Lifetime lifetime_;
};

}  // namespace notifications
