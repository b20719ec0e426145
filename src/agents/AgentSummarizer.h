#pragma once
// Short summaries of long final agent messages, made by the Claude
// command-line tool run headless.
//
// Guarantees:
// - The tool runs on the utility global queue, never on the main thread;
//   the completion runs on the main loop, exactly once per call.
// - The tool runs with VELKA_NOTCH_INTERNAL=1, so hooks it starts exit at
//   once, and in a folder of its own, private to the user and removed
//   afterwards, so no project settings that someone else planted there are
//   loaded.
// - No tool, a failed start, a non-zero exit, the watchdog and empty output
//   all give no summary, silently.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folders.h"
#include "rt/MainLoop.h"

namespace agents {

class AgentSummarizer {
public:
    using Completion = std::function<void(std::optional<std::string> summary)>;

    static constexpr std::string_view prompt =
        "Summarize the coding assistant's final message below for a tiny macOS notch notification. "
        "Write at most 2 short lines, under 140 characters in total, plain text, no markdown, no "
        "quotes, "
        "in the same language as the message. Reply with the summary only.\n\nMessage:\n";
    static constexpr size_t messageCharacters = 4000;
    static constexpr size_t summaryCharacters = 220;
    static constexpr rt::Duration watchdog = std::chrono::seconds(45);

    // `folders` gives home and the temporary folder; both must outlive the
    // summaries under way.
    AgentSummarizer(rt::MainLoop& loop, const platform::Folders& folders);

    // The first executable file of the tool's usual places, or nothing.
    static std::optional<std::filesystem::path> claudePath(const std::filesystem::path& home);
    std::optional<std::filesystem::path> claudePath() const { return claudePath(folders_.home()); }

    // Asynchronous; `done` runs on the main loop.
    void summarize(const std::string& message, Completion done) const;

    // The tool's ten arguments for a message.
    static std::vector<std::string> arguments(std::string_view message);
    // Runs the tool and waits for it (not on the main thread); its summary.
    static std::optional<std::string> run(const std::filesystem::path& tool,
                                          const std::vector<std::string>& arguments,
                                          const std::filesystem::path& temporaryFolder,
                                          rt::Duration limit = watchdog);
    // The summary in the tool's output, or nothing when it holds none.
    static std::optional<std::string> summaryText(std::string_view output);

private:
    rt::MainLoop& loop_;
    const platform::Folders& folders_;
};

}  // namespace agents
