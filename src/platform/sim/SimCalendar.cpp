/*
 * Keeps calendars and events in memory and plays both the system's access question and the store
 * behind it. A request either answers from the current status or goes through `settle`, which
 * moves the status before the caller hears the result; reading and saving then depend on that
 * status. Saving and the control events end in `add`, which stores the event and notifies
 * subscribers before it returns. The scripting methods, unlike `events` and `save`, work whatever
 * the status is.
 */
#include "platform/sim/SimCalendar.h"

#include <algorithm>
#include <cstdio>

namespace platform {

namespace {

// Reading events needs this level; write-only access does not count.
bool fullyAllowed(CalendarAuthorization status) {
    return status == CalendarAuthorization::fullAccess;
}

bool mayWrite(CalendarAuthorization status) {
    return status == CalendarAuthorization::fullAccess ||
           status == CalendarAuthorization::writeOnly;
}

// The length is checked first because `%2x` is content with one digit: "#12345" would otherwise
// scan as 0x12, 0x34 and 0x5. `tail` catches a character left over after three short numbers.
// "#ff8000" gives 1.0, about 0.502 and 0.0.
std::optional<CalendarColor> parseColor(const std::string& text) {
    unsigned r = 0, g = 0, b = 0;
    char tail = 0;
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &tail) != 3)
        return std::nullopt;
    return CalendarColor{r / 255.0, g / 255.0, b / 255.0};
}

}  // namespace

SimCalendar::SimCalendar(const rt::MainLoop& clock) : clock_(clock) {
    calendars_.push_back({"calendar-1", "Calendar", {0.1, 0.5, 1.0}});
    defaultCalendar_ = "calendar-1";
}

void SimCalendar::request(bool fullAccess, AccessAnswer answer) {
    // Besides the undecided status, going from write-only to full access is a question of its own.
    // In the other cases the status already decides: a denied or restricted one answers false at
    // once, and no question is counted.
    const bool asks = status_ == CalendarAuthorization::notDetermined ||
                      (fullAccess && status_ == CalendarAuthorization::writeOnly);
    if (!asks) {
        answer(fullAccess ? fullyAllowed(status_) : mayWrite(status_));
        return;
    }
    ++questions_;
    if (!answer_) {
        // The status stays as it was while a question is open, so a second request made meanwhile
        // counts and waits as another question.
        pending_.push_back({fullAccess, std::move(answer)});
        return;
    }
    // The status moves first, so a callback that reads the store or asks again already meets the
    // new status.
    settle(fullAccess, *answer_);
    answer(*answer_);
}

// A refusal ends in `denied` even when write-only access was held before. The last condition
// matters when several questions were open: full access granted by one is kept when a write-only
// one is granted after it.
void SimCalendar::settle(bool fullAccess, bool granted) {
    if (!granted)
        status_ = CalendarAuthorization::denied;
    else if (fullAccess)
        status_ = CalendarAuthorization::fullAccess;
    else if (status_ != CalendarAuthorization::fullAccess)
        status_ = CalendarAuthorization::writeOnly;
}

void SimCalendar::requestFullAccess(AccessAnswer answer) {
    request(true, std::move(answer));
}

void SimCalendar::requestWriteOnlyAccess(AccessAnswer answer) {
    request(false, std::move(answer));
}

void SimCalendar::answerPendingRequests(bool granted) {
    // The list is emptied before any callback runs. A request made from inside a callback then
    // joins the new list and stays open, instead of growing the vector this loop walks.
    auto pending = std::exchange(pending_, {});
    for (auto& p : pending) {
        settle(p.fullAccess, granted);
        p.answer(granted);
    }
}

// A calendar with a known identifier is replaced, but moves to the end of the list. The new one
// being last is what the "calendarEvent" control event relies on.
void SimCalendar::addCalendar(CalendarInfo calendar) {
    std::erase_if(calendars_,
                  [&](const CalendarInfo& c) { return c.identifier == calendar.identifier; });
    calendars_.push_back(std::move(calendar));
}

void SimCalendar::setDefaultCalendar(std::optional<std::string> identifier) {
    defaultCalendar_ = std::move(identifier);
}

std::optional<CalendarInfo> SimCalendar::calendar(const std::string& identifier) const {
    for (const auto& c : calendars_)
        if (c.identifier == identifier) return c;
    return std::nullopt;
}

// The counter moves on with each try, so a number handed out is not used again after its event is
// removed. The search skips identifiers that callers chose themselves: with "sim-event-1" already
// stored by a test, the first fresh one is "sim-event-2".
std::string SimCalendar::freshIdentifier() {
    for (;;) {
        std::string id = "sim-event-" + std::to_string(nextIdentifier_++);
        if (std::none_of(events_.begin(), events_.end(),
                         [&](const CalendarEvent& e) { return e.calendarItemIdentifier == id; }))
            return id;
    }
}

std::string SimCalendar::add(CalendarEvent event) {
    if (event.calendarItemIdentifier.empty()) event.calendarItemIdentifier = freshIdentifier();
    // Copied before the event is moved away, and returned from the copy, since subscribers may
    // change `events_` during the notification.
    auto id = event.calendarItemIdentifier;
    events_.push_back(std::move(event));
    changed_.send();
    return id;
}

bool SimCalendar::replace(const CalendarEvent& event) {
    for (auto& e : events_) {
        if (e.calendarItemIdentifier != event.calendarItemIdentifier) continue;
        e = event;
        changed_.send();
        // Leaving right after the notification matters: a subscriber may have changed `events_`,
        // which would make the loop's iterators invalid.
        return true;
    }
    return false;
}

// Subscribers hear of it only when something was erased; an unknown identifier gives false and no
// notification.
bool SimCalendar::remove(const std::string& calendarItemIdentifier) {
    if (!std::erase_if(events_, [&](const CalendarEvent& e) {
            return e.calendarItemIdentifier == calendarItemIdentifier;
        }))
        return false;
    changed_.send();
    return true;
}

// Takes the events as they are: empty identifiers are not filled in as `add` does, and the
// notification goes out even when the list is unchanged.
void SimCalendar::setEvents(std::vector<CalendarEvent> events) {
    events_ = std::move(events);
    changed_.send();
}

std::vector<CalendarEvent> SimCalendar::events(rt::WallTime from, rt::WallTime to) const {
    std::vector<CalendarEvent> found;
    if (!fullyAllowed(status_)) return found;
    // Both comparisons are strict, so events that merely touch the range are left out. For 10:00
    // to 11:00, an event from 9:00 to 10:00 is not found, and one from 9:30 to 10:01 is.
    for (const auto& e : events_)
        if (e.start < to && e.end > from) found.push_back(e);
    return found;
}

std::optional<CalendarInfo> SimCalendar::defaultCalendarForNewEvents() const {
    if (!mayWrite(status_) || !defaultCalendar_) return std::nullopt;
    // The default is kept as an identifier, so one that matches no calendar in the list also gives
    // nullopt.
    return calendar(*defaultCalendar_);
}

// The checks have an order: missing access is reported before a missing default calendar, and both
// before the scripted failure. A failed save leaves `saved_` and `events_` untouched.
CalendarSaveResult SimCalendar::save(const NewCalendarEvent& event) {
    if (!mayWrite(status_)) return {false, "The operation couldn't be completed: no access"};
    auto target = defaultCalendarForNewEvents();
    if (!target) return {false, "No calendar has been set."};
    if (saveFailure_) return {false, *saveFailure_};
    // Recorded before `add`, so a subscriber notified from there already finds it in `saved()`.
    saved_.push_back(event);
    CalendarEvent stored;
    stored.calendarItemIdentifier = freshIdentifier();
    stored.eventIdentifier = stored.calendarItemIdentifier;
    stored.title = event.title;
    stored.start = event.start;
    stored.end = event.end;
    stored.allDay = event.allDay;
    stored.status = CalendarEventStatus::none;
    stored.calendar = target;
    add(std::move(stored));
    return {true, {}};
}

// The handlers capture `this`, so this object must outlive the events returned here.
std::vector<SimControlEvent> SimCalendar::controlEvents() {
    std::vector<SimControlEvent> events;
    events.push_back(
        {"calendarEvent",
         "adds an event, e.g. a meeting: {\"title\", \"in\" (minutes from now, 10), \"minutes\" "
         "(30), \"url\", \"location\", \"notes\", \"calendar\" (a title; added when new), "
         "\"color\" (\"#rrggbb\" of a new calendar), \"allDay\", \"status\" (\"confirmed\", "
         "\"tentative\", \"canceled\"), \"declined\"}; answers its \"id\"",
         [this](const nlohmann::json& request) -> nlohmann::json {
             using namespace simfield;
             const auto title = optionalString(request, "title");
             // The limit handed over is 7 * 24 * 60 = 10080, a week in minutes.
             const double in = optionalCoordinate(request, "in", 7 * 24 * 60).value_or(10);
             const double minutes = optionalPositive(request, "minutes", 7 * 24 * 60).value_or(30);
             const auto url = optionalString(request, "url");
             const auto location = optionalString(request, "location");
             const auto notes = optionalString(request, "notes");
             const auto calendarTitle = optionalString(request, "calendar");
             const auto colorText = optionalString(request, "color");
             const bool allDay = optionalBool(request, "allDay").value_or(false);
             const auto statusText = optionalString(request, "status");
             const bool declined = optionalBool(request, "declined").value_or(false);

             std::optional<CalendarColor> color;
             if (colorText && !(color = parseColor(*colorText))) reject("color", "\"#rrggbb\"");
             auto status = CalendarEventStatus::none;
             if (statusText) {
                 if (*statusText == "confirmed")
                     status = CalendarEventStatus::confirmed;
                 else if (*statusText == "tentative")
                     status = CalendarEventStatus::tentative;
                 else if (*statusText == "canceled")
                     status = CalendarEventStatus::canceled;
                 else
                     reject("status", "\"confirmed\", \"tentative\" or \"canceled\"");
             }

             CalendarEvent event;
             event.title = title;
             // Minutes are held as a double with a ratio of 60 seconds, so fractions survive until
             // the cast: 1.5 lands 90 seconds from now.
             event.start =
                 clock_.wallNow() + std::chrono::duration_cast<rt::Duration>(
                                        std::chrono::duration<double, std::ratio<60>>(in));
             event.end = event.start + std::chrono::duration_cast<rt::Duration>(
                                           std::chrono::duration<double, std::ratio<60>>(minutes));
             event.allDay = allDay;
             event.status = status;
             event.url = url;
             event.location = location;
             event.notes = notes;
             if (calendarTitle) {
                 // The title must match exactly. A color sent along with the title of an existing
                 // calendar changes nothing.
                 auto it =
                     std::find_if(calendars_.begin(), calendars_.end(),
                                  [&](const CalendarInfo& c) { return c.title == *calendarTitle; });
                 if (it == calendars_.end()) {
                     // Numbered from the size of the list: with just the initial "calendar-1"
                     // present, the first added calendar becomes "calendar-2".
                     addCalendar({"calendar-" + std::to_string(calendars_.size() + 1),
                                  *calendarTitle, color.value_or(CalendarColor{1.0, 0.58, 0.0})});
                     event.calendar = calendars_.back();
                 } else {
                     event.calendar = *it;
                 }
             } else if (defaultCalendar_) {
                 event.calendar = calendar(*defaultCalendar_);
             }
             if (declined)
                 event.attendees = std::vector<CalendarAttendee>{
                     {"Organizer", false, ParticipantStatus::accepted},
                     {"Me", true, ParticipantStatus::declined}};
             // Chosen here rather than left to `add`, because both identifiers are to be equal;
             // `add` keeps an identifier that is not empty.
             event.calendarItemIdentifier = freshIdentifier();
             event.eventIdentifier = event.calendarItemIdentifier;
             return {{"id", add(std::move(event))}};
         }});
    events.push_back({"calendarRemove", "removes an event: {\"id\"}",
                      [this](const nlohmann::json& request) -> nlohmann::json {
                          const auto id = simfield::optionalString(request, "id");
                          // `id` is dereferenced right after this, so the code relies on `reject`
                          // not returning.
                          if (!id) simfield::reject("id", "a string");
                          if (!remove(*id)) throw SimControl::BadRequest("no event " + *id);
                          return nullptr;
                      }});
    events.push_back(
        {"calendarAccess",
         "the calendar permission: {\"status\" (\"notDetermined\", \"restricted\", \"denied\", "
         "\"fullAccess\", \"writeOnly\"), \"answer\" (how the access question is answered: "
         "true, false)}",
         [this](const nlohmann::json& request) -> nlohmann::json {
             const auto statusText = simfield::optionalString(request, "status");
             const auto answer = simfield::optionalBool(request, "answer");
             std::optional<CalendarAuthorization> status;
             if (statusText) {
                 static const std::pair<std::string_view, CalendarAuthorization> names[] = {
                     {"notDetermined", CalendarAuthorization::notDetermined},
                     {"restricted", CalendarAuthorization::restricted},
                     {"denied", CalendarAuthorization::denied},
                     {"fullAccess", CalendarAuthorization::fullAccess},
                     {"writeOnly", CalendarAuthorization::writeOnly}};
                 status = simfield::choice("status", *statusText, names);
             }
             // A new `answer` applies to later requests; questions already open keep waiting for
             // `answerPendingRequests`. A field left out keeps its present setting.
             if (status) setAuthorization(*status);
             if (answer) setAnswer(*answer);
             return nullptr;
         }});
    return events;
}

}  // namespace platform
