#pragma once
// The island activities of the coding agents: the ongoing "agents" list,
// the "agent-request" slot (a permission request, a question, or the
// follow-up prompt) and the "agent-alert" of a session that waits or has
// finished. Builders only assemble; they keep nothing.
#include <functional>
#include <memory>

#include "agents/AgentCards.h"
#include "agents/AgentMonitor.h"
#include "island/IslandActivity.h"

namespace agents {

struct AgentIsland {
    using Reply = std::function<void(const AgentMonitor::Session&)>;

    static island::IslandActivity activity(AgentMonitor& monitor, Reply onReply = nullptr);
    // Without a question state a new one is made (first question, nothing
    // ticked, no answers).
    static island::IslandActivity requestActivity(
        const AgentMonitor::Session& session, AgentMonitor& monitor,
        std::shared_ptr<AgentQuestionState> question = nullptr);
    static island::IslandActivity promptActivity(const AgentMonitor::Session& session,
                                                 std::shared_ptr<AgentPromptModel> prompt);
    // The reply button shows only when the session can take a follow-up and
    // an action is given.
    static island::IslandActivity alertActivity(const AgentMonitor::Session& session,
                                                AgentMonitor& monitor, Reply onReply = nullptr);

    // The expanded heights.
    static double listHeight(const AgentMonitor& monitor);
    static double requestHeight(const AgentMonitor::Session& session,
                                const AgentQuestionState& question);
    static double promptHeight(const AgentMonitor::Session& session);
    static double alertHeight(const AgentMonitor::Session& session, bool replies);
};

}  // namespace agents
