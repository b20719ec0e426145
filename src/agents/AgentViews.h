#pragma once
// The agent sessions outside the cards: the figure and the state mark on
// either side of the notch, the expanded session list and the plan usage
// bar. They keep no state and redraw when the monitor publishes.
#include <functional>
#include <optional>
#include <string>

#include "agents/AgentMonitor.h"
#include "ui/core/View.h"
#include "ui/drawing/Color.h"

namespace agents {

// The state's label (through L) and colour, as lists and alerts show them.
std::string agentStateLabel(AgentMonitor::State state);
ui::Color agentStateColor(AgentMonitor::State state);
// "Claude Code", "Codex", or the translated "Ajan".
std::string agentDisplayName(AgentMonitor::Agent agent);

struct AgentLeading {
    const AgentMonitor& monitor;
    double size = 15;
    bool centered = false;
    ui::View body() const;
    // The session the figure follows: the first one still at work, else the
    // first one.
    static std::optional<AgentMonitor::Session> focusSession(
        const std::vector<AgentMonitor::Session>& sessions);
};

struct AgentTrailing {
    const AgentMonitor& monitor;
    ui::View body() const;
    // approval before input before working, among the sessions not done.
    static AgentMonitor::State badgeState(const std::vector<AgentMonitor::Session>& sessions);
};

struct AgentStateBadge {
    AgentMonitor::State state = AgentMonitor::State::working;
    ui::View body() const;
};

struct AgentList {
    AgentMonitor& monitor;
    std::function<void(const AgentMonitor::Session&)> onReply;
    ui::View body() const;
};

struct AgentUsageBar {
    AgentMonitor::Usage usage;
    ui::View body() const;
    static ui::View meter(const std::string& title, const AgentMonitor::Usage::Window& window,
                          const std::optional<std::string>& reset);
    // The weekday and clock time of the weekly reset.
    static std::string day(rt::WallTime date);
    // red from 90, orange from 70, else white at 80 %.
    static ui::Color meterColor(double used);
};

}  // namespace agents
