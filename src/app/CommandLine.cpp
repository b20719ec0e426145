/*
 * Decides from the command line which special run mode, if there is one, the process should
 * perform. captureArguments stores the arguments in one process-wide vector that arguments reads
 * back. entryModes builds a fresh table whose rows all start with notAvailable, wire replaces the
 * function of single rows, and chooseMode then walks the table and returns the first row that
 * applies, with its value and seconds already read. Wiring must come before the chosen row is run,
 * since a row left alone only prints a message and gives status 1.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "rt/LocaleFormat.h"

namespace app {

namespace {
// A function-local static is built on first use, so the vector exists even when another static
// initializer asks for it. It is empty until captureArguments has run.
std::vector<std::string>& captured() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

// Callers get a reference to the shared vector, not a copy. A later captureArguments replaces the
// contents behind it, so references to single elements must not be kept across another capture.
const std::vector<std::string>& arguments() { return captured(); }

void captureArguments(std::vector<std::string> args) { captured() = std::move(args); }

// The search starts at element 0, so the executable path is compared as well. Nothing found gives
// nullopt, which keeps a match at index 0 apart from no match.
std::optional<size_t> indexOf(const std::vector<std::string>& args, std::string_view option) {
    auto it = std::find(args.begin(), args.end(), option);
    if (it == args.end()) return std::nullopt;
    return static_cast<size_t>(it - args.begin());
}

std::vector<EntryMode> entryModes() {
    using Takes = EntryMode::Takes;
    // The row order is the priority, not the order on the command line: with "--dump --preview
    // DIR" the preview row is met first and wins. The number is the default for seconds and
    // matters only for valueAndSeconds rows; the others carry 0.
    return {
        {"--preview", Takes::value, 0, notAvailable},
        {"--demo", Takes::optionalMarker, 0, notAvailable},
        {"--dump", Takes::nothing, 0, notAvailable},
        {"--mic", Takes::value, 0, notAvailable},
        {"--focus", Takes::nothing, 0, notAvailable},
        {"--focus-ax", Takes::value, 0, notAvailable},
        {"--focus-dump", Takes::value, 0, notAvailable},
        {"--notif-dump", Takes::value, 0, notAvailable},
        {"--notif-ax", Takes::valueAndSeconds, 60, notAvailable},
        {"--notif-ax-watch", Takes::valueAndSeconds, 120, notAvailable},
        {"--notif-nc-dump", Takes::value, 0, notAvailable},
        {"--notif-nc-probe", Takes::value, 0, notAvailable},
        {"--notif-reply-probe", Takes::valueAndSeconds, 300, notAvailable},
        {"--notif-db-watch", Takes::valueAndSeconds, 300, notAvailable},
        {"--install-shortcuts", Takes::nothing, 0, notAvailable},
        {"--energy", Takes::nothing, 0, notAvailable},
    };
}

// Changes the table in place, so it has to run on the same table that is later given to
// chooseMode. A second call for the same option replaces the earlier function.
void wire(std::vector<EntryMode>& table, std::string_view option, std::function<int(const Invocation&)> run) {
    for (EntryMode& mode : table) {
        if (mode.option == option) {
            mode.run = std::move(run);
            return;
        }
    }
    // An option without a row is a programming mistake, not user input, so the process stops at
    // once instead of starting with a mode that can never run. The length is passed to printf
    // because a string_view need not end in a null character.
    std::fprintf(stderr, "velkanotch: no mode %.*s to wire\n", static_cast<int>(option.size()), option.data());
    std::abort();
}

// Prints the option as it stood on the command line, so index must be a valid position in
// arguments, as chooseMode makes sure.
int notAvailable(const Invocation& inv) {
    std::fprintf(stderr, "velkanotch: %s is not available in this build\n", inv.arguments[inv.index].c_str());
    return 1;
}

// The result borrows from both parameters: Choice::mode points into table and the invocation
// refers to args. Both must outlive the Choice, so a temporary table from entryModes() must not be
// passed here directly if the result is kept.
std::optional<Choice> chooseMode(const std::vector<EntryMode>& table, const std::vector<std::string>& args) {
    for (const EntryMode& mode : table) {
        auto index = indexOf(args, mode.option);
        if (!index) continue;
        // Seconds start at the row's default and are overwritten below only when a usable number
        // follows the value.
        Invocation inv{args, *index, std::nullopt, mode.defaultSeconds};
        const bool hasNext = *index + 1 < args.size();
        switch (mode.takes) {
            case EntryMode::Takes::nothing: break;
            case EntryMode::Takes::value:
            case EntryMode::Takes::valueAndSeconds:
                // This continue belongs to the for loop, not to the switch. With {"velkanotch",
                // "--dump", "--preview"} the preview row finds index 2, 3 < 3 is false, and the
                // search goes on to "--dump". A break here would return the preview mode without a
                // value.
                if (!hasNext) continue;  // without its value the option counts as absent
                inv.value = args[*index + 1];
                // For {"velkanotch", "--notif-ax", "out.txt", "30"} the index is 1, 3 < 4 holds
                // and seconds becomes 30. If the fourth argument is missing or parseDouble refuses
                // it, the row's 60 stays and the mode still applies.
                if (mode.takes == EntryMode::Takes::valueAndSeconds && *index + 2 < args.size()) {
                    if (auto s = rt::parseDouble(args[*index + 2])) inv.seconds = *s;
                }
                break;
            case EntryMode::Takes::optionalMarker:
                // Unlike a missing value, a missing marker does not reject the row: "--demo
                // --dump" chooses the demo with no value, and "--dump" is not consumed as a file
                // name.
                if (hasNext && !args[*index + 1].starts_with("-")) inv.value = args[*index + 1];
                break;
        }
        return Choice{&mode, std::move(inv)};
    }
    return std::nullopt;
}

}  // namespace app
