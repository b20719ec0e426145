#pragma once
// The hook process: the application's executable started by a coding agent
// with "--agent-hook KIND". It reads the agent's event, forwards it over the
// agent socket, waits for the answer and turns it into the output and exit
// code the agent understands, then ends the process.
//
// No Qt, no window system, no language loading, one thread: the process
// entry runs this before anything else of the application exists.
//
// A hook run never fails its agent: every failure to reach the application
// ends in exit code 0 without output. Only a follow-up message (2) and a
// status-line command that cannot start (1) exit otherwise.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/AgentJson.h"

namespace agents {

class AgentHook {
public:
    static constexpr std::string_view followUpPrefix =
        "New message from the user, sent from the Velka Notch island: ";

    // Ends the process with the hook's exit code; never returns.
    [[noreturn]] static void run(const std::vector<std::string>& arguments, size_t index);

    // Everything `run` does before the exit: reads the event, talks to the
    // application at `socketPath`, writes to the process's standard output
    // and error. Returns the exit code.
    static int execute(const std::vector<std::string>& arguments, size_t index,
                       const std::string& socketPath);

    // What the agent gets for a reply (or for none).
    struct Output {
        std::string out;
        std::string err;
        int exitCode = 0;
        friend bool operator==(const Output&, const Output&) = default;
    };
    static Output output(const std::optional<std::string>& reply);

    // The agent's event read from its input: the JSON object, or an empty
    // object for anything else.
    static Json event(std::string_view input);
    // The request envelope; nothing when it cannot be serialised (a host or
    // term that is not UTF-8). A host or term of nullptr is sent as "". A run
    // without a person at the terminal adds "attended": false.
    static std::optional<std::string> request(const std::string& kind, const char* host,
                                              const char* term, const Json& event,
                                              bool attended = true);

    // Whether a person sits at the agent's terminal, from the variables the
    // agent sets for its hooks: "CLAUDE_CODE_SESSION_ATTENDED" ("0" or "1"),
    // or, where that is missing, "CLAUDE_CODE_ENTRYPOINT" (scripted runs
    // name an "sdk-..." entry point). Values of nullptr are unset.
    static bool attended(const char* sessionAttended, const char* entryPoint);

    // Seconds to wait for the reply to this event.
    static double timeout(const Json& event, bool attended = true);
};

class StatusLineHook {
public:
    [[noreturn]] static void run(const std::vector<std::string>& arguments, size_t index);
    static int execute(const std::vector<std::string>& arguments, size_t index,
                       const std::string& socketPath);

    // The plan-usage envelope for a status-line input, or nothing when the
    // input holds no "rate_limits" object.
    static std::optional<std::string> request(std::string_view input);
};

// For the process entry: the position of the first "--agent-hook" argument,
// or -1 when there is none.
int agentHookIndex(int argc, char** argv);
// Runs the hook with every argument; never returns.
[[noreturn]] void runAgentHook(int argc, char** argv, int index);

}  // namespace agents
