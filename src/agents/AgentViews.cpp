/*
 * Builds the views that show agent sessions around the notch and in the expanded list.
 * AgentLeading, AgentTrailing and AgentList wrap their content in island::observing, whose builder
 * reads the monitor's sessions afresh each time it runs. They pass plain values down to the
 * figure, the state badge and the usage bar, which do not observe the monitor themselves. Clicks
 * travel the other way: a row asks the monitor to focus the session's host, and its reply button
 * calls the list's onReply.
 */
#include "agents/AgentViews.h"

#include <cmath>
#include <limits>

#include "agents/AgentFigure.h"
#include "island/Observing.h"
#include "app/Fmt.h"
#include "app/L10n.h"
#include "rt/LocaleFormat.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Path.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/stacks/Stack.h"

namespace agents {

using State = AgentMonitor::State;
using Session = AgentMonitor::Session;

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// new state. The empty string is reached only by a value outside the enum.
std::string agentStateLabel(State state) {
    switch (state) {
        case State::working:
            return app::L("Çalışıyor");
        case State::approval:
            return app::L("Onay bekliyor");
        case State::input:
            return app::L("Girdi bekliyor");
        case State::done:
            return app::L("Bitti");
    }
    return {};
}

// Session rows colour their label with this. AgentStateBadge picks its own colours, so a change
// here must be repeated there to keep the two alike.
ui::Color agentStateColor(State state) {
    switch (state) {
        case State::working:
            return ui::Color::white.opacity(0.7);
        case State::approval:
            return ui::Color::orange;
        case State::input:
            return ui::Color::blue;
        case State::done:
            return ui::Color::green;
    }
    return ui::Color::white;
}

// Product names stay untranslated. A value outside the enum gets the same general word as other.
std::string agentDisplayName(AgentMonitor::Agent agent) {
    switch (agent) {
        case AgentMonitor::Agent::claude:
            return "Claude Code";
        case AgentMonitor::Agent::codex:
            return "Codex";
        case AgentMonitor::Agent::other:
            break;
    }
    return app::L("Ajan");
}

namespace {

// As a maximum width or height it sets no upper limit on a frame.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

rt::Publisher<rt::Unit> sessionChanges(const AgentMonitor& monitor) {
    return monitor.sessions.objectWillChange();
}

}  // namespace

// List order decides here, not urgency: done, working, approval gives the working session, while
// badgeState would give approval for the same list. If all are done the first is returned, and an
// empty list gives nothing. The result is a copy, so it does not depend on the list staying
// unchanged.
std::optional<Session> AgentLeading::focusSession(const std::vector<Session>& sessions) {
    for (const auto& s : sessions)
        if (s.state != State::done) return s;
    if (!sessions.empty()) return sessions.front();
    return std::nullopt;
}

ui::View AgentLeading::body() const {
    // The builder captures the monitor's address and copies of the fields instead of this, so it
    // does not depend on the lifetime of this struct. The monitor itself must live as long as the
    // builder can run.
    const AgentMonitor* m = &monitor;
    const double figureSize = size;
    const bool isCentered = centered;
    return island::observing({sessionChanges(monitor)}, [m, figureSize, isCentered] {
        // With no session at all, the figure falls back to claude in the working state.
        auto focus = focusSession(*m->sessions);
        return ui::View(AgentFigure{focus ? focus->agent : AgentMonitor::Agent::claude,
                                    focus ? focus->state : State::working, figureSize, focus,
                                    isCentered});
    });
}

// Approval returns at once because nothing outranks it. Input is only remembered, as a later
// session may still need approval: input followed by approval gives approval. Done sessions change
// nothing, so a list that is empty or entirely done gives working.
State AgentTrailing::badgeState(const std::vector<Session>& sessions) {
    bool input = false;
    for (const auto& s : sessions) {
        if (s.state == State::approval) return State::approval;
        if (s.state == State::input) input = true;
    }
    return input ? State::input : State::working;
}

ui::View AgentTrailing::body() const {
    const AgentMonitor* m = &monitor;
    return island::observing({sessionChanges(monitor)}, [m] {
        using namespace ui;
        int active = 0;
        for (const auto& s : *m->sessions)
            if (s.state != State::done) ++active;
        std::vector<View> items;
        // A count of one would add nothing to the badge, so the number starts at two. With
        // working, done and input sessions it shows 2.
        if (active >= 2)
            items.push_back(Text(std::to_string(active))
                                .font(11, FontWeight::semibold, FontDesign::rounded)
                                .foregroundColor(Color::white.opacity(0.7))
                                .id("count"));
        // The badge moves from first to second place when the count appears; its id names it
        // independently of that position.
        items.push_back(View(AgentStateBadge{badgeState(*m->sessions)}).id("badge"));
        return HStack({.alignment = VerticalAlignment::center, .spacing = 4}, std::move(items));
    });
}

ui::View AgentStateBadge::body() const {
    using namespace ui;
    switch (state) {
        case State::working:
            return TimelineView(TimelineSchedule::animation(0.05),
                                [](const TimelineContext& context) {
                                    double whole;
                                    // modf keeps the fraction of the current second, so the arc
                                    // makes one turn per second: at .25 it stands at 90 degrees,
                                    // and a step of 0.05 s moves it 18 degrees. As the angle comes
                                    // from the clock, no start time has to be stored. The whole
                                    // seconds are not needed, but modf demands a place to put
                                    // them.
                                    const double turn = std::modf(
                                        rt::toSeconds(context.date.time_since_epoch()), &whole);
                                    return Circle()
                                        .trim(0, 0.7)
                                        .stroke(Color::white.opacity(0.8),
                                                StrokeStyle{.lineWidth = 2,
                                                            .lineCap = LineCap::round,
                                                            .lineJoin = LineJoin::miter,
                                                            .miterLimit = 10})
                                        .rotationEffect(Angle::degrees(turn * 360));
                                })
                .frame(12, 12);
        case State::approval:
            return Image("exclamationmark.circle.fill")
                .font(14, FontWeight::semibold)
                .foregroundColor(Color::orange);
        case State::input:
            return Circle().fill(Color::blue).frame(8, 8);
        case State::done:
            return Image("checkmark.circle.fill")
                .font(14, FontWeight::semibold)
                .foregroundColor(Color::green);
    }
    return View();
}

namespace {

// One row of the list: figure, project over message, an optional reply button and the state label.
// The session is copied into both click handlers, so they act on it as it was when the row was
// built.
ui::View sessionRow(AgentMonitor& monitor, const Session& session,
                    const std::function<void(const Session&)>& onReply) {
    using namespace ui;
    std::vector<View> row;
    row.push_back(View(AgentFigure{session.agent, session.state, 17, session, false}));
    // The text column has the higher layout priority, while each of its texts is held to one line.
    // An empty message is replaced by the agent's name, so the second line is not blank.
    row.push_back(
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
               {Text(session.project)
                    .font(12, FontWeight::semibold)
                    .foregroundColor(Color::white)
                    .lineLimit(1),
                Text(session.message.empty() ? agentDisplayName(session.agent) : session.message)
                    .font(10.5)
                    .foregroundColor(Color::white.opacity(0.55))
                    .lineLimit(1)})
            .layoutPriority(1));
    row.push_back(Spacer(6));
    if (session.canFollowUp) {
        row.push_back(Button(Image("arrowshape.turn.up.left.fill")
                                 .font(10, FontWeight::semibold)
                                 .frame(24, 22)
                                 .background(Color::white.opacity(0.14), Capsule())
                                 .contentShape(Capsule()),
                             [onReply, session] {
                                 // onReply may be unset, and calling an empty std::function
                                 // throws.
                                 if (onReply) onReply(session);
                             })
                          .buttonStyle(ButtonStyle::plain)
                          .help(app::L("Claude'a yaz"))
                          .id("reply"));
    }
    // fixedSize keeps the state label at its full width, so a long project name or message has to
    // give way instead.
    row.push_back(Text(agentStateLabel(session.state))
                      .font(10.5, FontWeight::medium)
                      .foregroundColor(agentStateColor(session.state))
                      .lineLimit(1)
                      .fixedSize());
    AgentMonitor* m = &monitor;
    // The whole row is the button, and the rectangular content shape includes the gaps between its
    // items in the clickable area. The reply button sits inside it with a handler of its own.
    return Button(HStack({.alignment = VerticalAlignment::center, .spacing = 8}, std::move(row))
                      .frame({.maxWidth = kUnbounded})
                      .frame({.height = 36})
                      .contentShape(Rectangle()),
                  [m, session] { m->focusHost(session); })
        .buttonStyle(ButtonStyle::plain);
}

}  // namespace

ui::View AgentList::body() const {
    AgentMonitor* m = &monitor;
    auto reply = onReply;
    // Usage has its own publisher, so both are listed; with sessions alone, a usage change would
    // not redraw the bar.
    return island::observing(
        {sessionChanges(monitor), monitor.usage.objectWillChange()}, [m, reply] {
            using namespace ui;
            std::vector<View> rows;
            const auto& sessions = *m->sessions;
            // Shows at most the first three sessions, in the monitor's order. The row id comes
            // from the session's id, not its index, so a row stays tied to its session when the
            // order changes.
            for (size_t i = 0; i < sessions.size() && i < 3; ++i)
                rows.push_back(sessionRow(*m, sessions[i], reply).id("row-" + sessions[i].id));
            // The bar needs a usage value that also yields something for the present time. That is
            // judged when the builder runs; no timer here repeats the check.
            if (const auto& usage = *m->usage) {
                if (auto current = usage->current(m->now()))
                    rows.push_back(View(AgentUsageBar{*current}).id("usage"));
            }
            return VStack({.alignment = HorizontalAlignment::center, .spacing = 4}, std::move(rows))
                .frame({.maxWidth = kUnbounded, .maxHeight = kUnbounded, .alignment = Alignment::top});
        });
}

// Both limits are inclusive and tested from the top: 90 is red, 70 is orange, 69.9 is white. The
// value is compared unrounded, so 89.6 is still orange although the text beside it rounds to 90.
ui::Color AgentUsageBar::meterColor(double used) {
    if (used >= 90) return ui::Color::red;
    if (used >= 70) return ui::Color::orange;
    return ui::Color::white.opacity(0.8);
}

ui::View AgentUsageBar::meter(const std::string& title, const AgentMonitor::Usage::Window& window,
                              const std::optional<std::string>& reset) {
    using namespace ui;
    // One colour serves both the fill and the percentage, so they change together.
    const Color color = meterColor(window.used);
    // The fill is a share of the 44-wide track with a minimum of 3, so low use stays visible: 50
    // gives 22, while 5 would give 2.2 and is drawn as 3. Leading alignment makes it grow from the
    // leading edge.
    std::vector<View> items{
        Text(title).foregroundColor(Color::white.opacity(0.55)),
        ZStack({.alignment = Alignment::leading},
               {Capsule().fill(Color::white.opacity(0.15)).frame(44, 4),
                Capsule().fill(color).frame(std::max(44 * window.used / 100, 3.0), 4).id("fill")}),
        Text(app::Fmt::percent(static_cast<int64_t>(std::round(window.used))))
            .foregroundColor(color)
            .monospacedDigit(),
    };
    if (reset) items.push_back(Text("\u00B7 " + *reset).foregroundColor(Color::white.opacity(0.4)));
    // Short enough to show whole; the spacer beside the meters takes the rest.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 5}, std::move(items))
        .font(10, FontWeight::medium)
        .lineLimit(1)
        .fixedSize();
}

// In the skeleton, j stands for the hour form the locale prefers, so the 12 or 24 hour clock
// follows the app's language. The time zone is the system's.
std::string AgentUsageBar::day(rt::WallTime date) {
    return rt::formatDateSkeleton(date, "EEEjmm", app::L10n::locale(), rt::systemTimeZone());
}

ui::View AgentUsageBar::body() const {
    using namespace ui;
    // Either window may be absent, and its meter is then left out; a window without a reset time
    // keeps its meter but shows no time. The session shows only a clock time, while the week adds
    // the weekday because its reset can be days away.
    std::vector<View> items;
    if (usage.fiveHour)
        items.push_back(meter(app::L("Oturum"), *usage.fiveHour,
                              usage.fiveHour->resetsAt
                                  ? std::optional(app::Fmt::time(*usage.fiveHour->resetsAt))
                                  : std::nullopt)
                            .id("session"));
    if (usage.sevenDay)
        items.push_back(meter(app::L("Hafta"), *usage.sevenDay,
                              usage.sevenDay->resetsAt
                                  ? std::optional(day(*usage.sevenDay->resetsAt))
                                  : std::nullopt)
                            .id("week"));
    // Takes the remaining width, which keeps the meters at the leading side.
    items.push_back(Spacer(0));
    return HStack({.alignment = VerticalAlignment::center, .spacing = 14}, std::move(items))
        .frame({.height = 20})
        .padding(Edges::leading, 4)
        .help(app::L("Claude planının kullanımı (Claude Code'un durum satırından)"));
}

}  // namespace agents
