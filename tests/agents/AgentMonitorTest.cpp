// The agent session model driven by recorded hook events, on the virtual
// clock. Connections record what the monitor answers.
#include "agents/AgentMonitor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "AgentTestSupport.h"
#include "agents/AgentServer.h"
#include "app/Log.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace {

using agents::AgentMonitor;
using agents::AgentServer;
using agents::Json;
using agenttest::RecordingConnection;
using agenttest::TempFolder;
using Session = AgentMonitor::Session;
using State = AgentMonitor::State;
using Reaction = AgentMonitor::Reaction;
using Event = AgentMonitor::Event;
using namespace std::chrono_literals;

const std::string waitingInTerminal = "Terminalde onay bekliyor";

// ---- Recorded hook events ----

Json claudeEvent(const std::string& name, const std::string& session = "9f1c-session",
                 const std::string& cwd = "/home/ada/shop") {
    return {{"session_id", session},
            {"transcript_path", "/home/ada/.claude/projects/-home-ada-shop/" + session + ".jsonl"},
            {"cwd", cwd},
            {"permission_mode", "default"},
            {"hook_event_name", name}};
}

Json promptEvent(const std::string& session = "9f1c-session") {
    Json e = claudeEvent("UserPromptSubmit", session);
    e["prompt"] = "add a cart page";
    return e;
}

Json bashPermission(const std::string& session = "9f1c-session") {
    Json e = claudeEvent("PermissionRequest", session);
    e["tool_name"] = "Bash";
    e["tool_input"] = {{"command", "npm test -- --watch=false"}, {"description", "Run the tests"}};
    e["permission_suggestions"] = Json::array({{{"type", "addRules"}}});
    return e;
}

Json questionPermission(const std::string& session = "9f1c-session") {
    Json e = claudeEvent("PermissionRequest", session);
    e["tool_name"] = "AskUserQuestion";
    e["tool_input"] =
        Json::parse(R"json({"questions":[{"question":"Which database?","header":"Database",
        "multiSelect":false,"options":[{"label":"Postgres","description":"A server"},{"label":"SQLite"}]},
        {"question":"Which features?","header":"Features","multiSelect":true,
        "options":[{"label":"Search","description":"Full text"},{"nolabel":1}]},{"header":"no question"}],
        "answers":{"stale":"old"}})json");
    return e;
}

Json stopEvent(const std::string& message, const std::string& session = "9f1c-session") {
    Json e = claudeEvent("Stop", session);
    e["stop_hook_active"] = false;
    e["last_assistant_message"] = message;
    return e;
}

Json notificationEvent(const std::string& type, const std::string& session = "9f1c-session") {
    Json e = claudeEvent("Notification", session);
    e["message"] = "Claude is waiting\nfor your input";
    if (!type.empty()) e["notification_type"] = type;
    return e;
}

Json failureEvent(bool interrupt, const std::string& session = "9f1c-session") {
    Json e = claudeEvent("PostToolUseFailure", session);
    e["tool_name"] = "Bash";
    e["tool_input"] = {{"command", "make"}};
    e["error"] = "exit status 2";
    e["is_interrupt"] = interrupt;
    return e;
}

Json codexTurn(const std::string& message) {
    return {{"type", "agent-turn-complete"},
            {"thread-id", "0199a1b2-thread"},
            {"turn-id", "7"},
            {"cwd", "/home/ada/api"},
            {"input-messages", Json::array({"fix the failing test"})},
            {"last-assistant-message", message}};
}

Json statusLineEvent(double fiveHour, double sevenDay) {
    return {{"hook_event_name", "StatusLine"},
            {"rate_limits",
             {{"five_hour", {{"used_percentage", fiveHour}, {"resets_at", 1767610800}}},
              {"seven_day", {{"used_percentage", sevenDay}, {"resets_at", 1768000000}}}}}};
}

class AgentMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { agenttest::installServices(); }

    std::shared_ptr<RecordingConnection> send(const Json& event,
                                              const std::string& agent = "claude",
                                              const std::string& host = "",
                                              const std::string& term = "") {
        auto connection = std::make_shared<RecordingConnection>();
        monitor.receive(agenttest::envelope(event, agent, host, term), connection);
        return connection;
    }

    const Session* session(const std::string& id = "9f1c-session") const {
        for (const auto& s : monitor.sessions.value())
            if (s.id == id) return &s;
        return nullptr;
    }

    std::vector<Event::Kind> eventKinds() const {
        std::vector<Event::Kind> kinds;
        for (const auto& e : events) kinds.push_back(e.kind);
        return kinds;
    }

    rt::VirtualLoop loop;
    TempFolder folder;
    AgentServer server{(folder / "Velka Notch/agents.sock").string(), loop};
    platform::SimWorkspace workspace;
    AgentMonitor monitor{server, loop, &workspace};
    std::vector<Event> events;
    rt::Subscription subscription =
        monitor.events.sink([this](const Event& e) { events.push_back(e); });
};

// ---- Requests ----

TEST_F(AgentMonitorTest, PermissionRequestIsHeldUntilTheUserDecides) {
    struct Case {
        const char* name;
        bool allow;
        Json reply;
        std::optional<Reaction> reaction;
    };
    const Case cases[] = {
        {"allow", true, Json::parse(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest",
            "decision":{"behavior":"allow"}}})"),
         Reaction::hello},
        {"deny", false, Json::parse(R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest",
            "decision":{"behavior":"deny","message":"The user denied this from the Velka Notch island."}}})"),
         Reaction::denied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto hook = send(bashPermission(c.name));
        EXPECT_TRUE(hook->replies.empty());
        const Session* s = session(c.name);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, State::approval);
        ASSERT_TRUE(s->request);
        EXPECT_EQ(s->request->tool, "Bash");
        EXPECT_EQ(s->request->summary, "npm test -- --watch=false");
        EXPECT_TRUE(s->request->questions.empty());
        EXPECT_EQ(s->request->input, "");
        EXPECT_EQ(s->project, "shop");
        EXPECT_EQ(eventKinds(), std::vector<Event::Kind>{Event::Kind::approval});
        ASSERT_TRUE(monitor.pendingRequest());
        const std::string requestID = s->request->id;

        loop.advance(10s);
        monitor.decide(requestID, c.allow);
        ASSERT_EQ(hook->replies.size(), 1u);
        EXPECT_EQ(Json::parse(hook->replies[0]), c.reply);
        s = session(c.name);
        EXPECT_EQ(s->state, State::working);
        EXPECT_EQ(s->previous, State::approval);
        EXPECT_FALSE(s->request);
        EXPECT_EQ(s->reaction, c.reaction);
        EXPECT_EQ(s->updated, loop.wallNow());
        EXPECT_FALSE(monitor.pendingRequest());

        monitor.decide(requestID, !c.allow);  // a second decision does nothing
        loop.advance(AgentMonitor::requestFallback);
        EXPECT_EQ(hook->replies.size(), 1u);
    }
}

TEST_F(AgentMonitorTest, QuestionIsAnsweredWithTheToolInput) {
    auto hook = send(questionPermission());
    const Session* s = session();
    ASSERT_TRUE(s && s->request);
    ASSERT_EQ(s->request->questions.size(), 2u);
    EXPECT_EQ(
        s->request->questions[0],
        (AgentMonitor::Question{
            "Which database?", "Database", {{"Postgres", "A server"}, {"SQLite", ""}}, false}));
    EXPECT_EQ(
        s->request->questions[1],
        (AgentMonitor::Question{"Which features?", "Features", {{"Search", "Full text"}}, true}));

    monitor.answer(s->request->id, {{"Which database?", "SQLite"}, {"Which features?", "Search"}});
    ASSERT_EQ(hook->replies.size(), 1u);
    Json expectedInput = questionPermission()["tool_input"];
    expectedInput["answers"] = {{"Which database?", "SQLite"}, {"Which features?", "Search"}};
    EXPECT_EQ(Json::parse(hook->replies[0]),
              (Json{{"hookSpecificOutput",
                     {{"hookEventName", "PermissionRequest"},
                      {"decision", {{"behavior", "allow"}, {"updatedInput", expectedInput}}}}}}));
    EXPECT_EQ(session()->state, State::working);
    EXPECT_EQ(session()->reaction, Reaction::answered);
}

TEST_F(AgentMonitorTest, UndecidedRequestFallsBackToTheTerminalAfter300Seconds) {
    auto hook = send(bashPermission());
    const std::string requestID = session()->request->id;
    loop.advance(299s);
    EXPECT_TRUE(hook->replies.empty());
    loop.advance(1s);
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(session()->state, State::input);
    EXPECT_EQ(session()->message, waitingInTerminal);
    EXPECT_FALSE(session()->request);
    monitor.decide(requestID, true);
    EXPECT_EQ(hook->replies.size(), 1u);
}

TEST_F(AgentMonitorTest, HookGoneWhileTheRequestWaits) {
    auto hook = send(bashPermission());
    hook->close();
    EXPECT_TRUE(hook->replies.empty());
    EXPECT_EQ(session()->state, State::working);
    EXPECT_FALSE(session()->request);
    loop.advance(AgentMonitor::requestFallback);
    EXPECT_TRUE(hook->replies.empty());  // the fallback was cancelled
}

TEST_F(AgentMonitorTest, ReleasedRequestIsAskedInTheTerminal) {
    auto hook = send(bashPermission());
    monitor.release(session()->request->id);
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(session()->state, State::input);
    EXPECT_EQ(session()->message, waitingInTerminal);
}

TEST_F(AgentMonitorTest, RequestsAreNotHeldWhileTheIslandDoesNotAcceptThem) {
    monitor.acceptsRequests = false;
    auto hook = send(bashPermission());
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    EXPECT_TRUE(monitor.sessions->empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(AgentMonitorTest, SecondRequestOfASessionReleasesTheFirst) {
    auto first = send(bashPermission());
    auto second = send(questionPermission());
    EXPECT_EQ(first->replies, std::vector<std::string>{"{}"});
    EXPECT_TRUE(second->replies.empty());
    ASSERT_TRUE(session()->request);
    EXPECT_EQ(session()->request->tool, "AskUserQuestion");
    EXPECT_EQ(session()->state, State::approval);
    EXPECT_EQ(session()->message, waitingInTerminal);
}

TEST_F(AgentMonitorTest, PendingRequestIsTheOneTouchedLast) {
    send(bashPermission("older"));
    loop.advance(1s);
    send(bashPermission("newer"));
    ASSERT_TRUE(monitor.pendingRequest());
    EXPECT_EQ(monitor.pendingRequest()->id, "newer");
    EXPECT_EQ(monitor.sessions->front().id, "newer");
}

// ---- Finished turns and follow-ups ----

TEST_F(AgentMonitorTest, StopIsHeldForAFollowUpMessage) {
    auto hook = send(stopEvent("Added the cart page.\n\nRun `npm test` to check."));
    EXPECT_TRUE(hook->replies.empty());
    EXPECT_EQ(session()->state, State::done);
    EXPECT_TRUE(session()->canFollowUp);
    EXPECT_EQ(session()->message, "Added the cart page. Run `npm test` to check.");
    EXPECT_EQ(eventKinds(), std::vector<Event::Kind>{Event::Kind::done});

    EXPECT_FALSE(monitor.sendFollowUp(session()->id, " \n\t "));
    EXPECT_TRUE(hook->replies.empty());
    EXPECT_TRUE(monitor.sendFollowUp(session()->id, "  also update the docs \n"));
    EXPECT_EQ(hook->replies, std::vector<std::string>{R"({"followUp":"also update the docs"})"});
    EXPECT_EQ(session()->state, State::working);
    EXPECT_EQ(session()->message, "");
    EXPECT_FALSE(session()->canFollowUp);
    EXPECT_EQ(session()->reaction, Reaction::followUp);
    EXPECT_FALSE(monitor.sendFollowUp(session()->id, "again"));
}

TEST_F(AgentMonitorTest, StopOfAnUnattendedRunIsAnsweredAtOnce) {
    Json envelope = Json::parse(agenttest::envelope(stopEvent("Printed the answer.")));
    envelope["attended"] = false;
    auto hook = std::make_shared<RecordingConnection>();
    monitor.receive(envelope.dump(), hook);
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(session()->state, State::done);
    EXPECT_EQ(session()->message, "Printed the answer.");
    EXPECT_FALSE(session()->canFollowUp);
    EXPECT_EQ(eventKinds(), std::vector<Event::Kind>{Event::Kind::done});
    EXPECT_FALSE(monitor.sendFollowUp(session()->id, "more"));
}

TEST_F(AgentMonitorTest, NextEventOfTheSessionReleasesTheHeldTurn) {
    auto stop = send(stopEvent("Done."));
    loop.advance(5s);
    auto prompt = send(promptEvent());
    EXPECT_EQ(stop->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(prompt->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(session()->state, State::working);
    EXPECT_FALSE(session()->canFollowUp);
    EXPECT_FALSE(monitor.sendFollowUp(session()->id, "late"));
}

TEST_F(AgentMonitorTest, HeldTurnWhoseHookWentAway) {
    auto hook = send(stopEvent("Done."));
    hook->close();
    EXPECT_FALSE(session()->canFollowUp);
    EXPECT_EQ(session()->state, State::done);
    EXPECT_FALSE(monitor.sendFollowUp(session()->id, "hello?"));
    EXPECT_TRUE(hook->replies.empty());
}

TEST_F(AgentMonitorTest, CloseOfAnOlderTurnDoesNotTouchTheNewerOne) {
    auto older = send(stopEvent("First."));
    auto newer = send(stopEvent("Second."));
    EXPECT_EQ(older->replies, std::vector<std::string>{"{}"});
    older->close();
    EXPECT_TRUE(session()->canFollowUp);
    EXPECT_TRUE(monitor.sendFollowUp(session()->id, "go on"));
    EXPECT_EQ(newer->replies.size(), 1u);
}

TEST_F(AgentMonitorTest, TurnsAreNotHeldWhileTheIslandDoesNotAcceptThem) {
    monitor.acceptsRequests = false;
    auto hook = send(stopEvent("Done."));
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(session()->state, State::done);
    EXPECT_FALSE(session()->canFollowUp);
}

TEST_F(AgentMonitorTest, CodexTurnIsNeverHeld) {
    auto hook = send(codexTurn("Fixed the failing test."), "codex");
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    const Session* s = session("0199a1b2-thread");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->agent, AgentMonitor::Agent::codex);
    EXPECT_EQ(s->project, "api");
    EXPECT_EQ(s->state, State::done);
    EXPECT_EQ(s->message, "Fixed the failing test.");
    EXPECT_EQ(s->reaction, Reaction::hello);
    EXPECT_FALSE(s->canFollowUp);
    EXPECT_EQ(eventKinds(), std::vector<Event::Kind>{Event::Kind::done});
}

// ---- Summaries ----

TEST_F(AgentMonitorTest, LongTurnsAreSummarisedFromTheSameThreshold) {
    std::vector<std::string> asked;
    std::function<void(std::optional<std::string>)> pendingDone;
    monitor.summarize = [&](const std::string& text,
                            std::function<void(std::optional<std::string>)> done) {
        asked.push_back(text);
        pendingDone = std::move(done);
    };
    const std::string below(AgentMonitor::summaryThreshold - 1, 'a');
    const std::string at(AgentMonitor::summaryThreshold, 'b');
    send(stopEvent(below, "short"));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(AgentMonitor::wantsSummary(below));

    // The island holds its alert for exactly the messages that are summarised.
    EXPECT_TRUE(AgentMonitor::wantsSummary(at));
    send(stopEvent(at, "long"));
    ASSERT_EQ(asked, std::vector<std::string>{at});
    loop.advance(3s);
    pendingDone("Two short lines.");
    EXPECT_EQ(session("long")->message, "Two short lines.");
    EXPECT_EQ(session("long")->updated, loop.wallNow());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.back().kind, Event::Kind::summary);
    EXPECT_EQ(events.back().session.message, "Two short lines.");
}

TEST_F(AgentMonitorTest, LateSummaryOfASessionThatMovedOnChangesNothing) {
    std::function<void(std::optional<std::string>)> pendingDone;
    monitor.summarize = [&](const std::string&,
                            std::function<void(std::optional<std::string>)> done) {
        pendingDone = std::move(done);
    };
    send(stopEvent(std::string(300, 'x')));
    send(promptEvent());
    events.clear();
    pendingDone("Summary.");
    EXPECT_EQ(session()->message, "");
    EXPECT_TRUE(events.empty());
    pendingDone(std::nullopt);
    EXPECT_TRUE(events.empty());
}

// ---- Other events ----

TEST_F(AgentMonitorTest, Notifications) {
    struct Case {
        std::string type;
        bool shown;
    };
    const Case cases[] = {{"idle_prompt", true},        {"agent_needs_input", true},
                          {"elicitation_dialog", true}, {"elicitation_url_dialog", true},
                          {"permission_prompt", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        events.clear();
        const std::string id = "n-" + c.type;
        auto hook = send(notificationEvent(c.type, id));
        EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
        if (c.shown) {
            ASSERT_TRUE(session(id));
            EXPECT_EQ(session(id)->state, State::input);
            EXPECT_EQ(session(id)->message, "Claude is waiting for your input");
            EXPECT_EQ(eventKinds(), std::vector<Event::Kind>{Event::Kind::input});
        } else {
            EXPECT_FALSE(session(id));
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST_F(AgentMonitorTest, NotificationDoesNotCoverAWaitingRequest) {
    send(bashPermission());
    events.clear();
    auto hook = send(notificationEvent("idle_prompt"));
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(session()->state, State::approval);
    EXPECT_TRUE(events.empty());
}

TEST_F(AgentMonitorTest, PromptAndFailureReactions) {
    send(promptEvent());  // creates the session: hello stays
    EXPECT_EQ(session()->reaction, Reaction::hello);
    loop.advance(4s);
    send(promptEvent());
    EXPECT_EQ(session()->reaction, Reaction::prompted);
    const auto promptedAt = session()->reactionAt;
    loop.advance(2s);
    send(promptEvent());
    EXPECT_EQ(session()->reactionAt, promptedAt);

    send(failureEvent(false));
    EXPECT_EQ(session()->reaction, Reaction::failed);
    const auto failedAt = session()->reactionAt;
    loop.advance(10s);
    send(failureEvent(false));
    EXPECT_EQ(session()->reactionAt, failedAt);
    loop.advance(15s);
    send(failureEvent(false));
    EXPECT_EQ(session()->reactionAt, loop.wallNow());

    loop.advance(30s);
    auto interrupted = send(failureEvent(true));
    EXPECT_EQ(interrupted->replies, std::vector<std::string>{"{}"});
    EXPECT_LT(session()->updated, loop.wallNow());  // not touched

    send(failureEvent(false, "fresh"));
    EXPECT_EQ(session("fresh")->reaction, Reaction::failed);
}

TEST_F(AgentMonitorTest, SessionEndRemovesTheSession) {
    send(promptEvent());
    auto held = send(stopEvent("Done."));
    auto end = send(claudeEvent("SessionEnd"));
    EXPECT_EQ(held->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(end->replies, std::vector<std::string>{"{}"});
    EXPECT_FALSE(session());
    auto unknown = send(claudeEvent("SessionEnd", "never-seen"));
    EXPECT_EQ(unknown->replies, std::vector<std::string>{"{}"});
}

TEST_F(AgentMonitorTest, UnknownAndMalformedRequestsAreAnsweredAndIgnored) {
    struct Case {
        const char* name;
        std::string line;
    };
    const Case cases[] = {
        {"not JSON", "hello"},
        {"not an object", "[1,2]"},
        {"no event", R"({"agent":"claude"})"},
        {"event not an object", R"({"agent":"claude","event":"Stop"})"},
        {"too deep", R"({"event":)" + std::string(5000, '[') + std::string(5000, ']') + "}"},
        {"no event name", agenttest::envelope({{"session_id", "x"}})},
        {"unknown event name", agenttest::envelope(claudeEvent("PreCompact"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hook = std::make_shared<RecordingConnection>();
        monitor.receive(c.line, hook);
        EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    }
    EXPECT_TRUE(monitor.sessions->empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(AgentMonitorTest, SessionIdentityAndProject) {
    struct Case {
        const char* name;
        Json event;
        std::string agent;
        std::string id;
        std::string project;
    };
    Json noIds = promptEvent();
    noIds.erase("session_id");
    Json noIdsNoCwd = noIds;
    noIdsNoCwd.erase("cwd");
    Json threadUnderscore = codexTurn("x");
    threadUnderscore.erase("thread-id");
    threadUnderscore["thread_id"] = "t_2";
    const Case cases[] = {
        {"claude without ids", noIds, "claude", "claude:/home/ada/shop", "shop"},
        {"claude without ids or folder", noIdsNoCwd, "claude", "claude:", "Claude Code"},
        {"codex thread_id", threadUnderscore, "codex", "t_2", "api"},
        {"unknown agent", noIdsNoCwd, "gemini", "other:", "Ajan"},
        {"folder with a trailing slash", claudeEvent("PreToolUse", "slash", "/home/ada/web/"),
         "claude", "slash", "web"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.event, c.agent);
        const Session* s = session(c.id);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->project, c.project);
    }
}

TEST_F(AgentMonitorTest, HostOfTheTerminal) {
    send(promptEvent(), "claude", "", "ghostty");
    EXPECT_EQ(session()->hostBundleID, "com.mitchellh.ghostty");
    send(promptEvent(), "claude", "com.example.editor", "ghostty");
    EXPECT_EQ(session()->hostBundleID, "com.example.editor");
    send(promptEvent(), "claude", "", "SomeOtherTerminal");
    EXPECT_EQ(session()->hostBundleID, "com.example.editor");
}

TEST_F(AgentMonitorTest, FocusHostBringsTheTerminalForward) {
    workspace.install("com.mitchellh.ghostty", "/Applications/Ghostty.app", "Ghostty");
    send(promptEvent(), "claude", "", "ghostty");
    monitor.focusHost(*session());
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].action, platform::SimWorkspace::Action::openApplication);

    workspace.clearCalls();
    monitor.focusHost(*session());  // now it runs
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].action, platform::SimWorkspace::Action::activate);

    workspace.clearCalls();
    send(promptEvent("no-host"));
    monitor.focusHost(*session("no-host"));
    EXPECT_TRUE(workspace.calls().empty());
}

// ---- Plan usage ----

TEST_F(AgentMonitorTest, PlanUsageFromTheStatusLine) {
    const std::string logLine = "ajanlar: Claude kullanımı durum satırından alındı";
    const size_t linesBefore = agenttest::logLinesWith(logLine);
    int assignments = 0;
    auto counting = monitor.usage.sink([&](const auto&) { ++assignments; });
    auto hook = send(statusLineEvent(42.5, 12));
    EXPECT_EQ(hook->replies, std::vector<std::string>{"{}"});
    ASSERT_TRUE(monitor.usage.value());
    EXPECT_EQ(monitor.usage->value().fiveHour->used, 42.5);
    EXPECT_EQ(monitor.usage->value().sevenDay->used, 12);
    EXPECT_TRUE(monitor.sessions->empty());
    send(statusLineEvent(42.5, 12));  // equal: not assigned again
    send(statusLineEvent(50, 12));
    EXPECT_EQ(assignments, 3);  // the current value, the first usage, the change

    EXPECT_EQ(agenttest::logLinesWith(logLine), linesBefore + 1);  // the first usage only
}

TEST(AgentUsageTest, ParseAndCurrent) {
    using Usage = AgentMonitor::Usage;
    auto at = [](double s) {
        return rt::WallTime{} +
               std::chrono::duration_cast<rt::WallTime::duration>(std::chrono::duration<double>(s));
    };
    auto clamped = Usage::parse(Json::parse(R"({"five_hour":{"used_percentage":130}})"));
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->fiveHour, (Usage::Window{100, std::nullopt}));
    EXPECT_FALSE(clamped->sevenDay);
    EXPECT_EQ(clamped->current(at(4e9)), clamped);

    auto negative =
        Usage::parse(Json::parse(R"({"seven_day":{"used_percentage":-3,"resets_at":"soon"}})"));
    EXPECT_EQ(negative->sevenDay, (Usage::Window{0, std::nullopt}));
    EXPECT_FALSE(Usage::parse(Json::parse(R"({"five_hour":{"used":5},"seven_day":3})")));
    EXPECT_FALSE(Usage::parse(Json::parse("[]")));

    auto both = *Usage::parse(Json::parse(
        R"({"five_hour":{"used_percentage":10,"resets_at":1000},"seven_day":{"used_percentage":20,"resets_at":2000}})"));
    EXPECT_EQ(both.current(at(999)), both);
    EXPECT_EQ(both.current(at(1000)),
              (Usage{std::nullopt, both.sevenDay}));  // reset exactly now: gone
    EXPECT_FALSE(both.current(at(2500)));
    // Absurd reset times are held within what the clock can represent.
    EXPECT_TRUE(
        Usage::parse(Json::parse(R"({"five_hour":{"used_percentage":1,"resets_at":1e300}})")));
}

// ---- Expiry and lifecycle ----

TEST_F(AgentMonitorTest, SessionsExpireByState) {
    monitor.start();
    send(stopEvent("Done.", "done"));
    send(promptEvent("working"));
    loop.advance(600s);  // "done" is exactly 600 s old at this firing
    EXPECT_TRUE(session("done"));
    loop.advance(60s);
    EXPECT_FALSE(session("done"));
    EXPECT_TRUE(session("working"));
    loop.advance(1140s);  // 1,800 s exactly
    EXPECT_TRUE(session("working"));
    loop.advance(60s);
    EXPECT_FALSE(session("working"));
}

TEST_F(AgentMonitorTest, ExpiredDoneSessionReleasesItsHeldTurn) {
    monitor.start();
    auto turn = send(stopEvent("Done."));
    loop.advance(600s);
    EXPECT_TRUE(turn->replies.empty());
    loop.advance(60s);
    EXPECT_FALSE(session());
    EXPECT_EQ(turn->replies, std::vector<std::string>{"{}"});
    EXPECT_FALSE(monitor.sendFollowUp("9f1c-session", "late"));
}

TEST_F(AgentMonitorTest, ApprovalSessionsNeverExpire) {
    monitor.start();
    send(bashPermission());
    monitor.removeStale(loop.wallNow() + std::chrono::hours(100));
    EXPECT_TRUE(session());
}

TEST_F(AgentMonitorTest, StopAnswersEverythingHeld) {
    monitor.start();
    ASSERT_TRUE(monitor.isRunning());
    EXPECT_TRUE(std::filesystem::exists(server.path()));
    auto request = send(bashPermission("a"));
    auto turn = send(stopEvent("Done.", "b"));
    send(statusLineEvent(5, 5));
    monitor.stop();
    EXPECT_EQ(request->replies, std::vector<std::string>{"{}"});
    EXPECT_EQ(turn->replies, std::vector<std::string>{"{}"});
    EXPECT_FALSE(std::filesystem::exists(server.path()));
    EXPECT_TRUE(monitor.sessions->empty());
    EXPECT_TRUE(monitor.usage.value());
    EXPECT_FALSE(monitor.isRunning());
}

TEST_F(AgentMonitorTest, WholeRoadOverTheRealSocket) {
    monitor.start();
    agenttest::Client hook(server.path());
    ASSERT_TRUE(hook.send(agenttest::envelope(bashPermission()) + "\n"));
    ASSERT_TRUE(loop.runUntil([&] { return monitor.pendingRequest().has_value(); }));
    monitor.decide(monitor.pendingRequest()->request->id, true);
    EXPECT_EQ(Json::parse(hook.readToEnd())["hookSpecificOutput"]["decision"]["behavior"], "allow");

    // A hook that goes away while its request waits.
    {
        agenttest::Client gone(server.path());
        ASSERT_TRUE(gone.send(agenttest::envelope(bashPermission("gone")) + "\n"));
        ASSERT_TRUE(loop.runUntil([&] { return session("gone") && session("gone")->request; }));
    }
    ASSERT_TRUE(loop.runUntil([&] { return !session("gone")->request; }));
    EXPECT_EQ(session("gone")->state, State::working);
}

// ---- Texts ----

TEST(AgentTextTest, OneLine) {
    struct Case {
        std::string text;
        size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"  first \n\n\t second  ", 160, "first second"},
        {"a\r\nb\u2028c\u2029d\u0085e", 160, "a b c d e"},
        {std::string(160, 'x'), 160, std::string(160, 'x')},
        {std::string(300, 'x'), 160, std::string(159, 'x') + "\u2026"},
        {"e\u0301e\u0301e\u0301", 2, "e\u0301\u2026"},  // characters, not bytes
        {"", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AgentMonitor::oneLine(c.text, c.limit), c.expected) << c.text;
}

TEST(AgentTextTest, ToolNameAndSummary) {
    EXPECT_EQ(AgentMonitor::toolName(Json{{"tool_name", "Bash"}}), "Bash");
    EXPECT_EQ(AgentMonitor::toolName(Json{{"tool_name", "mcp__github__create_issue"}}),
              "github \u00B7 create_issue");
    EXPECT_EQ(AgentMonitor::toolName(Json{{"tool_name", 5}}), "");
    EXPECT_EQ(AgentMonitor::toolName(Json::object()), "");

    struct Case {
        const char* name;
        Json input;
        std::string summary;
    };
    const Case cases[] = {
        {"command wins", {{"command", "ls\n-la"}, {"file_path", "/a/b.txt"}}, "ls -la"},
        {"file name only", {{"file_path", "/very/long/path/to/Cart.swift"}}, "Cart.swift"},
        {"notebook", {{"notebook_path", "/n/book.ipynb"}}, "book.ipynb"},
        {"path", {{"path", "/src/"}}, "src"},
        {"url", {{"url", "https://example.org"}}, "https://example.org"},
        {"query", {{"query", "velka"}}, "velka"},
        {"description", {{"description", "do it"}}, "do it"},
        {"other keys", {{"pattern", "*.cpp"}}, ""},
        {"command not a string", {{"command", 1}, {"query", "q"}}, "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentMonitor::summary(Json{{"tool_input", c.input}}), c.summary);
    }
    EXPECT_EQ(AgentMonitor::summary(Json{{"tool_input", "text"}}), "");
    EXPECT_EQ(
        AgentMonitor::summary(Json{{"tool_input", {{"command", std::string(300, 'c')}}}}).size(),
        239 + std::string("\u2026").size());
}

TEST(AgentTextTest, BundleIdOfTheTerminal) {
    EXPECT_EQ(AgentMonitor::bundleID("iTerm.app"), "com.googlecode.iterm2");
    EXPECT_EQ(AgentMonitor::bundleID("Apple_Terminal"), "com.apple.Terminal");
    EXPECT_EQ(AgentMonitor::bundleID("WezTerm"), "com.github.wez.wezterm");
    EXPECT_EQ(AgentMonitor::bundleID("iterm.app"), std::nullopt);
    EXPECT_EQ(AgentMonitor::bundleID(""), std::nullopt);
    EXPECT_EQ(AgentMonitor::bundleID(std::nullopt), std::nullopt);
}

TEST(AgentTextTest, ReplyBodies) {
    EXPECT_EQ(Json::parse(AgentMonitor::answerReply(
                  "not json", {{"q", "a"}}))["hookSpecificOutput"]["decision"]["updatedInput"],
              (Json{{"answers", {{"q", "a"}}}}));
    EXPECT_EQ(AgentMonitor::followUpReply("x"), R"({"followUp":"x"})");
    EXPECT_EQ(AgentMonitor::followUpReply("\xff"), "{}");  // cannot be written: no decision
}

}  // namespace
