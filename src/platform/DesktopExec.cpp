/*
 * Splits a command line in one pass, building each argument in `current` and moving it to
 * `arguments` at an unquoted blank or at the end. Field codes go to the caller's callback before
 * quoting is looked at. Malformed input makes the whole result none, never a partial list.
 */
#include "platform/DesktopExec.h"

namespace platform {

std::optional<std::vector<std::string>> splitExec(std::string_view value, const ExecFieldCodes& codes) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    // The argument so far came only from codes that stand for nothing here.
    bool onlyEmptyCodes = false;
    auto finish = [&] {
        // A bare `""` still adds an empty argument, because its quote clears `onlyEmptyCodes`.
        if (inArgument && !(onlyEmptyCodes && current.empty())) arguments.push_back(std::move(current));
        current.clear();
        inArgument = false;
        onlyEmptyCodes = false;
    };
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '%') {
            if (i + 1 >= value.size()) return std::nullopt;
            // Braced initialisers run in order, so `++i` already points at the code character when
            // `endsArgument` looks one past it.
            const ExecFieldCode code{.code = value[++i],
                                     .fresh = !inArgument,
                                     .quoted = quoted,
                                     .endsArgument = i + 1 >= value.size() || value[i + 1] == ' '};
            auto expansion = codes(code);
            if (!expansion) return std::nullopt;
            for (auto& argument : expansion->before) arguments.push_back(std::move(argument));
            current += expansion->text;
            // An empty code that is not fresh leaves the flag alone, so `""` followed by one still
            // gives an empty argument.
            if (!expansion->empty)
                onlyEmptyCodes = false;
            else if (code.fresh)
                onlyEmptyCodes = true;
            inArgument = true;
            continue;
        }
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (i + 1 >= value.size()) return std::nullopt;
                current += value[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
            onlyEmptyCodes = false;
        } else {
            current += c;
            inArgument = true;
            onlyEmptyCodes = false;
        }
    }
    if (quoted) return std::nullopt;
    finish();
    return arguments;
}

}  // namespace platform
