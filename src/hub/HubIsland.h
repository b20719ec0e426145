#pragma once
// The hub as an island activity: a header row of small buttons and the
// expanded frame that switches between the hub's pages and, on the home
// page, lays out the vertical scroller (home tiles above, the lower
// sections with their tab bar below) and feeds its measured sizes back
// into `HubState`.
//
// The activity is built anew each time the hub opens; building has no side
// effects. Pages and lower sections of other features plug in at one line
// each in HubSlots.cpp. Main thread only.
#include <functional>

#include "focus/FocusMonitor.h"
#include "hub/HubState.h"
#include "island/IslandActivity.h"
#include "island/SliderDragState.h"
#include "notifications/NotificationMonitor.h"
#include "rt/MainLoop.h"

namespace platform {
class Accessibility;
class HttpClient;
class Workspace;
}  // namespace platform
namespace media {
class NowPlayingMonitor;
class SongRecognizer;
}  // namespace media
namespace quicksettings {
class QuickSettings;
}
namespace focus {
class CalendarMonitor;
}
namespace tools {
class ClipboardStore;
class ShelfStore;
class TimerController;
}  // namespace tools
namespace watchers {
class NetworkUsageMonitor;
class SpeedTest;
class WeatherMonitor;
}  // namespace watchers
namespace devices {
class BatteryMonitor;
class BrightnessMonitor;
class KeyboardMonitor;
class VolumeMonitor;
}  // namespace devices

namespace hub {

struct HubIsland {
    // The demo's lite scenario: the reduced tile set.
    static inline bool liteLook = false;
    // The preview exporter: tiles, notices and rows draw a faint background.
    static inline bool tileBackgrounds = false;
    // The preview exporter: the home page without the scroller.
    static inline bool flatForPreview = false;

    // The models the hub reads; each outlives the activity.
    struct Sources {
        HubState& state;
        devices::VolumeMonitor& volume;
        devices::BatteryMonitor& battery;
        island::SliderDragState& sliders;
        // Resolves the senders of notifications (names, icons).
        platform::Workspace& workspace;
        // Where off-thread work (thumbnails) reports back.
        rt::MainLoop& loop;
        // Later models, each absent where a page or section is not wanted;
        // what reads an absent one shows nothing.
        tools::TimerController* timers = nullptr;
        focus::CalendarMonitor* calendar = nullptr;
        focus::FocusMonitor* focus = nullptr;
        tools::ShelfStore* shelf = nullptr;
        tools::ClipboardStore* clipboard = nullptr;
        watchers::NetworkUsageMonitor* network = nullptr;
        watchers::SpeedTest* speed = nullptr;
        // Whether the Focus page may switch modes.
        platform::Accessibility* accessibility = nullptr;
        // The song button and page.
        media::SongRecognizer* song = nullptr;
        // Where remote images (a found song's cover) come from.
        platform::HttpClient* http = nullptr;
        // The now-playing tile's player, the weather tile's forecast, and
        // the quick-settings sliders' displays and keyboard.
        media::NowPlayingMonitor* nowPlaying = nullptr;
        watchers::WeatherMonitor* weather = nullptr;
        // The quick-settings pages and tile.
        quicksettings::QuickSettings* quick = nullptr;
        devices::BrightnessMonitor* brightness = nullptr;
        devices::KeyboardMonitor* keyboard = nullptr;
        // <- Later features: mirror, prompter, recorder.
    };

    // Callbacks into the island controller.
    struct Actions {
        std::function<void()> close;
        std::function<void()> showBattery;
        std::function<void()> showNowPlaying;
        std::function<void()> openSettings;
        // The status item's menu, where the desktop has no tray for it;
        // absent: no button.
        std::function<void()> openStatusMenu;
        std::function<void()> enableClipboard = [] {};
        std::function<void()> openSearch = [] {};
        std::function<void(const notifications::NotificationMonitor::Item&)> openNotification =
            [](const notifications::NotificationMonitor::Item&) {};
        std::function<void()> clearNotifications = [] {};
        std::function<void()> openFullDiskAccess = [] {};
        std::function<void()> enableNetworkUsage = [] {};
        std::function<void(bool)> startPrompter = [](bool) {};
        std::function<void(const focus::FocusMonitor::Mode&)> toggleFocus =
            [](const focus::FocusMonitor::Mode&) {};
    };

    static island::IslandActivity activity(const Sources& sources, const Actions& actions);

    static constexpr double expandedHeight = 228;
    // The lower area's header: chevron 12, gap 6, tab bar 22, gap 6.
    static constexpr double lowerHeaderHeight = 46;
    static constexpr int lowerTabCount = 3;
};

// The expanded hub (the frame).
struct HubExpanded {
    HubIsland::Sources sources;
    HubIsland::Actions actions;

    ui::View body() const;
};

}  // namespace hub
