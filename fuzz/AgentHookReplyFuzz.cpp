// The hook process's handling of what it reads: the agent's event, the
// status-line input and the application's reply.
//
// Holds for every input: the envelope, when there is one, is one line of
// JSON carrying the event unchanged (or an empty one); a reply is printed
// verbatim, turned into the follow-up message, or dropped, and only a
// follow-up exits with 2.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "agents/AgentHook.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    auto output = agents::AgentHook::output(input);
    if (output.exitCode == 2) {
        check(output.out.empty());
        check(output.err.starts_with(agents::AgentHook::followUpPrefix));
    } else {
        check(output.exitCode == 0 && output.err.empty());
        check(output.out.empty() ? (input.empty() || input == "{}") : output.out == input);
    }
    check(agents::AgentHook::output(std::nullopt) == agents::AgentHook::Output{});

    const agents::Json event = agents::AgentHook::event(input);
    check(event.is_object());
    if (auto line = agents::AgentHook::request("claude", "host", input.c_str(), event)) {
        check(line->find('\n') == std::string::npos);
        auto parsed = agents::parseJson(*line);
        check(parsed && (*parsed)["event"] == event);
    }
    (void)agents::AgentHook::timeout(event);

    if (auto line = agents::StatusLineHook::request(input)) {
        auto parsed = agents::parseJson(*line);
        check(parsed && (*parsed)["event"].size() == 2 &&
              (*parsed)["event"]["rate_limits"].is_object());
    }
    return 0;
}
