/*
 * Assembles the island activities for the agents: views for the compact, minimal and expanded
 * forms, a fixed height and, for the list and the alert, a click action. Each height is computed
 * once, while the activity is built, from the same data its view receives, so a change in that
 * data needs a new activity. The list and alert actions keep a pointer to the monitor, which must
 * outlive them.
 */
#include "agents/AgentIsland.h"

#include <algorithm>

#include "agents/AgentFigure.h"
#include "agents/AgentViews.h"
#include "rt/Text.h"
#include "ui/drawing/Text.h"

namespace agents {

namespace {

using Session = AgentMonitor::Session;
using State = AgentMonitor::State;

// The state is passed apart from the session so that request and prompt cards can show their own
// pose, whatever state the session is in.
ui::View figure(const Session& session, State state, double size, bool centered) {
    return AgentFigure{session.agent, state, size, session, centered};
}

ui::View projectLabel(const Session& session) {
    using namespace ui;
    return Text(session.project)
        .font(11, FontWeight::semibold)
        .foregroundColor(Color::white.opacity(0.7))
        .lineLimit(1)
        .frame({.maxWidth = 90, .alignment = Alignment::trailing})
        .fixedSize(false, true);
}

}  // namespace

// Room for one to three rows, plus a line for current usage. An empty list keeps one row's height
// (44); five sessions with usage give 3 * 40 + 4 + 24 = 148.
double AgentIsland::listHeight(const AgentMonitor& monitor) {
    const size_t n = std::clamp<size_t>(monitor.sessions->size(), 1, 3);
    double height = 40.0 * static_cast<double>(n) + 4;
    if (const auto& usage = *monitor.usage; usage && usage->current(monitor.now())) height += 24;
    return height;
}

double AgentIsland::requestHeight(const Session& session, const AgentQuestionState& question) {
    if (session.request && !session.request->questions.empty()) {
        const auto& questions = session.request->questions;
        const int last = static_cast<int>(questions.size()) - 1;
        // The index is clamped so that a stale one still picks a question; the list is not empty
        // here, so the upper bound is at least 0.
        const auto& shown = questions[static_cast<size_t>(std::clamp(*question.index, 0, last))];
        // Three options give 93 + 72 = 165, five give 227, and from six on the cap of 228 holds.
        return std::min(31.0 * static_cast<double>(shown.options.size()) + 48 + 24, 228.0);
    }
    return session.request && !session.request->summary.empty() ? 98 : 78;
}

double AgentIsland::promptHeight(const Session& session) {
    return session.message.empty() ? 64 : 84;
}

double AgentIsland::alertHeight(const Session& session, bool replies) {
    // Counts what a reader sees as characters, not bytes, so accented letters and emoji do not
    // push a short message into the taller size.
    const size_t characters = rt::graphemeCount(session.message);
    double height = characters == 0 ? 44 : characters <= 70 ? 60 : 72;
    if (replies) height += 26;
    return height;
}

island::IslandActivity AgentIsland::activity(AgentMonitor& monitor, Reply onReply) {
    island::IslandActivity a;
    a.id = "agents";
    a.priority = 6;
    a.leading = AgentLeading{monitor, 15, false};
    a.trailing = AgentTrailing{monitor};
    a.minimal = AgentLeading{monitor, 13, true};
    // An empty function stands in for a missing reply, so the list can call it without a check.
    a.expanded = AgentList{monitor, onReply ? onReply : [](const Session&) {}};
    a.expandedHeight = listHeight(monitor);
    AgentMonitor* m = &monitor;
    a.action = [m] {
        // Looks at the sessions at click time, since the list may have emptied after the activity
        // was built.
        if (!m->sessions->empty()) m->focusHost(m->sessions->front());
    };
    a.showsLeadingWhenExpanded = false;
    a.bubbleOnLeading = true;
    return a;
}

island::IslandActivity AgentIsland::requestActivity(const Session& session, AgentMonitor& monitor,
                                                    std::shared_ptr<AgentQuestionState> question) {
    // The view and the height below share this state. A caller that passes its own can build the
    // activity again after the index moves and get the height of the new question.
    if (!question) question = std::make_shared<AgentQuestionState>();
    island::IslandActivity a;
    a.id = "agent-request";
    a.priority = 900;
    a.leading = figure(session, State::approval, 15, false);
    a.trailing = projectLabel(session);
    a.minimal = figure(session, State::approval, 13, true);
    // Must stay the same test as in requestHeight, or a card would get the height meant for the
    // other view.
    if (session.request && !session.request->questions.empty())
        a.expanded = AgentQuestionView{session, monitor, question};
    else
        a.expanded = AgentRequestView{session, monitor};
    a.expandedHeight = requestHeight(session, *question);
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

island::IslandActivity AgentIsland::promptActivity(const Session& session,
                                                   std::shared_ptr<AgentPromptModel> prompt) {
    island::IslandActivity a;
    a.id = "agent-request";
    // Same id and priority as a permission request, far above the 6 of the list and the alert.
    a.priority = 900;
    a.leading = figure(session, State::input, 15, false);
    a.trailing = projectLabel(session);
    a.minimal = figure(session, State::input, 13, true);
    a.expanded = AgentPromptView{session, std::move(prompt)};
    a.expandedHeight = promptHeight(session);
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

island::IslandActivity AgentIsland::alertActivity(const Session& session, AgentMonitor& monitor,
                                                  Reply onReply) {
    // The view and the height both use this filtered reply, so the 26 points for the button are
    // added only when the view is given an action.
    const Reply reply = session.canFollowUp ? onReply : nullptr;
    island::IslandActivity a;
    a.id = "agent-alert";
    a.priority = 6;
    a.leading = figure(session, session.state, 15, false);
    a.trailing = AgentStateBadge{session.state};
    a.minimal = figure(session, session.state, 13, true);
    a.expanded = AgentAlertView{session, reply};
    a.expandedHeight = alertHeight(session, static_cast<bool>(reply));
    AgentMonitor* m = &monitor;
    // Holds a copy of the session, because the caller's reference may be gone by the time of the
    // click; the alert therefore leads to its own session, not to the first in the list.
    a.action = [m, session] { m->focusHost(session); };
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace agents
