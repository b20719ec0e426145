/*
 * Turns one calendar event into the pieces an island activity is made of: a countdown, a ring, an
 * expanded row and a tap action. The activity builder copies the event into each view, and the
 * views read the time anew from a one-second timeline instead of storing it. The texts and the
 * ring derive from the same signed difference between start and now, so they switch from counting
 * down to started at the same moment. Joining, opening and hiding are handed to the calendar
 * monitor or to the caller's callback.
 */
#include "focus/CalendarIsland.h"

#include <algorithm>
#include <cmath>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "rt/LocaleFormat.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/controls/Label.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace focus {

namespace {

// Signed and with fractions: negative once the start has passed, which callers use to tell a
// coming event from a started one.
double secondsLeft(rt::WallTime start, rt::WallTime now) {
    return std::chrono::duration<double>(start - now).count();
}

// Rounding up keeps a coming event from showing zero: 61 seconds give 2, 60 give 1 and half a
// second still gives 1. Callers check that `left` is positive first, since -30 would give 0.
int64_t minutesLeft(double left) {
    return static_cast<int64_t>(std::ceil(left / 60));
}

}  // namespace

// The "j" in the skeleton lets the locale pick the 12- or 24-hour cycle. Times are shown in the
// system's zone.
std::string CalendarIsland::clockTime(rt::WallTime moment) {
    return rt::formatDateSkeleton(moment, "jmm", app::L10n::locale(), rt::systemTimeZone());
}

std::string CalendarIsland::shortText(rt::WallTime start, rt::WallTime now) {
    const double left = secondsLeft(start, now);
    if (left > 0) return app::Fmt::duration(minutesLeft(left));
    return app::L("Şimdi");
}

std::string CalendarIsland::relative(const CalendarMonitor::Event& event, rt::WallTime now) {
    // This strict comparison matches `left > 0` in shortText: at the exact start both take the
    // started branch, so "Şimdi" is never placed inside "%@ sonra".
    if (now < event.start) return app::L("%@ sonra", {shortText(event.start, now)});
    return app::L("Başladı");
}

// Carries no date, so an event from 23:00 to 01:00 shows just those two times.
std::string CalendarIsland::timeRange(const CalendarMonitor::Event& event) {
    return clockTime(event.start) + "–" + clockTime(event.end);
}

ui::View CalendarIsland::joinButton(const CalendarMonitor::Meeting& meeting, double fontSize,
                                    double padding, double height, std::function<void()> action) {
    using namespace ui;
    return Button(Label(app::L("Katıl"), "video.fill")
                      .font(fontSize, FontWeight::semibold)
                      .foregroundColor(Color::white)
                      .padding(Edges::horizontal, padding)
                      .frame({.height = height})
                      .background(Color::green, Capsule())
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .help(app::L("%@ toplantısına katıl", {meeting.service}));
}

double CalendarRing::fraction(double left, double lead) {
    return std::clamp(left / std::max(lead, 60.0), 0.0, 1.0);
}

ui::View CalendarRing::body() const {
    using namespace ui;
    // Local copies let the timeline's closure run at later ticks without reaching back into this
    // struct.
    const auto e = event;
    const double lead_ = lead;
    const double size_ = size;
    return TimelineView(TimelineSchedule::every(1), [e, lead_,
                                                     size_](const TimelineContext& context) {
        const double left = secondsLeft(e.start, context.date);
        View centre;
        // From the start on there is no number to count, so a symbol takes its place.
        if (left > 0) {
            centre = Text(std::to_string(minutesLeft(left)))
                         .font(0.45 * size_, FontWeight::bold, FontDesign::rounded)
                         .monospacedDigit()
                         .minimumScaleFactor(0.6)
                         .foregroundColor(e.color);
        } else {
            centre = Image(e.meeting ? "video.fill" : "calendar")
                         .font(0.4 * size_, FontWeight::bold)
                         .foregroundColor(e.color);
        }
        // A faint full circle lies under the remaining arc. The turn by -90 degrees moves the
        // arc's origin from the right to the top, and the one-second linear animation spans the
        // gap between ticks, so the arc glides instead of jumping.
        return ZStack(
                   {Circle().stroke(e.color.opacity(0.3), 2.5),
                    Circle()
                        .trim(0, fraction(left, lead_))
                        .stroke(e.color, StrokeStyle{.lineWidth = 2.5, .lineCap = LineCap::round})
                        .rotationEffect(Angle::degrees(-90))
                        .animation(Animation::linear(1), left),
                    centre})
            .frame(size_, size_);
    });
}

// The text changes by the minute, but ticking each second makes the change to "Şimdi" show within
// about a second of the start.
ui::View CalendarCountdown::body() const {
    using namespace ui;
    const auto e = event;
    return TimelineView(TimelineSchedule::every(1), [e](const TimelineContext& context) {
        return Text(CalendarIsland::shortText(e.start, context.date))
            .font(13, FontWeight::semibold, FontDesign::rounded)
            .monospacedDigit()
            .foregroundColor(e.color);
    });
}

std::string CalendarExpanded::detail(rt::WallTime now) const {
    std::string text =
        CalendarIsland::relative(event, now) + " · " + CalendarIsland::timeRange(event);
    // A meeting's service wins over the location; with neither, the text ends after the time
    // range.
    if (event.meeting)
        text += " · " + event.meeting->service;
    else if (event.location)
        text += " · " + *event.location;
    return text;
}

ui::View CalendarExpanded::body() const {
    using namespace ui;
    // The timeline's closure needs the event later, so it keeps a copy of the whole struct rather
    // than `this`.
    const CalendarExpanded self = *this;
    std::vector<View> row{Capsule().fill(event.color).frame(4, 36),
                          VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                                 {Text(event.title).font(13, FontWeight::semibold).lineLimit(1),
                                  TimelineView(TimelineSchedule::every(1),
                                               [self](const TimelineContext& context) {
                                                   return Text(self.detail(context.date))
                                                       .font(11)
                                                       .monospacedDigit()
                                                       .foregroundColor(Color::white.opacity(0.6))
                                                       .lineLimit(1);
                                               })})
                              // The texts take what they need before the space between.
                              .layoutPriority(1),
                          Spacer(8)};
    if (event.meeting) {
        // Pointer and meeting are captured by value for a press that comes later. Without a
        // workspace the button still appears but does nothing.
        auto* workspace_ = workspace;
        const auto meeting = *event.meeting;
        row.push_back(CalendarIsland::joinButton(meeting, 12, 12, 28, [workspace_, meeting] {
                          if (workspace_) CalendarMonitor::join(*workspace_, meeting);
                      }).id("calendar-join"));
    }
    // An empty callback leaves the hide button out.
    if (dismiss) {
        row.push_back(Image("xmark")
                          .font(10, FontWeight::bold)
                          .foregroundColor(Color::white.opacity(0.6))
                          .frame(24, 24)
                          .background(Circle().fill(Color::white.opacity(0.12)))
                          .contentShape(Circle())
                          .onTapGesture(dismiss)
                          .help(app::L("Bu etkinliği gizle"))
                          .id("calendar-hide"));
    }
    return HStack({.alignment = VerticalAlignment::center, .spacing = 10}, std::move(row));
}

// `alert` changes nothing but the id, and `lead` only reaches the ring.
island::IslandActivity CalendarIsland::activity(const CalendarMonitor::Event& event, bool alert,
                                                double lead, std::function<void()> dismiss,
                                                platform::Workspace& workspace) {
    using namespace ui;
    island::IslandActivity activity;
    activity.id = alert ? "calendar-alert" : "calendar";
    activity.priority = 4;
    activity.leading =
        Image("calendar").font(13, FontWeight::semibold).foregroundColor(event.color);
    activity.trailing = CalendarCountdown{event};
    activity.minimal = CalendarRing{event, lead, 20};
    activity.expanded = CalendarExpanded{event, std::move(dismiss), &workspace};
    activity.expandedHeight = 54;
    // The event is copied because the parameter is a reference that may be gone by the time of a
    // tap; the workspace is held by reference.
    activity.action = [&workspace, event] { CalendarMonitor::open(workspace, event); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace focus
