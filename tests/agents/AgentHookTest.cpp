// The hook process: its parts in the test process, and the whole of it as
// a process of its own (this test executable started with "--agent-hook").
#include "agents/AgentHook.h"
#include "agents/AgentMonitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "AgentTestSupport.h"
#include "agents/AgentServer.h"
#include "rt/Process.h"
#include "rt/VirtualLoop.h"

namespace {

using agents::AgentConnection;
using agents::AgentHook;
using agents::AgentServer;
using agents::Json;
using agents::StatusLineHook;
using agenttest::TempFolder;

// Expected in front of the user's text on standard error. The in-process test and the process test
// both compare the whole string, so the trailing space counts: a followUp of "run the tests" must
// give this prefix directly followed by "run the tests".
const std::string followUpText = "New message from the user, sent from the Velka Notch island: ";

TEST(AgentHookOutputTest, EachReplyBecomesTheAgentsOutput) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        AgentHook::Output expected;
    };
    const std::string allow =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
    // Three outcomes are told apart. No reply, an empty one and the exact text {} give no output
    // with exit code 0; a string in followUp goes to standard error with exit code 2; other
    // replies go to standard output unchanged. The comparison with {} is textual, so { } with a
    // space is printed although it is an empty object too.
    const Case cases[] = {
        {"no reply", std::nullopt, {"", "", 0}},
        {"empty reply", "", {"", "", 0}},
        {"no decision", "{}", {"", "", 0}},
        {"follow-up", R"({"followUp":"run the tests"})", {"", followUpText + "run the tests", 2}},
        {"follow-up that is not a string", R"({"followUp":5})", {R"({"followUp":5})", "", 0}},
        {"decision", allow, {allow, "", 0}},
        {"JSON that is not an object", "[1,2]", {"[1,2]", "", 0}},
        {"text that is not JSON", "hello", {"hello", "", 0}},
        {"spaced empty object is printed", "{ }", {"{ }", "", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentHook::output(c.reply), c.expected);
    }
}

TEST(AgentHookOutputTest, TimeOutFollowsTheEvent) {
    // The two events that a user may answer get long limits, 590 and 3590. Others, including an
    // object that names no event, get 5, so they cannot hold the agent up for long.
    EXPECT_EQ(AgentHook::timeout(Json{{"hook_event_name", "PermissionRequest"}}), 590);
    EXPECT_EQ(AgentHook::timeout(Json{{"hook_event_name", "Stop"}}), 3590);
    EXPECT_EQ(AgentHook::timeout(Json{{"hook_event_name", "Notification"}}), 5);
    EXPECT_EQ(AgentHook::timeout(Json{{"type", "agent-turn-complete"}}), 5);
    EXPECT_EQ(AgentHook::timeout(Json::object()), 5);
    // Nobody could answer a held Stop of a scripted run.
    EXPECT_EQ(AgentHook::timeout(Json{{"hook_event_name", "Stop"}}, false), 5);
    // The second argument says whether the run is attended. It shortens Stop from 3590 to 5 but
    // leaves a permission request at 590.
    EXPECT_EQ(AgentHook::timeout(Json{{"hook_event_name", "PermissionRequest"}}, false), 590);
}

TEST(AgentHookOutputTest, AttendedFromTheAgentsVariables) {
    struct Case {
        const char* name;
        const char* attendedValue;
        const char* entryPoint;
        bool expected;
    };
    // The columns are the two environment values, where nullptr stands for a variable that is not
    // set. A value of 1 or 0 decides alone. When it is missing or empty the entry point decides:
    // the sdk- names count as unattended, while cli or no entry point at all counts as attended.
    const Case cases[] = {
        {"interactive session", "1", "cli", true},
        {"print mode", "0", "sdk-cli", false},
        {"attended wins over the entry point", "1", "sdk-cli", true},
        {"unattended whatever the entry point", "0", "cli", false},
        {"older agent in print mode", nullptr, "sdk-cli", false},
        {"older interactive agent", nullptr, "cli", true},
        {"nothing set", nullptr, nullptr, true},
        {"empty value falls back to the entry point", "", "sdk-ts", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentHook::attended(c.attendedValue, c.entryPoint), c.expected);
    }
    // The attended key is written only for an unattended run. With the default argument the key is
    // left out instead of being sent as true, so a reader of the envelope has to take a missing
    // key as attended.
    auto unattended = AgentHook::request("claude", nullptr, nullptr, Json::object(), false);
    ASSERT_TRUE(unattended);
    EXPECT_EQ(Json::parse(*unattended)["attended"], false);
    EXPECT_FALSE(Json::parse(*AgentHook::request("claude", nullptr, nullptr, Json::object()))
                     .contains("attended"));
}

TEST(AgentHookOutputTest, EnvelopeOfAnEvent) {
    auto event = AgentHook::event(R"({"hook_event_name":"Stop","session_id":"s"})");
    auto line = AgentHook::request("claude", "com.example.term", nullptr, event);
    ASSERT_TRUE(line);
    // The terminal was passed as nullptr and still appears, as an empty string, so host and term
    // can be read without testing for the keys. The event is nested whole under its own key.
    EXPECT_EQ(Json::parse(*line),
              (Json{{"agent", "claude"},
                    {"host", "com.example.term"},
                    {"term", ""},
                    {"event", {{"hook_event_name", "Stop"}, {"session_id", "s"}}}}));
    // Messages on the socket are split into lines, as the server's handler receives one line at a
    // time. A line break inside the envelope would cut it into two broken messages.
    EXPECT_EQ(line->find('\n'), std::string::npos);

    // Whatever cannot be read as a JSON object becomes an empty object, so building the envelope
    // can go on. The 100000 open brackets check that very deep nesting ends the same way and does
    // not exhaust the stack.
    EXPECT_EQ(AgentHook::event("not json"), Json::object());
    EXPECT_EQ(AgentHook::event("[1]"), Json::object());
    EXPECT_EQ(AgentHook::event(std::string(100000, '[')), Json::object());
    // A host that is not UTF-8 cannot be written as JSON.
    EXPECT_FALSE(AgentHook::request("claude", "\xff", nullptr, Json::object()));
}

TEST(AgentHookOutputTest, StatusLineEnvelopeCarriesOnlyThePlanUsage) {
    auto line = StatusLineHook::request(
        R"({"model":{"id":"x"},"rate_limits":{"five_hour":{"used_percentage":3}}})");
    ASSERT_TRUE(line);
    // The model part of the input is dropped and the event name is put in by the hook, as the
    // status line input carries none. There is no host or term in this envelope.
    EXPECT_EQ(Json::parse(*line),
              (Json{{"agent", "claude"},
                    {"event",
                     {{"hook_event_name", "StatusLine"},
                      {"rate_limits", {{"five_hour", {{"used_percentage", 3}}}}}}}}));
    // Without an object under rate_limits there is nothing to report, so no request is built. The
    // number 7 shows that the key alone is not enough.
    EXPECT_FALSE(StatusLineHook::request(R"({"model":{}})"));
    EXPECT_FALSE(StatusLineHook::request(R"({"rate_limits":7})"));
    EXPECT_FALSE(StatusLineHook::request("garbage"));
}

TEST(AgentHookOutputTest, ProcessEntryFindsTheFlagAnywhere) {
    // Named strings rather than literals, because argv needs writable char pointers and the
    // strings must outlive the arrays that point into them.
    std::string a0 = "velkanotch", a1 = "--preview", a2 = "--agent-hook", a3 = "codex";
    char* withFlag[] = {a0.data(), a1.data(), a2.data(), a3.data()};
    // The result is the position in argv, here 2 after the program name and --preview, so the
    // caller can find the kind and its arguments behind it. Without the flag it is -1, as 0 would
    // be a valid position.
    EXPECT_EQ(agents::agentHookIndex(4, withFlag), 2);
    char* without[] = {a0.data(), a1.data()};
    EXPECT_EQ(agents::agentHookIndex(2, without), -1);
}

// ---- The hook as a process ----

std::string selfExecutable() {
    // readlink does not end the text with a zero byte, so the string is built from the returned
    // length. A failure returns -1 and gives an empty path, with which the launch in runHook has
    // nothing to start.
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs the real hook as a child process against a server in this process. Both sides meet at a
// socket inside the temporary folder, and one loop serves the server as well as the child's output
// and exit, so a test makes progress only while runHook drives that loop.
class AgentHookProcessTest : public ::testing::Test {
protected:
    // The defaults describe a run that never ended: exitCode stays -1 and finished stays false
    // until the exit callback sets them.
    struct Run {
        std::string out;
        std::string err;
        int exitCode = -1;
        bool finished = false;
    };

    // Serves the hook's socket; answers each request with `reply` (none:
    // the connection is closed without a reply).
    void startApplication(std::optional<std::string> answer) {
        // Kept in a member because the handler below runs later, while runHook drives the loop,
        // when the parameter is gone.
        reply = std::move(answer);
        server = std::make_unique<AgentServer>(socketPath, loop);
        server->setOnMessage(
            [this](const std::string& line, const std::shared_ptr<AgentConnection>& c) {
                requests.push_back(Json::parse(line));
                if (reply)
                    c->reply(*reply);
                else
                    held.push_back(c);
            });
        // A failed ASSERT leaves only this function, not the calling test, which then goes on and
        // fails at its own checks.
        ASSERT_TRUE(server->start());
    }

    Run runHook(const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                std::map<std::string, std::optional<std::string>> environment = {}) {
        rt::Command command;
        command.executable = selfExecutable();
        command.arguments = arguments;
        // HOME and XDG_DATA_HOME lead the child to the test's own socket instead of the one of a
        // real installation. The entries without a value keep the variables of the session that
        // runs the tests from changing the host, the terminal or the attended state.
        command.environmentChanges = {
            {"HOME", folder.path().string()},       {"XDG_DATA_HOME", folder.path().string()},
            {"VELKA_NOTCH_INTERNAL", std::nullopt}, {"__CFBundleIdentifier", std::nullopt},
            {"TERM_PROGRAM", std::nullopt},         {"CLAUDE_CODE_SESSION_ATTENDED", std::nullopt},
            {"CLAUDE_CODE_ENTRYPOINT", std::nullopt},
        };
        // Applied after the defaults, so a test can replace an entry by name, for example to give
        // TERM_PROGRAM a value or to take XDG_DATA_HOME away again.
        for (auto& [name, value] : environment) command.environmentChanges[name] = value;
        command.stdinMode = rt::Stdio::pipe;
        Run run;
        std::string error;
        auto process = rt::Process::launch(
            loop, command,
            {[&](std::string_view s) { run.out.append(s); },
             [&](std::string_view s) { run.err.append(s); },
             [&](rt::ExitStatus status) {
                 // A child ended by a signal is reported as shells do, 128 plus the signal: signal
                 // 9 gives 137. A crash therefore cannot pass for the expected codes 0, 2 or 3.
                 run.exitCode = status.exited() ? status.code : 128 + status.signal;
                 run.finished = true;
             }},
            &error);
        EXPECT_TRUE(process) << error;
        if (!process) return run;
        // Input is followed by the end of the stream, which a hook reading to the end waits for.
        // Without input the pipe stays open and silent, so a hook that reads it anyway does not
        // finish and the wait below fails.
        if (input) {
            process->write(*input);
            process->closeStdin();
        }
        // The server answers on this same loop, so waiting for the child in any blocking way would
        // keep the reply from being sent. The limit turns a hanging hook into a failed check.
        EXPECT_TRUE(loop.runUntil([&] { return run.finished; }, std::chrono::seconds(20)));
        return run;
    }

    // The order of these members matters. socketPath is built from folder, and the server uses the
    // loop, so loop and folder come first and are destroyed last.
    rt::VirtualLoop loop;
    TempFolder folder;
    // Must agree with the path the hook works out from the environment set in runHook: the data
    // folder, then Velka Notch/agents.sock.
    std::string socketPath = (folder / "Velka Notch/agents.sock").string();
    std::unique_ptr<AgentServer> server;
    std::optional<std::string> reply;
    std::vector<Json> requests;
    std::vector<std::shared_ptr<AgentConnection>> held;
};

const std::string kStopEvent =
    R"({"session_id":"s1","cwd":"/home/u/shop","hook_event_name":"Stop"})";

TEST_F(AgentHookProcessTest, OutputForEachReply) {
    struct Case {
        const char* name;
        std::optional<std::string> reply;
        std::string out;
        std::string err;
        int exitCode;
    };
    const std::string allow =
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
    const Case cases[] = {
        {"no decision", "{}", "", "", 0},
        {"empty reply line", "", "", "", 0},
        {"closed without a reply", std::nullopt, "", "", 0},
        {"follow-up", R"({"followUp":"also update the docs"})", "",
         followUpText + "also update the docs", 2},
        {"follow-up that is not a string", R"({"followUp":5})", R"({"followUp":5})", "", 0},
        {"decision printed verbatim", allow, allow, "", 0},
        {"text printed verbatim", "not json at all", "not json at all", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startApplication(c.reply);
        // The handler from startApplication would keep the connection in held and the hook would
        // go on waiting. It is replaced before the hook starts, and no message can arrive in
        // between because the loop runs only inside runHook.
        if (!c.reply) {
            // The application takes the line and then closes without answering.
            server->setOnMessage(
                [this](const std::string& line, const std::shared_ptr<AgentConnection>&) {
                    requests.push_back(Json::parse(line));
                    server.reset();
                });
        }
        Run run = runHook({"--agent-hook", "claude"}, kStopEvent);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Each case starts a server on the same path, so the previous one has to go first. In the
        // case without a reply the pointer is already empty and this does nothing.
        server.reset();
    }
}

TEST_F(AgentHookProcessTest, SendsTheEventWithHostAndTerminal) {
    startApplication("{}");
    Run run = runHook({"--agent-hook", "claude"}, kStopEvent,
                      {{"__CFBundleIdentifier", "com.example.term"}, {"TERM_PROGRAM", "ghostty"}});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (Json{{"agent", "claude"},
                                 {"host", "com.example.term"},
                                 {"term", "ghostty"},
                                 {"event", Json::parse(kStopEvent)}}));
}

TEST_F(AgentHookProcessTest, KindAndEventInput) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> input;  // none: standard input stays open and unread
        std::string agent;
        Json event;
    };
    const std::string codexEvent = R"({"type":"agent-turn-complete","thread-id":"t1"})";
    // For codex the event is the last argument behind the kind, however many come before it, and
    // standard input is read only when there is none. The cases without input prove it: their pipe
    // stays open, so a read would keep the run from ending.
    const Case cases[] = {
        {"flag last means claude", {"--agent-hook"}, kStopEvent, "claude", Json::parse(kStopEvent)},
        {"codex event in the last argument",
         {"--agent-hook", "codex", codexEvent},
         std::nullopt,
         "codex",
         Json::parse(codexEvent)},
        {"codex with several arguments",
         {"--agent-hook", "codex", "extra", codexEvent},
         std::nullopt,
         "codex",
         Json::parse(codexEvent)},
        {"codex without an argument reads its input",
         {"--agent-hook", "codex"},
         codexEvent,
         "codex",
         Json::parse(codexEvent)},
        {"unknown kind passed on",
         {"--agent-hook", "gemini"},
         kStopEvent,
         "gemini",
         Json::parse(kStopEvent)},
        {"input that is no object is sent empty",
         {"--agent-hook", "claude"},
         "garbage",
         "claude",
         Json::object()},
    };
    startApplication("{}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One server serves all the cases, so the requests of the previous case are dropped before
        // the count of exactly one is checked.
        requests.clear();
        Run run = runHook(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0]["agent"], c.agent);
        EXPECT_EQ(requests[0]["event"], c.event);
    }
}

TEST_F(AgentHookProcessTest, NoApplicationRunning) {
    // No server was started, so the connection fails. The hook must then be silent and exit with
    // 0, the same result as a reply without a decision.
    Run run = runHook({"--agent-hook", "claude"}, kStopEvent);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(AgentHookProcessTest, MakesNoFoldersWhenNoApplicationRuns) {
    // A home without its data folder, as on a machine where the
    // application never ran.
    const auto home = folder / "home";
    std::filesystem::create_directory(home);
    for (const char* kind : {"claude", "statusline"}) {
        SCOPED_TRACE(kind);
        // The fixture's XDG_DATA_HOME has to be taken away, or the hook would look in the
        // temporary folder and the empty home would prove nothing.
        Run run = runHook({"--agent-hook", kind}, kStopEvent,
                          {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(std::filesystem::is_empty(home));
    }
}

TEST_F(AgentHookProcessTest, UnattendedStopIsShownFinishedAndNeverHeld) {
    // The real monitor, which holds every attended Stop for a follow-up.
    agenttest::installServices();
    // Built here rather than by startApplication, whose handler would only record the line. The
    // monitor has to receive it to decide whether the Stop is held.
    server = std::make_unique<AgentServer>(socketPath, loop);
    agents::AgentMonitor monitor(*server, loop);
    monitor.start();
    Run run = runHook({"--agent-hook", "claude"}, kStopEvent,
                      {{"CLAUDE_CODE_SESSION_ATTENDED", "0"}, {"CLAUDE_CODE_ENTRYPOINT", "sdk-cli"}});
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    // The run still appears as a finished session, but no connection waits behind it. A follow-up
    // therefore has nowhere to go, and sendFollowUp reports false for the id s1 from kStopEvent.
    ASSERT_EQ(monitor.sessions->size(), 1u);
    EXPECT_EQ(monitor.sessions->front().state, agents::AgentMonitor::State::done);
    EXPECT_FALSE(monitor.sessions->front().canFollowUp);
    EXPECT_FALSE(monitor.sendFollowUp("s1", "anyone there?"));
    monitor.stop();
}

TEST_F(AgentHookProcessTest, InternalRunsExitAtOnceForEveryKind) {
    // A reply that would show: had the hook asked, it would print the follow-up on standard error
    // and exit with 2.
    startApplication(R"({"followUp":"x"})");
    // The status line command would create this file, so its absence shows that the user's command
    // was not run either. The path is quoted in the command because the shell would split it at a
    // space.
    const std::string marker = (folder / "ran").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--agent-hook", "claude"},
          std::vector<std::string>{"--agent-hook", "codex", R"({"type":"agent-turn-complete"})"},
          std::vector<std::string>{"--agent-hook", "statusline", "touch '" + marker + "'"}}) {
        SCOPED_TRACE(arguments[1]);
        // Standard input stays open: reading it would hang the run.
        Run run = runHook(arguments, std::nullopt, {{"VELKA_NOTCH_INTERNAL", "1"}});
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(AgentHookProcessTest, StatusLineRunsTheUsersCommandWithTheSameInput) {
    startApplication(R"({"followUp":"ignored"})");
    const std::string input =
        R"({"model":{"id":"opus"},"rate_limits":{"five_hour":{"used_percentage":42,"resets_at":1767610800}}})";
    // The command uses all three channels: cat copies the input to standard output, echo writes to
    // standard error and the shell exits with 3. All must come through unchanged, and the
    // follow-up in the application's reply must not appear among them.
    Run run = runHook({"--agent-hook", "statusline", "cat; echo \" done\" >&2; exit 3"}, input);
    EXPECT_EQ(run.out, input);
    EXPECT_EQ(run.err, " done\n");
    EXPECT_EQ(run.exitCode, 3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (Json{{"agent", "claude"},
                                 {"event",
                                  {{"hook_event_name", "StatusLine"},
                                   {"rate_limits", Json::parse(input)["rate_limits"]}}}}));
}

TEST_F(AgentHookProcessTest, StatusLineRunsTheUsersCommandWhateverTheApplicationDoes) {
    // No AgentServer is started in this test, so the folder for the socket is made here before the
    // stalled application uses the path.
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    const std::string input = R"({"rate_limits":{"five_hour":{"used_percentage":42}}})";
    const std::pair<const char*, agenttest::Stall> stalls[] = {
        {"stuck in connect", agenttest::Stall::connect},
        {"no answer", agenttest::Stall::answer},
        {"an answer that trickles in", agenttest::Stall::trickle},
    };
    for (const auto& [name, stall] : stalls) {
        SCOPED_TRACE(name);
        agenttest::StalledApplication application(socketPath, stall);
        Run run = runHook({"--agent-hook", "statusline", "cat"}, input);
        application.stop();
        // Clears the path so that the next case can put its own socket there.
        std::filesystem::remove(socketPath);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.out, input);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(AgentHookProcessTest, StatusLineWithoutUsageOrCommand) {
    startApplication("{}");
    // Without rate_limits nothing is sent, yet the command still gets the input. Reporting the
    // usage and running the command do not depend on each other, and the loop below shows the
    // opposite half.
    Run withoutUsage = runHook({"--agent-hook", "statusline", "cat"}, R"({"model":{}})");
    EXPECT_EQ(withoutUsage.out, R"({"model":{}})");
    EXPECT_EQ(withoutUsage.exitCode, 0);
    EXPECT_TRUE(requests.empty());

    const std::string input = R"({"rate_limits":{"seven_day":{"used_percentage":1}}})";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--agent-hook", "statusline"},
          std::vector<std::string>{"--agent-hook", "statusline", ""}}) {
        Run run = runHook(arguments, input);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.exitCode, 0);
    }
    // One request from the run without a command and one from the run with an empty command; the
    // first run of the test added none.
    EXPECT_EQ(requests.size(), 2u);  // the usage still went to the application
}

}  // namespace
