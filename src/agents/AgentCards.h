#pragma once
// The cards that fill the expanded island for one session: the permission
// request (allow, deny, or back to the terminal), the question card that
// walks through an agent's questions, the alert of a session that waits or
// has finished, and the follow-up prompt.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "agents/AgentMonitor.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace agents {

struct AgentRequestView {
    AgentMonitor::Session session;
    AgentMonitor& monitor;
    ui::View body() const;
};

struct AgentAlertView {
    AgentMonitor::Session session;
    // None: no reply button.
    std::function<void(const AgentMonitor::Session&)> onReply;
    ui::View body() const;
};

// The progress through one request's questions; kept by the island
// controller for the request that is shown, so rebuilds keep it.
class AgentQuestionState {
public:
    rt::Published<int> index{0};
    rt::Published<std::set<int>> selected{std::set<int>{}};
    // Question text to answer text.
    std::map<std::string, std::string> answers;
};

struct AgentQuestionView {
    AgentMonitor::Session session;
    AgentMonitor& monitor;
    std::shared_ptr<AgentQuestionState> state;
    ui::View body() const;

    // A click on option `position` of the current question.
    static void choose(const AgentMonitor::Session& session, AgentMonitor& monitor,
                       AgentQuestionState& state, int position);
    // The next-or-send button of a multi-select question.
    static void submitMulti(const AgentMonitor::Session& session, AgentMonitor& monitor,
                            AgentQuestionState& state);
    // The terminal button: the questions go back to the agent's terminal.
    static void handBack(const AgentMonitor::Session& session, AgentMonitor& monitor);
};

class AgentPromptModel {
public:
    enum class State { typing, sent, failed };
    rt::Published<std::string> text{std::string()};
    rt::Published<State> state{State::typing};
    std::function<void(const std::string&)> send = [](const std::string&) {};
    std::function<void()> cancel = [] {};
};

struct AgentPromptView {
    AgentMonitor::Session session;
    std::shared_ptr<AgentPromptModel> prompt;
    ui::View body() const;
};

}  // namespace agents
