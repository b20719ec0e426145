// The coding agents on the island: a real hook process on the real socket
// reaches a card, and what the user does there goes back to it; alerts,
// the summary wait and the follow-up prompt on the virtual clock.
#include <gtest/gtest.h>

#include "IslandControllerFixture.h"
#include "agents/AgentCards.h"
#include "agents/AgentConnection.h"
#include "agents/AgentJson.h"
#include "rt/Process.h"
#include "ui/hosting/Scene.h"

namespace {

using agents::AgentMonitor;
using agents::AgentPromptModel;
using agents::Json;

// Stands in for the socket connection of a waiting hook. It keeps each reply for inspection, and a
// test can call onClose itself to play an agent that hangs up.
struct Recorded : agents::AgentConnection {
    void reply(std::string bytes) override { replies.push_back(std::move(bytes)); }
    void setOnClose(std::function<void()> callback) override { onClose = std::move(callback); }
    std::vector<std::string> replies;
    std::function<void()> onClose;
};

Json hookEvent(const std::string& name, const std::string& session = "s1") {
    return {{"session_id", session}, {"cwd", "/home/ada/shop"}, {"hook_event_name", name}};
}

// The length of the message matters: a short one raises the alert at once, a long one waits for a
// summary.
Json stopEvent(const std::string& message, const std::string& session = "s1") {
    Json e = hookEvent("Stop", session);
    e["last_assistant_message"] = message;
    return e;
}

// Events reach the controller in two ways. startHook runs the real command as a child process;
// send hands the event straight to the monitor with a Recorded connection, which is enough when
// only the island's reaction counts.
class IslandControllerAgentsTest : public islandtest::IslandControllerTest {
protected:
    // Wraps the event in the envelope the monitor expects and passes it as text. The loop then
    // runs once, so work the monitor has posted is done before the caller looks at the model.
    std::shared_ptr<Recorded> send(const Json& event) {
        auto connection = std::make_shared<Recorded>();
        controller->agents().receive(
            Json{{"agent", "claude"}, {"host", ""}, {"term", ""}, {"event", event}}.dump(),
            connection);
        loop.runPending();
        return connection;
    }
    std::optional<std::string> requestID() const {
        // The first star reads the model's property, the second the optional inside it; an empty
        // slot becomes nullopt.
        return model().request->has_value() ? std::optional((*model().request)->id) : std::nullopt;
    }
    std::optional<std::string> alertID() const {
        return model().alert->has_value() ? std::optional((*model().alert)->id) : std::nullopt;
    }
    island::IslandModel& model() const { return controller->model(); }

    // Clicks the view tagged `tag` in the expanded body of `activity`.
    void click(const island::IslandActivity& activity, const std::string& tag) {
        // The body is copied into the closure, because the click may remove the activity from the
        // model while the scene still uses it.
        ui::Scene scene(loop, [body = activity.expanded] { return body; },
                        {320, activity.expandedHeight}, {.scale = 1});
        // Must come before the lookup of the frame, which reads the layout of the rendered scene.
        scene.renderNow();
        auto f = scene.layout()->frame(tag);
        ASSERT_TRUE(f) << tag;
        scene.pointer().pressed(f->center());
        scene.pointer().released(f->center());
        loop.runPending();
    }

    // Collects what the child process produced. The callbacks hold a reference to it, so it must
    // outlive the process; the tests declare it first for that reason.
    struct Run {
        std::string out, err;
        // Not a code the tests expect, so a process that never ended can't pass for one that
        // returned 0.
        int exitCode = -1;
        bool finished = false;
    };
    std::unique_ptr<rt::Process> startHook(const Json& event, Run& run) {
        rt::Command command;
        command.executable = VELKA_COMMAND;
        command.arguments = {"--agent-hook", "claude"};
        // HOME and the data folder point into the fixture's home, so the child does not use those
        // of the person running the tests.
        command.environmentChanges = {
            {"HOME", home.path().string()},
            {"XDG_DATA_HOME", (home.path() / "Library" / "Application Support").string()},
            {"VELKA_NOTCH_INTERNAL", std::nullopt},
            {"CLAUDE_CODE_SESSION_ATTENDED", std::nullopt},
            {"CLAUDE_CODE_ENTRYPOINT", std::nullopt}};
        command.stdinMode = rt::Stdio::pipe;
        auto process = rt::Process::launch(loop, command,
                                           {[&run](std::string_view s) { run.out.append(s); },
                                            [&run](std::string_view s) { run.err.append(s); },
                                            [&run](rt::ExitStatus status) {
                                                run.exitCode = status.code;
                                                run.finished = true;
                                            }});
        process->write(event.dump());
        // Closing the pipe marks the end of the event; without it a reader that waits for the end
        // of its input would hang.
        process->closeStdin();
        return process;
    }
};

TEST_F(IslandControllerAgentsTest, HookRequestReachesACardAndTheAnswerGoesBack) {
    make();
    struct Case {
        const char* button;
        std::string out;
    };
    // Both answers run against the same controller, so each round must leave the request slot
    // empty for the next.
    for (const auto& c :
         {Case{"allow", AgentMonitor::allowReply()}, Case{"deny", AgentMonitor::denyReply()}}) {
        SCOPED_TRACE(c.button);
        Json event = hookEvent("PermissionRequest");
        event["tool_name"] = "Bash";
        event["tool_input"] = {{"command", "npm test"}};
        Run run;
        auto process = startHook(event, run);
        // The 20 seconds are only an upper limit for the child process; the loop stops as soon as
        // the request shows up.
        ASSERT_TRUE(loop.runUntil([&] { return requestID() == "agent-request"; },
                                  std::chrono::seconds(20)));
        EXPECT_EQ((*model().request)->expandedHeight, 98);
        click(**model().request, c.button);
        ASSERT_TRUE(loop.runUntil([&] { return run.finished; }, std::chrono::seconds(20)));
        EXPECT_EQ(run.exitCode, 0);
        // A permission answer travels on standard output with exit code 0, unlike the follow-up in
        // the next test, which uses standard error and code 2.
        EXPECT_EQ(run.out, c.out);
        loop.runPending();
        EXPECT_EQ(requestID(), std::nullopt);
    }
}

TEST_F(IslandControllerAgentsTest, FollowUpFromThePromptWakesTheHeldHook) {
    make();
    Run run;
    // The hook does not exit after reporting the finished turn. It stays waiting, and that is what
    // lets a later prompt reach the agent.
    auto process = startHook(stopEvent("Added the cart page."), run);
    ASSERT_TRUE(
        loop.runUntil([&] { return alertID() == "agent-alert"; }, std::chrono::seconds(20)));
    // The alert's reply button opens the prompt in the request slot.
    click(**model().alert, "reply");
    EXPECT_EQ(alertID(), std::nullopt);
    // The prompt takes the same slot and the same id as a permission request, so the id alone does
    // not tell the two apart.
    EXPECT_EQ(requestID(), "agent-request");
    EXPECT_TRUE(controller->panel().acceptsKey);
    auto prompt = controller->agentPromptModel();
    ASSERT_TRUE(prompt);
    // Blank text is not sent and leaves the prompt open for typing.
    prompt->send("   ");
    EXPECT_EQ(*prompt->state, AgentPromptModel::State::typing);
    prompt->send("also update the docs");
    EXPECT_EQ(*prompt->state, AgentPromptModel::State::sent);
    ASSERT_TRUE(loop.runUntil([&] { return run.finished; }, std::chrono::seconds(20)));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err,
              "New message from the user, sent from the Velka Notch island: also update the docs");
    // The card that confirms the sending closes by itself within this time, and the panel stops
    // taking keys with it.
    advance(0.9);
    EXPECT_FALSE(controller->agentPromptModel());
    EXPECT_FALSE(controller->panel().acceptsKey);
    EXPECT_EQ(requestID(), std::nullopt);
}

TEST_F(IslandControllerAgentsTest, FailedPromptClosesAfterItsOwnDelayOnly) {
    make();
    auto held = send(stopEvent("Done."));
    const auto session = controller->agents().sessions->front();
    controller->startAgentPrompt(session);
    // Comes after the prompt has opened, so the connection is lost while the user is typing and
    // the sending fails.
    held->onClose();  // the agent stopped waiting
    auto first = controller->agentPromptModel();
    first->send("hello?");
    EXPECT_EQ(*first->state, AgentPromptModel::State::failed);
    first->cancel();
    // A new turn, and a new card within the failed card's 2.5 s.
    auto again = send(stopEvent("Done again."));
    advance(1);
    controller->startAgentPrompt(controller->agents().sessions->front());
    auto second = controller->agentPromptModel();
    ASSERT_TRUE(second);
    // The first card failed at 0 s and would close at 2.5 s; the second opened at 1 s and the
    // clock now stands at 3 s. A closing timer that did not check which prompt it belongs to would
    // have taken the second one away.
    advance(2);
    EXPECT_EQ(controller->agentPromptModel(), second);
    EXPECT_EQ(requestID(), "agent-request");
}

TEST_F(IslandControllerAgentsTest, TheHotKeyPanelsLeaveAnOpenPromptAlone) {
    using namespace platform::HotKeyModifier;
    make();
    send(stopEvent("Done."));
    controller->startAgentPrompt(controller->agents().sessions->front());
    auto prompt = controller->agentPromptModel();
    ASSERT_TRUE(prompt);
    // Opens the clipboard panel when no prompt is up, as the end of this test shows.
    hotKeys.press(9, shift | command);
    loop.runPending();
    hotKeys.press(49, option);
    loop.runPending();
    EXPECT_FALSE(controller->hubKind());
    EXPECT_EQ(controller->agentPromptModel(), prompt);
    EXPECT_EQ(requestID(), "agent-request");
    EXPECT_TRUE(controller->panel().acceptsKey);
    // Once the prompt is gone the same key works, so it was the prompt that held the panel back.
    prompt->cancel();
    hotKeys.press(9, shift | command);
    loop.runPending();
    EXPECT_EQ(controller->hubKind(), island::IslandController::HubKind::clipboard);
}

TEST_F(IslandControllerAgentsTest, RequestWaitsWhilePromptIsOpen) {
    make();
    send(stopEvent("Done.", "done-session"));
    controller->startAgentPrompt(controller->agents().sessions->front());
    Json event = hookEvent("PermissionRequest", "other");
    event["tool_name"] = "Read";
    auto request = send(event);
    ASSERT_TRUE(controller->agentPromptModel());
    EXPECT_EQ((*model().request)->expandedHeight, 84);  // still the prompt
    // Closing the prompt moves the waiting request into the slot. The id is the same before and
    // after, so the height tells them apart: 84 for the prompt, 78 for the request.
    controller->agentPromptModel()->cancel();
    EXPECT_EQ(requestID(), "agent-request");
    EXPECT_EQ((*model().request)->expandedHeight, 78);  // the waiting request
    // Opening twice, or for a session that cannot take a follow-up, does nothing.
    AgentMonitor::Session cannot;
    cannot.id = "x";
    controller->startAgentPrompt(cannot);
    EXPECT_FALSE(controller->agentPromptModel());
}

TEST_F(IslandControllerAgentsTest, FinishedTurnsAlertAtOnceOrAfterTheirSummary) {
    make();
    std::vector<std::function<void(std::optional<std::string>)>> summaries;
    // Keeps the callbacks instead of answering, so the test decides when a summary arrives and
    // whether it comes at all.
    controller->agents().summarize = [&](const std::string&, auto done) {
        summaries.push_back(std::move(done));
    };
    send(stopEvent(std::string(60, 'a'), "short"));
    EXPECT_EQ(alertID(), "agent-alert");
    EXPECT_EQ((*model().alert)->expandedHeight, 60 + 26);
    model().clearAlert();

    send(stopEvent(std::string(300, 'b'), "long"));
    EXPECT_EQ(alertID(), std::nullopt);
    // One call only: the 60-character message before it was shown without asking for a summary.
    ASSERT_EQ(summaries.size(), 1u);
    summaries[0]("A short summary.");
    loop.runPending();
    EXPECT_EQ(alertID(), "agent-alert");
    model().clearAlert();

    send(stopEvent(std::string(300, 'c'), "unsummarised"));
    // This summary never arrives. At 7.9 s the alert is still held back, at 8.1 s it appears
    // without one.
    advance(7.9);
    EXPECT_EQ(alertID(), std::nullopt);
    advance(0.2);
    EXPECT_EQ(alertID(), "agent-alert");
    model().clearAlert();

    send(stopEvent(std::string(300, 'd'), "back-to-work"));
    // The same session is at work again before its summary came, so the pending alert must be
    // dropped. 8.5 s lies past the point where the case above raised its alert.
    send(hookEvent("PreToolUse", "back-to-work"));
    advance(8.5);
    EXPECT_EQ(alertID(), std::nullopt);
}

TEST_F(IslandControllerAgentsTest, SwitchOffEndsEverything) {
    make();
    send(hookEvent("PreToolUse", "a"));
    ASSERT_TRUE(model().primary());
    EXPECT_EQ(model().primary()->id, "agents");
    Json event = hookEvent("PermissionRequest", "b");
    event["tool_name"] = "Bash";
    auto request = send(event);
    EXPECT_EQ(requestID(), "agent-request");
    setStyle([](app::StatusStyle& s) { s.islandAgents = false; });
    loop.runPending();
    EXPECT_EQ(requestID(), std::nullopt);
    // The hook still waiting for a decision gets exactly one reply, an empty object, so switching
    // off does not leave the agent hanging.
    EXPECT_EQ(request->replies, std::vector<std::string>{"{}"});
    bool agentsShown = false;
    // Looks through the whole list, as the agents' activity could still be there without being the
    // primary one.
    for (const auto& a : *model().ongoing) agentsShown |= a.id == "agents";
    EXPECT_FALSE(agentsShown);
}

}  // namespace
