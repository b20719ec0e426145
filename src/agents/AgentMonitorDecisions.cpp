// How held requests and finished turns end, and the expiry of sessions.
#include "agents/AgentMonitor.h"
#include "app/L10n.h"
#include "rt/Text.h"

namespace agents {

namespace {

// Text with invalid UTF-8 cannot be written as JSON. The fallback equals `noDecision`, so the hook
// still gets a well-formed reply, only without a decision.
std::string serialised(const Json& body) {
    return dumpCompact(body).value_or("{}");
}

// nlohmann turns a braced list of pairs that begin with a string into an object, so this gives
// {"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{...}}}.
Json permissionDecision(Json decision) {
    return {{"hookSpecificOutput",
             {{"hookEventName", "PermissionRequest"}, {"decision", std::move(decision)}}}};
}

}  // namespace

std::string AgentMonitor::allowReply() {
    return serialised(permissionDecision({{"behavior", "allow"}}));
}

std::string AgentMonitor::denyReply() {
    return serialised(permissionDecision(
        {{"behavior", "deny"}, {"message", "The user denied this from the Velka Notch island."}}));
}

// Sends the tool's own input back with the answers added: {"questions":[...]} and the answer "Red"
// to "Colour?" give {"questions":[...],"answers":{"Colour?":"Red"}}. An "answers" member already
// there is replaced, and input that does not parse as an object is taken as an empty one.
std::string AgentMonitor::answerReply(std::string_view toolInput,
                                      const std::map<std::string, std::string>& answers) {
    Json input = Json::object();
    if (auto parsed = parseJson(toolInput); parsed && parsed->is_object())
        input = std::move(*parsed);
    Json answersObject = Json::object();
    for (const auto& [question, answer] : answers) answersObject[question] = answer;
    input["answers"] = std::move(answersObject);
    return serialised(
        permissionDecision({{"behavior", "allow"}, {"updatedInput", std::move(input)}}));
}

std::string AgentMonitor::followUpReply(std::string_view text) {
    return serialised({{"followUp", std::string(text)}});
}

// Edits a copy and assigns it once, so observers see only the finished change. The order of the
// list stays as it was, unlike in `touch`. The loop must end right after the assignment, since
// `list` has been moved from.
bool AgentMonitor::modifySession(const std::string& id,
                                 const std::function<void(Session&)>& change) {
    std::vector<Session> list = sessions.value();
    for (auto& s : list) {
        if (s.id != id) continue;
        change(s);
        sessions = std::move(list);
        return true;
    }
    return false;
}

void AgentMonitor::closePending(const std::string& requestID,
                                const std::optional<std::string>& reply,
                                const std::function<void(Session&)>& change) {
    // Taking the entry out first makes the first of several competing close
    // paths the only one that acts.
    auto it = pending_.find(requestID);
    if (it == pending_.end()) return;
    Pending entry = std::move(it->second);
    pending_.erase(it);
    entry.timeout.cancel();
    // The reply goes out before the session changes, and even when the session no longer exists,
    // in which case `change` is not run.
    if (reply) entry.connection->reply(*reply);
    const rt::WallTime t = now();
    // Renewing `updated` makes the expiry age count from the end of the request, not from its
    // start.
    modifySession(entry.sessionID, [&](Session& s) {
        change(s);
        s.updated = t;
    });
}

// An id that is no longer pending does nothing, so a late click is harmless. Allowing leaves the
// last reaction as it is; only a denial sets one.
void AgentMonitor::decide(const std::string& requestID, bool allow) {
    const rt::WallTime t = now();
    closePending(requestID, allow ? allowReply() : denyReply(), [&](Session& s) {
        s.setState(State::working, t);
        s.request.reset();
        if (!allow) {
            s.reaction = Reaction::denied;
            s.reactionAt = t;
        }
    });
}

void AgentMonitor::answer(const std::string& requestID,
                          const std::map<std::string, std::string>& answers) {
    auto it = pending_.find(requestID);
    if (it == pending_.end()) return;
    // The reply needs the stored tool input, so it must be built before `closePending` takes the
    // entry out.
    const std::string reply = answerReply(it->second.request.input, answers);
    const rt::WallTime t = now();
    closePending(requestID, reply, [&](Session& s) {
        s.setState(State::working, t);
        s.request.reset();
        s.reaction = Reaction::answered;
        s.reactionAt = t;
    });
}

// Hands the request back to the terminal: the hook gets no decision, and the session waits for
// input with a message saying so. The 300 s fallback, `stop` and `releasePending` all end here.
void AgentMonitor::release(const std::string& requestID) {
    if (!pending_.contains(requestID)) return;
    const rt::WallTime t = now();
    const std::string message = app::L("Terminalde onay bekliyor");
    closePending(requestID, noDecision, [&](Session& s) {
        s.setState(State::input, t);
        s.request.reset();
        s.message = message;
    });
}

// Collects the ids first, because `release` erases from `pending_` and would invalidate the
// iterator.
void AgentMonitor::releasePending(const std::string& sessionID) {
    std::vector<std::string> ids;
    for (const auto& [id, entry] : pending_)
        if (entry.sessionID == sessionID) ids.push_back(id);
    for (const auto& id : ids) release(id);
}

// The hook has gone, so there is nobody to reply to. The session returns to working, not to
// waiting for input as after `release`.
void AgentMonitor::connectionClosed(const std::string& requestID) {
    const rt::WallTime t = now();
    closePending(requestID, std::nullopt, [&](Session& s) {
        s.setState(State::working, t);
        s.request.reset();
    });
}

std::optional<AgentMonitor::Session> AgentMonitor::pendingRequest() const {
    for (const auto& s : sessions.value())
        if (s.request) return s;
    return std::nullopt;
}

bool AgentMonitor::sendFollowUp(const std::string& sessionID, const std::string& text) {
    const std::string trimmed = rt::trimmed(text);
    // Blank text is refused before the held turn is looked up, so the turn stays open for a real
    // follow-up.
    if (trimmed.empty()) return false;
    auto it = followUps_.find(sessionID);
    if (it == followUps_.end()) return false;
    auto connection = std::move(it->second);
    // The entry is removed before the reply, so a close reported for this connection afterwards
    // finds nothing in `followUpClosed` and cannot disturb the session.
    followUps_.erase(it);
    connection->reply(followUpReply(trimmed));
    const rt::WallTime t = now();
    modifySession(sessionID, [&](Session& s) {
        s.setState(State::working, t);
        s.message.clear();
        s.canFollowUp = false;
        s.reaction = Reaction::followUp;
        s.reactionAt = t;
        s.updated = t;
    });
    return true;
}

void AgentMonitor::followUpClosed(const std::string& sessionID,
                                  const std::shared_ptr<AgentConnection>& connection) {
    auto it = followUps_.find(sessionID);
    // A newer finished turn of the same session holds another connection.
    if (it == followUps_.end() || it->second != connection) return;
    followUps_.erase(it);
    const rt::WallTime t = now();
    // The turn stays "done"; only the offer to follow up ends. The new `updated` starts its
    // finished lifetime again.
    modifySession(sessionID, [&](Session& s) {
        s.canFollowUp = false;
        s.updated = t;
    });
}

// Does not clear `canFollowUp`: callers either rewrite the session straight afterwards or have
// dropped it, or are about to.
void AgentMonitor::releaseFollowUp(const std::string& sessionID) {
    auto it = followUps_.find(sessionID);
    if (it == followUps_.end()) return;
    auto connection = std::move(it->second);
    followUps_.erase(it);
    connection->reply(noDecision);
}

void AgentMonitor::removeStale(rt::WallTime now) {
    std::vector<Session> list = sessions.value();
    auto stale = [now](const Session& s) {
        // A held request keeps its session however old it is. Otherwise a finished one goes after
        // more than 600 s and any other after more than 1800 s; at exactly 600 s a finished one
        // still stays until the next sweep.
        if (s.request || s.state == State::approval) return false;
        const auto age = now - s.updated;
        if (s.state == State::done) return age > finishedLifetime;
        return age > idleLifetime;
    };
    std::vector<std::string> gone;
    for (const auto& s : list)
        if (stale(s)) gone.push_back(s.id);
    if (gone.empty()) return;
    std::erase_if(list, stale);
    sessions = std::move(list);
    // A "done" session may still hold its finished turn, whose hook would
    // otherwise wait for its own time-out (up to an hour) for an answer the
    // island can no longer give.
    for (const auto& id : gone) releaseFollowUp(id);
}

}  // namespace agents
