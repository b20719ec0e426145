// The next meeting and Focus changes on the island, and switching a Focus
// mode on the user's request.
#include "app/SettingsStore.h"
#include "devices/BatteryIsland.h"
#include "focus/CalendarIsland.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusIsland.h"
#include "focus/FocusShortcuts.h"
#include "focus/FocusToggler.h"
#include "focus/FullDiskAccessHelper.h"
#include "controller/IslandController.h"
#include "notifications/NotificationStore.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Screens.h"

namespace island {

namespace {

// An event stays current until five minutes after its start (or its end).
constexpr auto kCurrentAfterStart = std::chrono::seconds(300);
// Seconds between the timer's calls to updateCalendar. An event can enter or leave its window
// without anything being published, so the card may lag the clock by up to this long.
constexpr double kCalendarRefreshSeconds = 5;
// An upper limit for the Focus-off alert, not a fixed length: focusChanged takes the smaller of
// this and the model's own alert duration.
constexpr double kFocusOffAlertSeconds = 2;

}  // namespace

void IslandController::constructCalendarAndFocus() {
    auto& store = s_.store;
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };

    // S39: the calendar switch and lead time.
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) {
                // Reducing the record to these two values lets removeDuplicates drop style changes
                // that touch neither. Toggling the clipboard history, for example, leaves the pair
                // at (1, 10) and nothing runs.
                return std::pair<int, int64_t>(s.islandCalendar ? 1 : 0, s.calendarLeadMinutes);
            })
            .removeDuplicates()
            .sink(guard([this](const std::pair<int, int64_t>& setting) {
                // Turning the switch off stops nothing here. The posted updateCalendar sees
                // islandCalendar off and ends the card.
                if (setting.first == 1) calendar_->start();
                // After the store holds the new record.
                s_.loop.post(lifetime_.guard([this] { updateCalendar(); }));
            }));
    // S40: the Focus switch.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.islandFocus; })
                          .removeDuplicates()
                          .sink(guard([this](bool on) {
                              // There is no matching stop for off: events may still arrive, and
                              // focusChanged drops them by checking the switch itself.
                              if (on) focus_->start();
                          }));
    // S41: Focus changes.
    subscriptions_ += focus_->events.publisher().sink(
        guard([this](const focus::FocusMonitor::Event& event) { focusChanged(event); }));
    // C10: access granted through the guide.
    fullDiskAccess_->onGranted = guard([this] {
        // Both monitors read files behind the same access, so one grant has to wake both.
        focus_->recheck();
        notifications_->recheck();
    });
    // S42: without access, the guide is offered once on its own.
    subscriptions_ += focus_->access.publisher().removeDuplicates().sink(
        guard([this](focus::FocusMonitor::Access access) {
            if (access != focus::FocusMonitor::Access::denied || !s_.store.style->islandFocus)
                return;
            // A missing key counts as not shown yet, so the first denial passes this check.
            if (s_.defaults.standard()
                    .boolean(focus::FullDiskAccessHelper::shownKey)
                    .value_or(false))
                return;
            fullDiskAccess_->show();
            focus::FocusMonitor::openFullDiskAccessSettings(s_.workspace);
        }));
    // S43: the card the island falls back to.
    subscriptions_ +=
        rt::combineLatest(
            focus_->active.publisher(),
            store.style.publisher().map([](const app::StatusStyle& s) { return s.islandFocus; }))
            .removeDuplicates()
            .sink(guard(
                [this](const std::pair<std::optional<focus::FocusMonitor::Mode>, bool>& state) {
                    const auto& [mode, on] = state;
                    if (on && mode) {
                        // The mode is copied into the toggle callback, because the state it comes
                        // from is a reference that is good only during this call.
                        model_->fallback = focus::FocusIsland::hoverActivity(
                            *mode, *battery_, s_.workspace,
                            lifetime_.guard([this, mode = *mode] { toggleFocus(mode); }));
                    } else {
                        model_->fallback = devices::BatteryIsland::activity(
                            devices::BatteryIslandEvent::status, *battery_, s_.workspace);
                    }
                }));
    // S49: every published list of events.
    subscriptions_ += calendar_->events.publisher().sink(
        guard([this](const std::vector<focus::CalendarMonitor::Event>&) {
            // updateCalendar reads calendar_->events rather than the list delivered here, so it
            // runs from the loop, after the publisher has finished.
            s_.loop.post(lifetime_.guard([this] { updateCalendar(); }));
        }));
    // T2: the calendar activity follows the clock.
    calendarTimer_ =
        s_.loop.every(rt::seconds(kCalendarRefreshSeconds), guard([this] { updateCalendar(); }));
}

// Builds the guide with two probes that find out about access by attempting a real read, one of
// the notification database and one of the active Focus mode.
std::unique_ptr<focus::FullDiskAccessHelper> IslandController::makeFullDiskAccessHelper() {
    auto notificationsReadable = [&system = s_.system, &folders = s_.folders] {
        const auto db = notifications::NotificationStore::forPlatform(system, folders).open();
        // A count query returns one row even for an empty table. No rows therefore means that the
        // query failed, not that there are no notifications.
        return db &&
               !notifications::NotificationStore::rows(db.get(), "SELECT count(*) AS n FROM record")
                    .empty();
    };
    // The folder is resolved now and captured by value, so this probe needs nothing from the
    // controller when it runs.
    auto focusReadable = [folder = focus::FocusMonitor::folderIn(s_.folders.home())] {
        return focus::FocusMonitor::readActiveMode(folder).ok;
    };
    return std::make_unique<focus::FullDiskAccessHelper>(focus::FullDiskAccessHelper::Services{
        s_.loop,
        s_.defaults,
        s_.workspace,
        s_.bundle.bundlePath(),
        {notificationsReadable, focusReadable},
        [&screens = s_.screens]() -> std::optional<rt::Rect> {
            if (auto main = screens.mainScreen()) return main->visibleFrame;
            return std::nullopt;
        },
        // The delegate sets the controller's relaunch after the guide exists.
        [this, weak = lifetime_.token()] {
            // The token is checked before the member is touched, because the guide may call back
            // after the controller's lifetime has ended.
            if (!weak.expired()) relaunch();
        }});
}

// Safe to repeat at any time: the timer, new event lists, setting changes and dismissals all lead
// here. calendarShownID_ keeps a repeat from restarting the card and calendarAlerted_ keeps it
// from alerting again.
void IslandController::updateCalendar() {
    const app::StatusStyle style = *s_.store.style;
    if (!style.islandCalendar || *calendar_->access != focus::CalendarMonitor::Access::granted) {
        endCalendar();
        return;
    }
    const auto now = s_.loop.wallNow();
    const auto lead = std::chrono::seconds(style.calendarLeadMinutes * 60);
    const focus::CalendarMonitor::Event* current = nullptr;
    for (const auto& event : *calendar_->events) {
        if (calendarDismissed_.count(event.id)) continue;
        // With a lead of 10 minutes, an event from 14:00 to 14:30 is current from 13:50 up to, but
        // not including, 14:05. If it ended at 14:03, it would leave the island then. The first
        // match in list order wins.
        if (now >= event.start - lead &&
            now < std::min(event.end, event.start + kCurrentAfterStart)) {
            current = &event;
            break;
        }
    }
    if (!current) {
        endCalendar();
        return;
    }
    // Copied out, since current points into the published list and the rest should not depend on
    // that list staying as it is.
    const auto event = *current;
    const double leadSeconds = static_cast<double>(style.calendarLeadMinutes) * 60;
    auto dismiss = lifetime_.guard([this] { dismissCalendarEvent(); });

    // The lead is part of the identity because the card is built with it: a changed lead time
    // makes a new identity and so a rebuilt card for the same event.
    const std::string identity = event.id + "-" + focus::CalendarMonitor::secondsText(leadSeconds);
    if (identity != calendarShownID_) {
        calendarShownID_ = identity;
        calendarEventID_ = event.id;
        model_->start(
            focus::CalendarIsland::activity(event, false, leadSeconds, dismiss, s_.workspace));
    }

    const double alertSeconds = s_.store.style->calendarAlertSeconds;
    bool raise = false;
    // An event can alert twice, once during its lead and once from its start. The insert succeeds
    // only the first time, so later ticks stay silent.
    if (now < event.start) {
        raise = calendarAlerted_.insert("lead-" + event.id).second;
    } else if (calendarAlerted_.insert("start-" + event.id).second) {
        // An event first seen after its start has missed its lead alert. Marking that one as done
        // too keeps it from coming later if the event is moved ahead again.
        calendarAlerted_.insert("lead-" + event.id);
        raise = true;
    }
    if (raise)
        model_->showAlert(
            focus::CalendarIsland::activity(event, true, leadSeconds, dismiss, s_.workspace),
            alertSeconds);
}

void IslandController::endCalendar() {
    // An empty ID means no calendar card is up, so the frequent calls from updateCalendar leave
    // the model alone.
    if (!calendarShownID_) return;
    calendarShownID_.reset();
    calendarEventID_.reset();
    model_->end("calendar");
    // Another source's alert may be showing by now, so the alert is cleared only if it is the
    // calendar's.
    if (*model_->alert && (*model_->alert)->id == "calendar-alert") model_->clearAlert();
}

void IslandController::dismissCalendarEvent() {
    if (!calendarEventID_) return;
    // The ID must be recorded before endCalendar, which resets calendarEventID_, and before
    // updateCalendar, which would otherwise pick the same event again.
    calendarDismissed_.insert(*calendarEventID_);
    model_->isPinned = false;
    model_->isHovering = false;
    suppressHover_ = true;
    endCalendar();
    // Another event whose window is open takes the place at once instead of at the next tick.
    updateCalendar();
}

void IslandController::focusChanged(const focus::FocusMonitor::Event& event) {
    if (!s_.store.style->islandFocus) return;
    const bool on = event.kind == focus::FocusMonitor::Event::Kind::on;
    // The on alert leaves the duration to the model. The off alert is capped: a model duration of
    // 5 seconds becomes 2, while 1.5 stays 1.5.
    if (on)
        model_->showAlert(focus::FocusIsland::activity(event.mode, true, s_.workspace));
    else
        model_->showAlert(focus::FocusIsland::activity(event.mode, false, s_.workspace),
                          std::min(model_->alertDuration, kFocusOffAlertSeconds));
}

void IslandController::toggleFocus(const focus::FocusMonitor::Mode& mode) {
    closeHub();
    // Three states: empty means that the current mode cannot be read, which the toggler must be
    // able to tell apart from a mode known to be off.
    std::optional<bool> isActive;
    if (*focus_->access == focus::FocusMonitor::Access::granted)
        isActive = focus_->active->has_value() && (*focus_->active)->id == mode.id;
    focusToggler_->toggle(
        mode, isActive, lifetime_.guard([this, mode](focus::FocusToggler::Outcome outcome) {
            using Outcome = focus::FocusToggler::Outcome;
            if (outcome == Outcome::notFound) {
                focus::FocusMonitor::openFocusSettings(s_.workspace);
                return;
            }
            // With access, the monitor reports the change and focusChanged shows the alert, so a
            // second one here would repeat it. Without access, the toggler's outcome is the only
            // news there is.
            if (*focus_->access == focus::FocusMonitor::Access::granted) return;
            if (s_.store.style->islandFocus)
                model_->showAlert(
                    focus::FocusIsland::activity(mode, outcome == Outcome::turnedOn, s_.workspace));
        }));
}

}  // namespace island
