// How each hook event changes the agent monitor.
#include <algorithm>
#include <cstdio>
#include <random>

#include "agents/AgentMonitor.h"
#include "app/L10n.h"
#include "app/Log.h"
#include "rt/Uuid.h"

namespace agents {

namespace {

// Other notification types are answered and change no session.
bool isShownNotification(const std::string& type) {
    return type == "idle_prompt" || type == "agent_needs_input" || type == "elicitation_dialog" ||
           type == "elicitation_url_dialog";
}

}  // namespace

// Expects an object such as {"agent":"claude","term":"vscode","attended":true,"event":{...}}. A
// line that does not parse, or has no event object, is still answered, because the hook at the
// other end waits for a reply.
void AgentMonitor::receive(const std::string& data,
                           const std::shared_ptr<AgentConnection>& connection) {
    auto envelope = parseJson(data);
    if (!envelope || !envelope->is_object()) {
        connection->reply(noDecision);
        return;
    }
    auto event = envelope->find("event");
    if (event == envelope->end() || !event->is_object()) {
        connection->reply(noDecision);
        return;
    }
    Agent agent = Agent::other;
    if (const std::string* raw = stringMember(*envelope, "agent")) {
        if (*raw == "claude")
            agent = Agent::claude;
        else if (*raw == "codex")
            agent = Agent::codex;
    }
    std::optional<std::string> host;
    // A host named outright wins over the terminal's name, which has to go through the `bundleID`
    // table. An empty host counts as none.
    if (const std::string* h = stringMember(*envelope, "host"); h && !h->empty()) {
        host = *h;
    } else {
        const std::string* term = stringMember(*envelope, "term");
        host = bundleID(term ? std::optional<std::string>(*term) : std::nullopt);
    }
    // Only a run with a person at its terminal can take a follow-up.
    auto attended = envelope->find("attended");
    // Only an explicit false marks a run as unattended; a missing or non-boolean value counts as
    // attended.
    const bool unattended =
        attended != envelope->end() && attended->is_boolean() && !attended->get<bool>();
    handle(agent, host, *event, connection, !unattended);
}

// Works on a copy of the list and assigns it once, after `update` has run and the session stands
// at the front. Callers rely on that place: they read `sessions->front()` for the event they send
// next.
void AgentMonitor::touch(const std::string& id, Agent agent, const std::string& project,
                         const std::optional<std::string>& host,
                         const std::function<void(Session&)>& update) {
    const rt::WallTime t = now();
    std::vector<Session> list = sessions.value();
    auto it = std::find_if(list.begin(), list.end(), [&](const Session& s) { return s.id == id; });
    Session session;
    if (it != list.end()) {
        session = *it;
    } else {
        session.id = id;
        session.agent = agent;
        // A new session starts as working before `update` runs. If its first event is a Stop,
        // `setState` therefore records working as the previous state.
        session.state = State::working;
        session.updated = session.stateSince = session.reactionAt = t;
        session.hostBundleID = host;
        session.reaction = Reaction::hello;
    }
    session.project = project;
    // An event without a host keeps the one learned earlier.
    if (host) session.hostBundleID = host;
    session.updated = t;
    update(session);
    std::erase_if(list, [&](const Session& s) { return s.id == id; });
    list.insert(list.begin(), std::move(session));
    sessions = std::move(list);
}

// Works out the event's name, session and project, then takes the one branch for that name. Each
// branch must either reply or store the connection to be answered later, since a hook left with
// neither would hang until its own time-out.
void AgentMonitor::handle(Agent agent, const std::optional<std::string>& host, const Json& event,
                          const std::shared_ptr<AgentConnection>& connection, bool attended) {
    const std::string* nameValue = stringMember(event, "hook_event_name");
    if (!nameValue) nameValue = stringMember(event, "type");
    const std::string name = nameValue ? *nameValue : "";
    const std::string* cwdValue = stringMember(event, "cwd");
    const std::string cwd = cwdValue ? *cwdValue : "";

    std::string sessionID;
    // Without any id the agent and folder stand in for one, such as "codex:/work/app", so two such
    // runs in the same folder share a session.
    if (const std::string* id = stringMember(event, "session_id"))
        sessionID = *id;
    else if (const std::string* thread = stringMember(event, "thread-id"))
        sessionID = *thread;
    else if (const std::string* thread2 = stringMember(event, "thread_id"))
        sessionID = *thread2;
    else
        sessionID = std::string(agent == Agent::claude  ? "claude"
                                : agent == Agent::codex ? "codex"
                                                        : "other") +
                    ":" + cwd;

    std::string project;
    if (!cwd.empty())
        project = lastPathComponent(cwd);
    else if (agent == Agent::claude)
        project = "Claude Code";
    else if (agent == Agent::codex)
        project = "Codex";
    else
        project = app::L("Ajan");

    auto touchSession = [&](const std::function<void(Session&)>& update) {
        touch(sessionID, agent, project, host, update);
    };
    const rt::WallTime t = now();

    if (name == "StatusLine") {
        if (auto limits = event.find("rate_limits"); limits != event.end() && limits->is_object()) {
            auto parsed = Usage::parse(*limits);
            // Only a changed reading is assigned, so a status line that repeats the same figures
            // does not notify observers. One without a readable window leaves the last figures in
            // place. No session is touched.
            if (parsed && parsed != usage.value()) {
                if (!usage.value())
                    app::Log::write("ajanlar: Claude kullanımı durum satırından alındı");
                usage = parsed;
            }
        }
        connection->reply(noDecision);
        return;
    }

    if (name == "PermissionRequest") {
        // With the island not taking requests, an immediate empty reply leaves the decision to the
        // agent's own prompt.
        if (!acceptsRequests) {
            connection->reply(noDecision);
            return;
        }
        static const Json emptyInput = Json::object();
        const Json* toolInput = &emptyInput;
        if (auto it = event.find("tool_input"); it != event.end() && it->is_object())
            toolInput = &*it;
        Request request{rt::newUUID(), toolName(event), summary(event), {}, {}};
        if (const std::string* tool = stringMember(event, "tool_name");
            tool && *tool == "AskUserQuestion") {
            // Questions are filled for this tool only, and the whole input is kept because
            // `answerReply` has to send it back with the answers.
            request.questions = questions(*toolInput);
            request.input = dumpCompact(*toolInput).value_or("");
        }
        // Must come before the new request is set: `release` clears the session's `request` and
        // moves it to waiting for input, which would wipe out the new one.
        releasePending(sessionID);
        touchSession([&](Session& s) {
            s.setState(State::approval, t);
            s.request = request;
        });
        const std::string requestID = request.id;
        // The fallback and the close callback carry only the request id. Whichever comes after the
        // request has ended finds no entry and does nothing.
        rt::WorkItem fallback = loop_.after(
            requestFallback, lifetime_.guard([this, requestID] { release(requestID); }));
        // Storing the connection keeps it open; no reply is sent in this branch. The entry is in
        // place before the close callback is set, so a close can find it.
        pending_[requestID] = Pending{connection, sessionID, request, fallback};
        connection->setOnClose(lifetime_.guard([this, requestID] { connectionClosed(requestID); }));
        if (!sessions->empty()) events.send(Event{Event::Kind::approval, sessions->front()});
        return;
    }

    if (name == "UserPromptSubmit" || name == "PreToolUse" || name == "PostToolUse" ||
        name == "SessionStart") {
        // Activity in the session means that whatever was held for it is over. `release` leaves a
        // waiting message and state behind, so the update must follow to set working and clear the
        // text.
        releasePending(sessionID);
        releaseFollowUp(sessionID);
        const bool prompt = name == "UserPromptSubmit";
        touchSession([&](Session& s) {
            s.setState(State::working, t);
            s.message.clear();
            s.request.reset();
            s.canFollowUp = false;
            // A reaction less than about three seconds old is not replaced. For a session first
            // seen at 0 s, a prompt at 2 s keeps the greeting, while one at 4 s shows as prompted.
            if (prompt && t - s.reactionAt > std::chrono::seconds(3)) {
                s.reaction = Reaction::prompted;
                s.reactionAt = t;
            }
        });
        connection->reply(noDecision);
        return;
    }

    if (name == "PostToolUseFailure") {
        // A tool the user interrupted is not shown as a failure.
        if (auto it = event.find("is_interrupt");
            it != event.end() && it->is_boolean() && it->get<bool>()) {
            connection->reply(noDecision);
            return;
        }
        touchSession([&](Session& s) {
            if (s.state != State::working) return;
            // Failures close together count as one. After one at 0 s, another at 15 s changes
            // nothing, not even `reactionAt`, so one at 21 s is again more than 20 s on and shows.
            if (s.reaction != Reaction::failed || t - s.reactionAt > std::chrono::seconds(20)) {
                s.reaction = Reaction::failed;
                s.reactionAt = t;
            }
        });
        connection->reply(noDecision);
        return;
    }

    if (name == "Notification") {
        const std::string* type = stringMember(event, "notification_type");
        if (!type || !isShownNotification(*type)) {
            connection->reply(noDecision);
            return;
        }
        const auto& list = sessions.value();
        auto existing = std::find_if(list.begin(), list.end(),
                                     [&](const Session& s) { return s.id == sessionID; });
        // A held request must keep its approval state; moving the session to input would hide it
        // while the hook still waits.
        if (existing != list.end() && existing->request) {
            connection->reply(noDecision);
            return;
        }
        const std::string* text = stringMember(event, "message");
        std::string message = oneLine(text ? *text : "", 160);
        touchSession([&](Session& s) {
            s.setState(State::input, t);
            s.message = message;
        });
        if (!sessions->empty()) events.send(Event{Event::Kind::input, sessions->front()});
        connection->reply(noDecision);
        return;
    }

    if (name == "Stop" || name == "agent-turn-complete") {
        releasePending(sessionID);
        // Answers the connection of an earlier finished turn before `followUps_` is given the new
        // one, which would otherwise replace it without a reply.
        releaseFollowUp(sessionID);
        const std::string* last = stringMember(event, "last_assistant_message");
        if (!last) last = stringMember(event, "last-assistant-message");
        const std::string text = last ? *last : "";
        // A scripted run waits for its Stop hook before it ends, and nobody
        // there could send a follow-up: it is shown finished and let go.
        const bool hold = name == "Stop" && acceptsRequests && attended;
        // `canFollowUp` follows the same condition that stores the connection below, so the offer
        // is made only when there is a hook to take the text.
        touchSession([&](Session& s) {
            s.setState(State::done, t);
            s.request.reset();
            s.message = oneLine(text, 160);
            s.canFollowUp = hold;
        });
        if (!sessions->empty()) events.send(Event{Event::Kind::done, sessions->front()});
        // Gets the full text, not the 160 characters shown, since the threshold is measured on the
        // whole message. It comes after the "done" event, so a summary event cannot overtake it.
        summarizeTurn(sessionID, text);
        if (hold) {
            followUps_[sessionID] = connection;
            // The callback belongs to the connection itself; a strong pointer in it would keep the
            // connection alive through its own callback. `followUpClosed` needs the pointer to
            // tell this turn from a newer one.
            std::weak_ptr<AgentConnection> weakConnection = connection;
            connection->setOnClose(lifetime_.guard([this, sessionID, weakConnection] {
                if (auto held = weakConnection.lock()) followUpClosed(sessionID, held);
            }));
        } else {
            connection->reply(noDecision);
        }
        return;
    }

    if (name == "SessionEnd") {
        // What is held gets its reply before the session is removed. The list is assigned only if
        // a session really went, so an unknown id notifies nobody.
        releasePending(sessionID);
        releaseFollowUp(sessionID);
        std::vector<Session> list = sessions.value();
        if (std::erase_if(list, [&](const Session& s) { return s.id == sessionID; }) > 0)
            sessions = std::move(list);
        connection->reply(noDecision);
        return;
    }

    // An event name not handled above still gets its reply and changes nothing.
    connection->reply(noDecision);
}

void AgentMonitor::summarizeTurn(const std::string& sessionID, const std::string& text) {
    if (!summarize || !wantsSummary(text)) return;
    summarize(text, lifetime_.guard([this, sessionID](std::optional<std::string> result) {
        // No summary, or an empty one, leaves the shortened message as it was.
        if (!result || result->empty()) return;
        bool applied = false;
        std::vector<Session> list = sessions.value();
        for (auto& s : list) {
            // The summary may arrive much later. A session that has been removed or has gone back
            // to work is left alone, so old text does not replace its present message.
            if (s.id != sessionID || s.state != State::done) continue;
            s.message = *result;
            s.updated = now();
            applied = true;
            break;
        }
        if (!applied) return;
        sessions = list;
        // Looks the session up again after the assignment, so the event carries it as published.
        // It need not be at the front, because a summary does not reorder the list.
        for (const auto& s : sessions.value()) {
            if (s.id == sessionID) {
                events.send(Event{Event::Kind::summary, s});
                break;
            }
        }
    }));
}

}  // namespace agents
