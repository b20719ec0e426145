/*
 * Builds the calendar tile as a single observed view, rebuilt when the monitor's access or events
 * change. Each rebuild picks one event through shownEvent() and hands that same copy to the title,
 * the line below it, the click and the join button, so they agree with each other until the next
 * rebuild. Between rebuilds a timeline redraws just the line below the title. Clicks end in open()
 * or join(), which pair closing the hub with a call into the monitor or the workspace.
 */
#include "focus/HubCalendarTile.h"

#include "app/L10n.h"
#include "focus/CalendarIsland.h"
#include "island/Observing.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace focus {

std::optional<CalendarMonitor::Event> HubCalendarTile::shownEvent() const {
    // Access is tested before the list, and front() is reached only when the list has an entry.
    // The event is returned by value, so it stays usable after the monitor replaces its list.
    if (*calendar.access != CalendarMonitor::Access::granted || calendar.events->empty())
        return std::nullopt;
    return calendar.events->front();
}

std::string HubCalendarTile::subtitle(const std::optional<CalendarMonitor::Event>& event,
                                      rt::WallTime now) const {
    // Access decides first; the event matters only once access is granted.
    switch (*calendar.access) {
        case CalendarMonitor::Access::notDetermined:
            return app::L("İzin vermek için tıkla");
        case CalendarMonitor::Access::denied:
            return app::L("Takvim izni kapalı");
        case CalendarMonitor::Access::granted:
            break;
    }
    if (!event) return app::L("Önümüzdeki 24 saatte etkinlik yok");
    // The comparison is strict: for an event from 14:00 to 15:00, at exactly 14:00 the line
    // already reads as running and names 15:00 as the end.
    if (event->start > now)
        return CalendarIsland::clockTime(event->start) + " · " +
               CalendarIsland::relative(*event, now);
    return app::L("Sürüyor · bitiş %@", {CalendarIsland::clockTime(event->end)});
}

void HubCalendarTile::open(const std::optional<CalendarMonitor::Event>& event) const {
    // An empty close is allowed here; calling an empty std::function would throw.
    if (close) close();
    switch (*calendar.access) {
        case CalendarMonitor::Access::notDetermined:
            calendar.start();
            break;
        case CalendarMonitor::Access::granted:
            // This is the event the tile showed when it was built, not a fresh lookup, so the
            // click opens what the user saw.
            if (event)
                CalendarMonitor::open(workspace, *event);
            else
                CalendarMonitor::openApp(workspace);
            break;
        case CalendarMonitor::Access::denied:
            workspace.openURL(calendarPrivacy);
            break;
    }
}

// Joins before closing, the reverse of the order in open().
void HubCalendarTile::join(const CalendarMonitor::Meeting& meeting) const {
    CalendarMonitor::join(workspace, meeting);
    if (close) close();
}

ui::View HubCalendarTile::body() const {
    // The builder runs again long after this call returns, so it holds a copy of the tile. The
    // copy's reference members still point to the same monitor and workspace.
    const HubCalendarTile tile = *this;
    return island::observing(
        {calendar.access.objectWillChange(), calendar.events.objectWillChange()}, [tile] {
            using namespace ui;
            const auto event = tile.shownEvent();
            const Color accent = event ? event->color : Color::red;
            View label =
                HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                       {Image("calendar")
                            .font(15, FontWeight::semibold)
                            .foregroundColor(accent)
                            .frame(24, 24),
                        VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                               {Text(event ? event->title : app::L("Takvim"))
                                    .font(11.5, FontWeight::semibold)
                                    .lineLimit(1),
                                TimelineView(TimelineSchedule::every(15),
                                             [tile, event](const TimelineContext& context) {
                                                 return Text(tile.subtitle(event, context.date))
                                                     .font(10.5)
                                                     .monospacedDigit()
                                                     .foregroundColor(Color::white.opacity(0.6))
                                                     .lineLimit(1);
                                             })})
                            // The texts take what they need before the space between.
                            .layoutPriority(1),
                        Spacer(0)})
                    .frame({.maxWidth = 10000, .maxHeight = 10000, .alignment = Alignment::leading})
                    .contentShape(Rectangle());
            // The join button is added as a sibling of this button, not inside its label, so each
            // keeps its own click.
            std::vector<View> row{Button(label, [tile, event] { tile.open(event); })
                                      .buttonStyle(ButtonStyle::plain)
                                      .id("calendar-tile-open")};
            if (event && event->meeting) {
                const auto meeting = *event->meeting;
                row.push_back(CalendarIsland::joinButton(meeting, 11, 10, 24, [tile, meeting] {
                                  tile.join(meeting);
                              }).id("calendar-tile-join"));
            }
            // Without tileBackground the rectangle is still drawn, with opacity 0, so both cases
            // share one layout.
            return HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(row))
                .padding(Edges::horizontal, 7)
                .frame({.maxWidth = 10000, .minHeight = 40, .maxHeight = 40})
                .background(RoundedRectangle(12).fill(
                    Color::white.opacity(tile.tileBackground ? 0.08 : 0)));
        });
}

}  // namespace focus
