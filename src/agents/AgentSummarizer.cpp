/*
 * Makes a short summary by running the command-line tool once per call. summarize looks up the
 * executable and queues a job; the job calls run, which waits for the tool and hands its output to
 * summaryText. The result, or nothing, returns through the main loop to the caller's completion.
 * No state is kept between calls.
 */
#include "agents/AgentSummarizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "rt/Files.h"
#include "rt/Process.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"

namespace agents {

namespace fs = std::filesystem;

AgentSummarizer::AgentSummarizer(rt::MainLoop& loop, const platform::Folders& folders)
    : loop_(loop), folders_(folders) {}

// The order of the list decides, as the first match wins. stat follows links, so a link to a
// regular file counts; S_ISREG is needed because a folder can pass the X_OK test too.
std::optional<fs::path> AgentSummarizer::claudePath(const fs::path& home) {
    const fs::path candidates[] = {
        home / ".claude/local/claude", home / ".local/bin/claude",      "/opt/homebrew/bin/claude",
        "/usr/local/bin/claude",       home / ".npm-global/bin/claude", home / ".bun/bin/claude",
    };
    for (const auto& path : candidates) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

std::vector<std::string> AgentSummarizer::arguments(std::string_view message) {
    return {"-p",
            "--model",
            "haiku",
            "--tools",
            "",
            "--setting-sources",
            "project",
            "--strict-mcp-config",
            "--no-session-persistence",
            std::string(prompt) + rt::graphemePrefix(message, messageCharacters)};
}

// Keeps the first three non-blank lines, then cuts the joined text to the character limit.
// "A\r\n\r\nB\n" gives "A\nB".
std::optional<std::string> AgentSummarizer::summaryText(std::string_view output) {
    std::u32string text = rt::utf8ToUtf32(rt::toValidUtf8(output));
    std::vector<std::string> lines;
    std::u32string current;
    auto flush = [&] {
        std::string line = rt::trimmedBlanks(rt::utf32ToUtf8(current));
        if (!line.empty() && lines.size() < 3) lines.push_back(std::move(line));
        // Cleared even when the line was dropped, or its text would run into the next one.
        current.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (rt::isNewline(text[i])) {
            // "\r\n" is one line break.
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            flush();
        } else {
            current.push_back(text[i]);
        }
    }
    // Output may end without a line break, so the last line is still pending here.
    flush();
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    joined = rt::graphemePrefix(joined, summaryCharacters);
    if (joined.empty()) return std::nullopt;
    return joined;
}

std::optional<std::string> AgentSummarizer::run(const fs::path& tool,
                                                const std::vector<std::string>& arguments,
                                                const fs::path& temporaryFolder,
                                                rt::Duration limit) {
    // A folder of its own: the tool reads project settings from its working
    // folder, and a shared one could hold settings someone else planted.
    std::string pattern = (temporaryFolder / "summary-XXXXXX").string();
    // mkdtemp writes the final name into pattern, so workFolder can be set only afterwards.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    const fs::path workFolder = pattern;

    rt::Command command;
    command.executable = tool.string();
    command.arguments = arguments;
    const char* inherited = std::getenv("PATH");
    command.environmentChanges["VELKA_NOTCH_INTERNAL"] = "1";
    // A null PATH must become an empty string, since appending a null pointer is undefined.
    command.environmentChanges["PATH"] =
        std::string("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:") +
        (inherited ? inherited : "");
    command.workingDirectory = workFolder.string();
    command.stdinMode = rt::Stdio::null;
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::null;

    rt::RunOptions options;
    options.timeout = limit;
    rt::RunResult result = rt::run(command, options);

    // The tool may leave folders it made read-only: they go all the same.
    (void)rt::removeTree(workFolder);
    // Checked after the folder is removed, so these early returns leave nothing behind. Output
    // from a failed or timed-out run is dropped, even if it holds text.
    if (!result.launched || result.timedOut || !result.status.success()) return std::nullopt;
    return summaryText(result.out);
}

void AgentSummarizer::summarize(const std::string& message, Completion done) const {
    auto tool = claudePath();
    if (!tool) {
        // Posted rather than called here, so the completion does not run inside summarize.
        loop_.post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    auto loop = loop_.poster();
    fs::path temporary = folders_.temporary();
    // The job captures values and no this. It is mutable so that done and the summary can be moved
    // on rather than copied.
    rt::globalQueue(rt::QoS::utility)
        .async([loop, tool = *tool, args = arguments(message), temporary,
                done = std::move(done)]() mutable {
            auto summary = run(tool, args, temporary);
            loop->post([done = std::move(done), summary = std::move(summary)]() mutable {
                done(std::move(summary));
            });
        });
}

}  // namespace agents
