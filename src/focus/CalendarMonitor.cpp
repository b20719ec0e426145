/*
 * Turns the calendar store's events into the published list, and finds and opens the links that
 * belong to them. Once started, the timer, the store observer and the answer to the access request
 * lead to refresh(), which reads the authorization anew, queries a time window, filters with
 * keeps(), sorts, and converts each event with makeEvent(), which in turn calls meeting(). The
 * callbacks are wrapped by `lifetime_`, so none touches a destroyed monitor. While `overridden` is
 * set, neither start() nor refresh() writes over values set from outside. The link and address
 * helpers are static and work without a monitor.
 */
#include "focus/CalendarMonitor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include <QUrl>

#include "app/L10n.h"
#include "app/Log.h"
#include "rt/Text.h"

namespace focus {

namespace {

constexpr double kRefreshSeconds = 30;
// The query reaches back so that an event already under way can still be listed; those in the
// window that are over are dropped by keeps().
constexpr auto kBefore = std::chrono::seconds(3600);
constexpr auto kAhead = std::chrono::seconds(86400);

// Link characters: everything up to white space, an angle bracket or a quote
// of the surrounding text.
#define LINK "[^\\s<>\"']+"
// A host with any number of subdomains, so that "us02web.zoom.us" is Zoom
// and "notzoom.us" is not.
#define SUBDOMAINS "(?:[a-z0-9_-]+\\.)*"

// Schemes the meeting applications register for themselves.
constexpr const char* kAppSchemes[] = {"zoommtg", "zoomus",   "msteams",
                                       "webex",   "facetime", "slack"};

// Without a colon the result is empty, which equals none of the accepted schemes. Lowercasing lets
// "HTTPS" compare equal, and the fixed "en" avoids Turkish casing, where the "I" of "FACETIME"
// would turn into a dotless letter.
std::string schemeOf(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return {};
    return rt::lowercased(url.substr(0, colon), "en");
}

}  // namespace

const std::vector<CalendarMonitor::Service>& CalendarMonitor::services() {
    // The patterns accept http as well as https; it is meeting() that refuses the plain http
    // matches, through isJoinable().
    static const std::vector<Service> table = {
        {"Zoom", "https?://" SUBDOMAINS "zoom\\.us/(?:j|my|w|wc)/" LINK},
        {"Google Meet", "https?://meet\\.google\\.com/[a-z0-9-]+"},
        {"Teams", "https?://teams\\.(?:microsoft|live)\\.com/" LINK},
        {"Webex", "https?://" SUBDOMAINS "webex\\.com/" LINK},
        {"FaceTime", "https?://facetime\\.apple\\.com/join" LINK},
        {"Slack", "https?://app\\.slack\\.com/huddle/" LINK},
        {"Whereby", "https?://whereby\\.com/" LINK},
    };
    return table;
}

#undef LINK
#undef SUBDOMAINS

CalendarMonitor::CalendarMonitor(rt::MainLoop& loop, platform::Calendar& calendar)
    : loop_(loop), calendar_(calendar) {}

// Whatever is neither full access nor undecided counts as denied, write-only included, because the
// monitor has to read events. start() therefore looks at the raw status to tell write-only from a
// refusal.
CalendarMonitor::Access CalendarMonitor::accessFor(platform::CalendarAuthorization status) {
    switch (status) {
        case platform::CalendarAuthorization::fullAccess:
            return Access::granted;
        case platform::CalendarAuthorization::notDetermined:
            return Access::notDetermined;
        default:
            return Access::denied;
    }
}

std::string CalendarMonitor::name(Access access) {
    switch (access) {
        case Access::notDetermined:
            return "notDetermined";
        case Access::granted:
            return "granted";
        case Access::denied:
            return "denied";
    }
    return {};
}

void CalendarMonitor::publishAccess() {
    access = accessFor(calendar_.authorizationStatus());
}

void CalendarMonitor::start() {
    // The timer doubles as the started flag. A call made while `overridden` returns before setting
    // it, so a later call can still start the monitor.
    if (timer_.isValid() || overridden) return;
    const auto status = calendar_.authorizationStatus();
    access = accessFor(status);
    if (*access == Access::notDetermined || status == platform::CalendarAuthorization::writeOnly) {
        auto answered = lifetime_.guard([this] {
            // `overridden` is tested again because it may have been set while the question was
            // open. The answer's own flag is ignored: the status is read back from the store
            // instead.
            if (!overridden) publishAccess();
            app::Log::write("takvim izni: " + name(*access));
            refresh();
        });
        // The answer may come on any thread, even inside the request.
        calendar_.requestFullAccess([this, answered](bool) mutable { loop_.post(answered); });
    }
    // Observer and timer are set up even without access, so a permission granted later in the
    // system settings is noticed at the next tick.
    observer_ =
        calendar_.storeChanged().sink(lifetime_.guard([this](const rt::Unit&) { refresh(); }));
    timer_ = loop_.every(rt::seconds(kRefreshSeconds), lifetime_.guard([this] { refresh(); }));
    refresh();
}

bool CalendarMonitor::keeps(const platform::CalendarEvent& e, rt::WallTime now) {
    // The end is exclusive: an event that ends exactly at `now` is already dropped.
    if (e.allDay || e.status == platform::CalendarEventStatus::canceled || e.end <= now)
        return false;
    if (!e.attendees) return true;
    // Only the user's own reply matters, and the first attendee marked as the current user
    // decides. Without such an entry the event stays, whatever the others answered.
    for (const auto& attendee : *e.attendees)
        if (attendee.isCurrentUser) return attendee.status != platform::ParticipantStatus::declined;
    return true;
}

void CalendarMonitor::refresh() {
    if (overridden) return;
    publishAccess();
    if (*access != Access::granted) {
        // Losing access clears the list, so events read earlier do not linger; the test keeps an
        // empty list from being published again at each tick.
        if (!events->empty()) events = std::vector<Event>{};
        return;
    }
    // One reading of the clock serves both the window and the filter, so they cannot disagree
    // about what has ended.
    const auto now = loop_.wallNow();
    auto found = calendar_.events(now - kBefore, now + kAhead);
    std::erase_if(found, [&](const platform::CalendarEvent& e) { return !keeps(e, now); });
    // The sort is stable: events with the same start keep the store's order, and a mere swap by
    // the sort cannot make the list look changed.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<Event> next;
    next.reserve(found.size());
    for (const auto& e : found) next.push_back(makeEvent(e));
    // Must run before the assignment below: it needs the old list's size, and the move empties
    // `next`. Only a changed count is logged, not a changed title.
    if (next.size() != events->size())
        app::Log::write("takvim: önümüzdeki 24 saatte " + std::to_string(next.size()) +
                        " etkinlik");
    if (next != *events) events = std::move(next);
}

std::string CalendarMonitor::secondsText(double seconds) {
    // In fixed notation a double can take 309 digits before the point, or more than 320 after it
    // for tiny values, so 400 characters hold any finite one.
    char buffer[400];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::to_string(seconds);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// The start is part of the identity because occurrences of a repeating event can share one
// identifier.
std::string CalendarMonitor::eventID(const std::string& eventIdentifier, rt::WallTime start) {
    return eventIdentifier + "-" +
           secondsText(std::chrono::duration<double>(start.time_since_epoch()).count());
}

CalendarMonitor::Event CalendarMonitor::makeEvent(const platform::CalendarEvent& e) {
    Event event;
    event.eventIdentifier = e.eventIdentifier.value_or(e.calendarItemIdentifier);
    event.id = eventID(event.eventIdentifier, e.start);
    event.title = e.title && !e.title->empty() ? *e.title : app::L("Etkinlik");
    event.start = e.start;
    event.end = e.end;
    if (e.location) {
        // A location of nothing but blanks is left unset. The search for a meeting below still
        // gets the untrimmed text.
        auto location = rt::trimmed(*e.location);
        if (!location.empty()) event.location = std::move(location);
    }
    event.color = e.calendar ? ui::Color(e.calendar->color.red, e.calendar->color.green,
                                         e.calendar->color.blue)
                             : ui::Color::red;
    // The order is the priority: a link in the event's own URL field wins over one in the
    // location, and that over the notes.
    event.meeting = meeting({e.url, e.location, e.notes});
    return event;
}

bool CalendarMonitor::isJoinable(const std::string& url) {
    const auto scheme = schemeOf(url);
    if (scheme == "https") return true;
    return std::any_of(std::begin(kAppSchemes), std::end(kAppSchemes),
                       [&](const char* s) { return scheme == s; });
}

std::optional<CalendarMonitor::Meeting> CalendarMonitor::meeting(
    const std::vector<std::optional<std::string>>& texts) {
    // Compiled once, in table order; a pattern that does not compile stays
    // out, as it would be skipped at every search.
    static const auto compiled = [] {
        std::vector<std::pair<std::string, std::optional<rt::Regex>>> list;
        for (const auto& service : services())
            list.emplace_back(service.name,
                              rt::Regex::compile(service.pattern, rt::Regex::caseInsensitive));
        return list;
    }();
    for (const auto& text : texts) {
        if (!text || text->empty()) continue;
        for (const auto& [service, regex] : compiled) {
            if (!regex) continue;
            auto match = regex->firstMatch(*text);
            if (!match) continue;
            const std::string& url = match->str();
            // Plain http would send the meeting's key in clear: not a link
            // the join button may open.
            if (!isJoinable(url)) continue;
            // The patterns take nearly any character after the host, so strict parsing weeds out
            // text that is no well-formed URL.
            if (!QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid()) continue;
            return Meeting{service, url};
        }
    }
    return std::nullopt;
}

bool CalendarMonitor::join(platform::Workspace& workspace, const Meeting& meeting) {
    // Checked again because `Meeting` is a plain struct that a caller can fill without meeting().
    if (!isJoinable(meeting.url)) return false;
    return workspace.openURL(meeting.url);
}

std::string CalendarMonitor::showURL(const std::string& eventIdentifier) {
    // One path segment: "/" is encoded too, so an identifier can never add
    // segments of its own.
    static constexpr const char* kKept = "-._~!$&'()*+,;=:@";
    std::string encoded;
    // The unsigned type matters: a negative char would be invalid for isalnum and would index
    // outside `hex`.
    for (unsigned char c : eventIdentifier) {
        // The test for zero is needed because strchr also finds the terminator, which would let a
        // NUL byte through. Bytes from 128 up are encoded one by one: "/" becomes "%2F", and "é"
        // in UTF-8 becomes "%C3%A9".
        if ((c < 128 && std::isalnum(c)) || (c && std::strchr(kKept, c))) {
            encoded += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return "ical://ekevent/" + encoded + "?method=show&options=more";
}

void CalendarMonitor::open(platform::Workspace& workspace, const Event& event) {
    if (!workspace.openURL(showURL(event.eventIdentifier))) openApp(workspace);
}

void CalendarMonitor::openApp(platform::Workspace& workspace) {
    auto app = workspace.urlForApplication("com.apple.iCal");
    if (!app) return;
    workspace.openApplication(*app);
}

}  // namespace focus
