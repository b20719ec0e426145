#pragma once
// The command line of a desktop entry's Exec key, as the desktop entry
// format quotes it. Both the application entries the desktop lists and the
// application's own autostart entry are read through it, so the two agree on
// what a desktop would start.
//
// - Arguments are split at spaces, tabs and line breaks outside double
//   quotes; inside them a backslash takes the next character as it is.
// - A field code (a percent sign and the character after it), quoted or
//   not, is replaced by what the caller says it stands for. An argument made
//   only of codes that stand for nothing is left out.
// - An unknown code, a percent sign at the end, an unclosed quote or a
//   backslash ending a quoted value is no command line.
// Pure and safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ExecFieldCode {
    // The character after the percent sign.
    char code = 0;
    // Nothing of its argument, not even a quote, comes before it.
    bool fresh = false;
    bool quoted = false;
    // A space or the end of the value follows it.
    bool endsArgument = false;
};

struct ExecExpansion {
    // Arguments of their own, placed before the one the code stands in.
    std::vector<std::string> before;
    std::string text;
    // The code stands for nothing here.
    bool empty = false;
};

// What a code stands for; none for a code the caller does not accept.
using ExecFieldCodes = std::function<std::optional<ExecExpansion>(const ExecFieldCode&)>;

// `value` is the Exec value with its string escapes already undone.
std::optional<std::vector<std::string>> splitExec(std::string_view value, const ExecFieldCodes& codes);

}  // namespace platform
