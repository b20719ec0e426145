#pragma once
// The command line as the entry reads it.
//
// Matching rules, common to every option:
// - An option matches an argument only by exact, case-sensitive equality of
//   the whole argument, and only its first occurrence counts.
// - A value-taking option reads the next argument, whatever it looks like;
//   as the last argument it counts as absent and the next option in the
//   order is tried. The demo's optional marker is the exception: it is left
//   out when it begins with "-".
// - Optional seconds are the argument two places after the option, used when
//   it parses as a decimal number; otherwise the mode's default applies.
// - Modes are tried in table order; the first that applies decides the run.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The process's arguments (element 0 is the executable path), captured once
// by the entry right after the language was loaded.
const std::vector<std::string>& arguments();
void captureArguments(std::vector<std::string> arguments);

// Index of the first argument equal to `option`.
std::optional<size_t> indexOf(const std::vector<std::string>& arguments, std::string_view option);

struct Invocation {
    const std::vector<std::string>& arguments;
    size_t index = 0;                  // of the option
    std::optional<std::string> value;  // the value, or the demo's marker
    double seconds = 0;                // for modes that take seconds
};

struct EntryMode {
    enum class Takes {
        nothing,           // "--dump"
        value,             // "--preview DIR"
        valueAndSeconds,   // "--notif-ax FILE [SECONDS]"
        optionalMarker,    // "--demo [FILE]"
    };
    std::string option;
    Takes takes = Takes::nothing;
    double defaultSeconds = 0;
    // Runs the mode; the result is the process's exit status.
    std::function<int(const Invocation&)> run;
};

struct Choice {
    const EntryMode* mode = nullptr;
    Invocation invocation;
};

// The option that runs the agents' hook process. It is looked for anywhere
// on the line before anything else, even before the language is chosen.
inline constexpr std::string_view agentHookOption = "--agent-hook";

// Orders 2 to 17 of the entry, in the order they are tried. Every row starts
// out as `notAvailable`; the entry wires the rows of the subsystems it has.
std::vector<EntryMode> entryModes();
// Sets the function of the row for `option` (which must be in the table).
void wire(std::vector<EntryMode>& table, std::string_view option, std::function<int(const Invocation&)> run);
// Says on standard error that the mode is not in this build; status 1.
int notAvailable(const Invocation& invocation);

// The first mode of `table` that applies to `arguments`; none means the
// menu-bar application starts.
std::optional<Choice> chooseMode(const std::vector<EntryMode>& table, const std::vector<std::string>& arguments);

}  // namespace app
