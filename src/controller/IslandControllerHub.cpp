// The hub in the island's hub slot: building it from the controller's
// monitors, the callbacks it calls back with, the refresh of its lower
// sections on every opening, the off-screen prewarm, and the scroll events
// it takes on its home page.
#include <algorithm>
#include <cstdio>
#include <set>
#include <unistd.h>

#include "app/Log.h"
#include "app/SettingsStore.h"
#include "devices/BatteryIsland.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusMonitor.h"
#include "focus/FullDiskAccessHelper.h"
#include "hub/HubIsland.h"
#include "controller/IslandController.h"
#include "statusitem/Updater.h"
#include "media/SongRecognizer.h"
#include "notifications/NotificationMonitor.h"
#include "notifications/NotificationStore.h"
#include "notifications/RecentNotifications.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"
#include "tools/ClipboardStore.h"
#include "tools/ShelfStore.h"
#include "ui/drawing/Renderer.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/SpeedTest.h"

namespace island {

namespace {

// Defaults key for the highest notification ID the user has cleared. Rows with this ID or a lower
// one are left out of the hub.
constexpr const char* kClearedThrough = "hubNotificationsClearedThrough";
// The limit applies to the rows fetched, before the cleared ones are dropped: if 12 of 30 were
// cleared, 18 are listed.
constexpr int kRecentNotifications = 30;
using NotificationRead = std::optional<std::vector<notifications::NotificationMonitor::Item>>;

double milliseconds(rt::Duration d) {
    return rt::toSeconds(d) * 1000;
}

// Whether this machine has the system's network quality tool; without it
// (a Linux desktop) no speed test is offered.
bool systemSpeedTool() {
    // Looked up once per process, so a tool installed or removed while the program runs makes no
    // difference until the next start.
    static const bool present = ::access(watchers::SpeedTest::tool, X_OK) == 0;
    return present;
}

}  // namespace

// Gathers what the hub reads (sources) and what it may ask for (actions). The sources are mostly
// plain pointers to objects the controller goes on owning. prewarmHub builds the hub through here
// as well, so building it must not depend on it being open.
island::IslandActivity IslandController::hubActivity() {
    hub::HubIsland::Sources sources{*hubState_, *volume_,     *battery_,
                                    sliders_,   s_.workspace, s_.loop};
    sources.timers = timers_;
    sources.calendar = calendar_.get();
    sources.focus = focus_.get();
    sources.shelf = shelf_.get();
    sources.clipboard = clipboard_.get();
    sources.network = network_.get();
    // A null source stands for no speed test: it needs either the injected networkQuality service
    // or the system's tool.
    sources.speed = s_.networkQuality || systemSpeedTool() ? speedTest_.get() : nullptr;
    sources.accessibility = &s_.accessibility;
    sources.song = song_.get();
    sources.prompter = prompter_.get();
    sources.http = &s_.http;
    sources.nowPlaying = nowPlaying_.get();
    sources.weather = weather_.get();
    sources.quick = quickSettings_.get();
    sources.brightness = brightness_.get();
    sources.keyboard = keyboard_.get();
    if (s_.updater) {
        sources.updateFlow = &s_.updater->flow();
        sources.appIcon = applicationIcon();
    }
    sources.mirror = mirror_.get();
    sources.recorder = &recorder();
    hub::HubIsland::Actions actions;
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };
    actions.close = guard([this] { closeHub(); });
    actions.showNowPlaying = guard([this] { closeHub(); });
    actions.showBattery = guard([this] {
        closeHub();
        model_->showAlert(devices::BatteryIsland::activity(devices::BatteryIslandEvent::status,
                                                           *battery_, s_.workspace));
    });
    actions.openSettings = guard([this] {
        closeHub();
        openSettings();
    });
    // Tested while the hub is being built: without a handler the action stays unset, and a handler
    // assigned later is picked up at the next build.
    if (openStatusMenu)
        actions.openStatusMenu = guard([this] {
            closeHub();
            openStatusMenu();
        });
    actions.enableClipboard = guard([this] {
        // The record is copied, changed and assigned whole, so the subscribers to the style see
        // the new value as a single change.
        app::StatusStyle next = *s_.store.style;
        next.clipboardHistory = true;
        s_.store.style = next;
    });
    actions.openSearch = guard([this] {
        closeHub();
        toggleSearch();
    });
    actions.openNotification =
        [this, weak = lifetime_.token()](const notifications::NotificationMonitor::Item& item) {
            // This callback checks the token by hand, before its first use of the controller.
            if (weak.expired()) return;
            closeHub();
            // desktopClick returns the click handler for the item, which is called right away.
            // Other items open the application that sent them, and if no application is found for
            // the bundle ID, the hub just closes.
            if (item.desktop) {
                desktopClick(item)();
                return;
            }
            if (auto app = s_.workspace.urlForApplication(item.bundleID))
                s_.workspace.openApplication(*app);
        };
    actions.clearNotifications = guard([this] { clearHubNotifications(); });
    actions.openFullDiskAccess = guard([this] {
        closeHub();
        fullDiskAccess_->show();
        focus::FocusMonitor::openFullDiskAccessSettings(s_.workspace);
    });
    actions.enableNetworkUsage = guard([this] {
        app::StatusStyle next = *s_.store.style;
        next.networkUsage = true;
        s_.store.style = next;
    });
    actions.toggleFocus = [this, weak = lifetime_.token()](const focus::FocusMonitor::Mode& mode) {
        if (weak.expired()) return;
        toggleFocus(mode);
    };
    actions.startPrompter = guard([this](bool record) { startPrompter(record); });
    return hub::HubIsland::activity(sources, actions);
}

// Clearing deletes nothing from the system's database. It remembers the newest ID and empties the
// list, and refreshHubSections filters by that ID from then on. Clearing 41, 45 and 43 stores 45,
// so the next refresh starts at 46.
void IslandController::clearHubNotifications() {
    const auto& items = *hubState_->notifications;
    if (items.empty()) return;
    const auto newest = std::max_element(items.begin(), items.end(),
                                         [](const auto& a, const auto& b) { return a.id < b.id; });
    // Must come before the list is replaced, because newest points into that list.
    s_.defaults.standard().set(kClearedThrough, platform::DefaultsValue(newest->id));
    hubState_->notifications = std::vector<notifications::NotificationMonitor::Item>();
}

// Brings the hub's state up to date on one of two paths: a desktop's notifications are in memory
// and are filled in before this returns, while the system's database is read on a worker and its
// rows arrive later.
void IslandController::refreshHubSections() {
    const app::StatusStyle& style = *s_.store.style;
    hubState_->copiedID = std::nullopt;
    hubState_->clipboardEnabled = style.clipboardHistory;
    if (style.clipboardHistory) clipboard_->refreshAccess();
    hubState_->showNotificationContent = style.notificationContent;

    std::set<std::string> muted;
    // Lower-cased so that the spelling of a bundle ID's case does not matter when the list is
    // matched.
    for (const auto& id : style.mutedNotificationApps) muted.insert(rt::lowercased(id));
    // Without a stored value the threshold is 0, which lets every positive ID through.
    const int64_t cleared = s_.defaults.standard().integer(kClearedThrough).value_or(0);
    // A desktop's notification service: what it received is held here.
    if (auto* recent = notifications_->recentStore()) {
        std::vector<notifications::NotificationMonitor::Item> items;
        for (auto& item : recent->recent(kRecentNotifications, muted))
            if (item.id > cleared) items.push_back(std::move(item));
        hubState_->notificationsReadable = true;
        hubState_->notifications = std::move(items);
        return;
    }
    // The read runs on a worker: the hub opens at once with the lists it had
    // and takes the new rows when the read is back. The worker gets the
    // database's place resolved here, not the services that resolve it (they
    // are the main thread's), and the queue is the controller's own, so its
    // destruction waits for a read under way before the loop it reports to
    // can go.
    const notifications::StorePlace place{s_.system.operatingSystemVersion(), s_.folders.home(),
                                          std::nullopt};
    const rt::WallTime now = s_.loop.wallNow();
    // Created at the first database read. Being serial, it finishes reads in the order they were
    // asked for, so the rows of the latest refresh are the last to be set.
    if (!hubReads_) hubReads_ = std::make_unique<rt::SerialQueue>("hub notifications");
    hubReads_->async([place, now, cleared, muted = std::move(muted), loop = &s_.loop,
                      done = lifetime_.guard([this](NotificationRead read, int64_t cleared) {
                          // No value means the database could not be read; an empty list means it
                          // was read and had no rows. Both leave the hub's list empty, and this
                          // flag tells them apart.
                          hubState_->notificationsReadable = read.has_value();
                          std::vector<notifications::NotificationMonitor::Item> items;
                          if (read) {
                              for (auto& item : *read)
                                  if (item.id > cleared) items.push_back(std::move(item));
                          }
                          hubState_->notifications = std::move(items);
                      })] {
        const notifications::NotificationStore store([place] { return place; });
        auto read = notifications::NotificationMonitor::recent(store, kRecentNotifications, muted, now);
        // The hub's state belongs to the main thread, so the result travels back through the loop.
        // The lambda is mutable because it moves the rows out of its capture.
        loop->post([done, cleared, read = std::move(read)]() mutable { done(std::move(read), cleared); });
    });
}

// Renders the hub off screen at the model's maximum width and throws the picture away. What counts
// is what the drawing leaves cached.
void IslandController::prewarmHub() {
    // An open hub has already been drawn, so there is nothing left to warm.
    if (model_->hub->has_value()) return;
    const double width = model_->maximumSize().width;
    const ui::View expanded = hubActivity().expanded;
    ui::Environment env;
    env.colorScheme = ui::ColorScheme::dark;
    // Lays out and draws every view of the hub once, so the first opening
    // finds fonts, symbols and text layouts ready.
    (void)ui::renderView(expanded.frame(width, hub::HubIsland::expandedHeight),
                         {width, hub::HubIsland::expandedHeight}, 1, env);
    ++hubPrewarms_;
}

void IslandController::openHubPage(hub::HubState::Page page) {
    // toggleHub would close an open hub, so it is called only for a closed one. The page is set
    // afterwards and so has the last word over anything the opening does to it.
    if (!model_->hub->has_value()) toggleHub();
    hubState_->page = page;
}

// Does more than log: the work posted at the end refreshes the calendar and starts the Focus
// monitor on every call, whether or not the debug switch is on. Removing the call would stop both.
// The times mark the start (t0), the sections done (t1) and the hub built (t2); the assignment
// ends at the call itself.
void IslandController::logHubTimings(rt::MonoTime t0, rt::MonoTime t1, rt::MonoTime t2) {
    if (s_.defaults.standard().boolean("debugHubToggle").value_or(false)) {
        const rt::MonoTime t3 = s_.loop.now();
        char line[128];
        std::snprintf(line, sizeof line,
                      "panel ölçüm: bölümler %.0f ms, kurulum %.0f ms, atama %.0f ms",
                      milliseconds(t1 - t0), milliseconds(t2 - t1), milliseconds(t3 - t2));
        app::Log::write(line);
    }
    s_.loop.post(lifetime_.guard([this, t0] {
        // The hub may have been closed again before the loop got here, and then neither refresh is
        // needed.
        if (!model_->hub->has_value()) return;
        const double e1 = rt::toSeconds(s_.loop.now() - t0);
        calendar_->refresh();
        focus_->start();
        const double e2 = rt::toSeconds(s_.loop.now() - t0);
        // Logs when either part took over 80 ms. With e1 at 0.125 s and e2 at 0.1875 s the line
        // reads 125 and 62 ms, since fractions are cut off.
        if (e1 > 0.08 || e2 - e1 > 0.08) {
            app::Log::write("panel: çizim " + std::to_string(int64_t(e1 * 1000)) +
                            " ms, takvim ve Odak " + std::to_string(int64_t((e2 - e1) * 1000)) +
                            " ms");
        }
    }));
}

// Returns true when the hub took the event; false leaves it to the caller.
bool IslandController::handleHubScroll(const platform::Event& e, bool inside) {
    using Phase = hub::HubScrollGesture::Phase;
    if (!model_->hub->has_value() || hubKind_ != HubKind::features ||
        hubState_->page.value() != hub::HubState::Page::home)
        return false;
    // The order of the tests matters. Momentum comes before the plain phase, and in both groups
    // the ended bits come before the general test for a phase, which would match them too. Precise
    // deltas without any phase end up as phaseless.
    Phase phase;
    if (!e.hasPreciseScrollingDeltas)
        phase = Phase::wheel;
    else if (e.momentumPhase & (platform::phaseEnded | platform::phaseCancelled))
        phase = Phase::momentumEnded;
    else if (e.momentumPhase != platform::phaseNone)
        phase = Phase::momentum;
    else if (e.phase & (platform::phaseBegan | platform::phaseMayBegin))
        phase = Phase::began;
    else if (e.phase & (platform::phaseEnded | platform::phaseCancelled))
        phase = Phase::ended;
    else if (e.phase != platform::phaseNone)
        phase = Phase::changed;
    else
        phase = Phase::phaseless;
    // A gesture that leaves the island still ends.
    if (!inside && !(phase == Phase::ended && hubGesture_.isTracking)) return false;
    hubGesture_.handle({phase, e.scrollingDeltaX, -e.scrollingDeltaY, e.timestamp}, *hubState_);
    // Such events bring no end of their own. Each one restarts the timer, so the gesture is ended
    // once they have stopped coming for the settle time.
    if (phase == Phase::phaseless) {
        phaselessSettle_.cancel();
        phaselessSettle_ =
            s_.loop.after(rt::seconds(hub::HubScrollGesture::phaselessSettle),
                          lifetime_.guard([this] { hubGesture_.endPhaseless(*hubState_); }));
    }
    return true;
}

}  // namespace island
