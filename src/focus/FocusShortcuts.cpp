/*
 * Runs the shortcuts tool and recognises a mode's shortcut among the installed names. names turns
 * the tool's listing into a cached vector, and find compares that vector with the prefixes of one
 * direction and the names of one mode. The cache and its lock belong to names alone, so running a
 * shortcut through runTool doesn't wait for a listing.
 */
#include "focus/FocusShortcuts.h"

#include "app/L10n.h"
#include "rt/Process.h"
#include "rt/Text.h"

namespace focus {

// Both languages are listed, so a shortcut made under one interface language is still found under
// the other. A prefix returned by newOpenPrefix must be here too, or its shortcuts would count as
// missing after import.
const std::vector<std::string>& FocusShortcuts::openPrefixes() {
    static const std::vector<std::string> list = {"Velka Notch Aç – ", "Velka Notch On – ",
                                                  "Tobrel Aç – ", "Tobrel Aç: ", "Tobrel Aç - "};
    return list;
}

const std::vector<std::string>& FocusShortcuts::closePrefixes() {
    static const std::vector<std::string> list = {"Velka Notch Kapat – ", "Velka Notch Off – ",
                                                  "Tobrel Kapat – ",
                                                  "Tobrel Kapat: ", "Tobrel Kapat - "};
    return list;
}

std::string FocusShortcuts::newOpenPrefix() {
    return app::L10n::isEnglish() ? "Velka Notch On – " : "Velka Notch Aç – ";
}

std::string FocusShortcuts::newClosePrefix() {
    return app::L10n::isEnglish() ? "Velka Notch Off – " : "Velka Notch Kapat – ";
}

// owned_ is declared before tool_, so the tool exists when the reference is bound to it.
FocusShortcuts::FocusShortcuts(std::filesystem::path tool, Clock clock)
    : owned_(std::make_unique<platform::ProcessTool>(tool.string())),
      tool_(*owned_),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

FocusShortcuts::FocusShortcuts(platform::CommandLineTool& tool, Clock clock)
    : tool_(tool),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::optional<std::string> FocusShortcuts::runTool(
    const std::vector<std::string>& arguments) const {
    const auto result = tool_.run(arguments);
    // Success is the presence of a value: a run that prints nothing still returns an empty string,
    // not none.
    if (!result.launched || !result.status.success()) return std::nullopt;
    return rt::toValidUtf8(result.out);
}

std::vector<std::string> FocusShortcuts::names(bool fresh) {
    // The lock isn't recursive and is held during the run, so runTool must not take it.
    std::lock_guard guard(lock_);
    // The age counts from before the run, so a slow listing expires earlier, not later.
    const auto now = clock_();
    if (!fresh && cached_ && now - cached_->date < cacheLifetime) return cached_->names;
    const std::string output = runTool({"list"}).value_or("");
    std::vector<std::string> list;
    size_t from = 0;
    while (from < output.size()) {
        size_t end = output.find('\n', from);
        if (end == std::string::npos) end = output.size();
        // Empty lines are skipped, and a last line without a line break is still taken.
        if (end > from)
            list.push_back(rt::trimmedBlanks(std::string_view(output).substr(from, end - from)));
        from = end + 1;
    }
    cached_ = Cached{now, list};
    return list;
}

bool FocusShortcuts::sameName(std::string_view a, std::string_view b) {
    return rt::turkishLowercased(rt::trimmedBlanks(a)) ==
           rt::turkishLowercased(rt::trimmedBlanks(b));
}

std::optional<std::string> FocusShortcuts::find(bool enable,
                                                const std::vector<std::string>& modeNames,
                                                const std::vector<std::string>& installed) {
    const auto& prefixes = enable ? openPrefixes() : closePrefixes();
    // Installed order decides, not prefix order. The prefix must match exactly, but the rest is
    // compared loosely: "Tobrel Aç: iş" matches the mode "İş", because Turkish lowercasing turns
    // "İ" into "i".
    for (const auto& name : installed)
        for (const auto& prefix : prefixes) {
            if (!name.starts_with(prefix)) continue;
            const std::string_view rest = std::string_view(name).substr(prefix.size());
            for (const auto& modeName : modeNames)
                if (sameName(rest, modeName)) return name;
        }
    return std::nullopt;
}

}  // namespace focus
