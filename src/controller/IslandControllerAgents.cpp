// The coding agents on the island: the session list, the request slot, the
// alerts of waiting and finished sessions, and the follow-up prompt.
#include "agents/AgentCards.h"
#include "agents/AgentIsland.h"
#include "agents/AgentMonitor.h"
#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "rt/Text.h"

namespace island {

using agents::AgentIsland;
using agents::AgentMonitor;

// Brings the island in line with the monitor's current sessions and pending request. The list
// activity and the request slot are settled separately, and an open prompt blocks only the second.
void IslandController::updateAgents() {
    const bool on = s_.store.style->islandAgents;
    updateClawdMusic(*nowPlaying_->media, s_.store.style->islandNowPlaying);

    const auto& sessions = *agents_->sessions;
    // An empty list counts as not working, so the activity ends when there are no sessions as well
    // as when each one is done.
    const bool working = std::any_of(
        sessions.begin(), sessions.end(),
        [](const AgentMonitor::Session& s) { return s.state != AgentMonitor::State::done; });
    if (on && working) {
        model_->start(AgentIsland::activity(
            *agents_,
            lifetime_.guard([this](const AgentMonitor::Session& s) { startAgentPrompt(s); })));
    } else {
        model_->end("agents");
    }

    // An open prompt keeps the request slot.
    if (agentPrompt_) return;

    auto pending = agents_->pendingRequest();
    if (on && pending && pending->request) {
        // The question state is kept by request id, so repeated updates for the same request reuse
        // it instead of starting the answer over.
        auto& kept = questionStates_[pending->request->id];
        if (!kept) kept = std::make_shared<agents::AgentQuestionState>();
        auto state = kept;
        // Replacing the whole map drops the states of earlier requests. It also invalidates the
        // reference kept, which is why the pointer was copied into state first.
        questionStates_ = {{pending->request->id, state}};
        model_->request = AgentIsland::requestActivity(*pending, *agents_, state);
        return;
    }
    // The slot is cleared only if it holds an agent request; a request with another id stays.
    if (model_->request->has_value() && (*model_->request)->id == "agent-request") {
        model_->request = std::nullopt;
        questionStates_.clear();
    }
}

void IslandController::agentEvent(const AgentMonitor::Event& event) {
    if (!s_.store.style->islandAgents) return;
    using Kind = AgentMonitor::Event::Kind;
    const auto& session = event.session;
    switch (event.kind) {
        case Kind::approval:
            return;  // the request slot shows it
        case Kind::input:
            model_->showAlert(AgentIsland::alertActivity(session, *agents_),
                              std::max(model_->alertDuration, 5.0));
            return;
        case Kind::done: {
            if (!agents_->summarize || !AgentMonitor::wantsSummary(session.message)) {
                showDone(session);
                return;
            }
            // Wait a little for the summary of a long turn.
            const std::string id = session.id;
            // A second done event for the same session restarts the wait, so the two events lead
            // to one alert.
            if (auto it = pendingDone_.find(id); it != pendingDone_.end()) it->second.cancel();
            pendingDone_[id] =
                s_.loop.after(rt::seconds(8), lifetime_.guard([this, id, copy = session] {
                    // With the entry gone, a summary that comes later takes the late branch of the
                    // summary case.
                    pendingDone_.erase(id);
                    // The copy from the event is the fallback if the session has left the list by
                    // now.
                    AgentMonitor::Session shown = copy;
                    for (const auto& s : *agents_->sessions)
                        if (s.id == id) shown = s;
                    // A session that went back to work during the 8 seconds gets no done alert.
                    if (shown.state == AgentMonitor::State::done) showDone(shown);
                }));
            return;
        }
        case Kind::summary: {
            auto it = pendingDone_.find(session.id);
            // The summary came within the wait: the timer is cancelled so that the alert isn't
            // shown a second time.
            if (it != pendingDone_.end()) {
                it->second.cancel();
                pendingDone_.erase(it);
                showDone(session);
            } else if (model_->alert->has_value() && (*model_->alert)->id == "agent-alert") {
                // The wait is over, so the summary only replaces an alert still on screen and
                // doesn't bring back a closed one.
                showDone(session);
            }
            return;
        }
    }
}

void IslandController::showDone(const AgentMonitor::Session& session) {
    if (agentPrompt_) return;
    // The longer minimum leaves time to start a follow-up: an alertDuration of 6 gives 8 seconds
    // with canFollowUp and 6 without.
    model_->showAlert(
        AgentIsland::alertActivity(
            session, *agents_,
            lifetime_.guard([this](const AgentMonitor::Session& s) { startAgentPrompt(s); })),
        std::max(model_->alertDuration, session.canFollowUp ? 8.0 : 4.0));
}

void IslandController::startAgentPrompt(const AgentMonitor::Session& session) {
    // One prompt at a time: a second start is ignored and doesn't replace the text being typed.
    if (agentPrompt_ || !session.canFollowUp) return;
    auto prompt = std::make_shared<agents::AgentPromptModel>();
    prompt->send = lifetime_.guard([this](const std::string& text) { sendAgentPrompt(text); });
    prompt->cancel = lifetime_.guard([this] { endAgentPrompt(); });
    agentPrompt_ = AgentPrompt{session.id, prompt};
    if (model_->alert->has_value() && (*model_->alert)->id == "agent-alert") model_->clearAlert();
    model_->request = AgentIsland::promptActivity(session, prompt);
    panel_->acceptsKey = true;
    panel_->setIgnoresMouseEvents(false);
    panel_->makeKeyWindow();
}

void IslandController::sendAgentPrompt(const std::string& text) {
    // Once the state is sent or failed, further sends are ignored until the card closes.
    if (!agentPrompt_ || *agentPrompt_->model->state != agents::AgentPromptModel::State::typing)
        return;
    if (rt::trimmed(text).empty()) return;
    // This shared pointer keeps the model alive for the state change below, even if agentPrompt_
    // is reset during the send.
    auto prompt = agentPrompt_->model;
    const bool sent = agents_->sendFollowUp(agentPrompt_->sessionID, text);
    prompt->state =
        sent ? agents::AgentPromptModel::State::sent : agents::AgentPromptModel::State::failed;
    // The close belongs to this card: a card opened after this one closed
    // (within the delay) stays open.
    std::weak_ptr<agents::AgentPromptModel> weakPrompt = prompt;
    s_.loop.after(rt::seconds(sent ? 0.9 : 2.5), lifetime_.guard([this, weakPrompt] {
        auto card = weakPrompt.lock();
        if (card && agentPrompt_ && agentPrompt_->model == card) endAgentPrompt();
    }));
}

void IslandController::endAgentPrompt() {
    if (!agentPrompt_) return;
    // This must come before updateAgents, which leaves the request slot alone while agentPrompt_
    // is set.
    agentPrompt_.reset();
    panel_->acceptsKey = false;
    panel_->resignKeyWindow();
    if (model_->request->has_value() && (*model_->request)->id == "agent-request")
        model_->request = std::nullopt;
    // A request that arrived while the prompt was open gets the slot now.
    updateAgents();
}

}  // namespace island
