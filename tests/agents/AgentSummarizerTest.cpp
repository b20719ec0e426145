// Turn summaries through a stand-in for the agent's command-line tool: a
// small script in the private home folder.
#include "agents/AgentSummarizer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "AgentTestSupport.h"
#include "platform/sim/SimFolders.h"
#include "rt/Text.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using agents::AgentSummarizer;
using agenttest::TempFolder;

// Puts a shell script in place of the tool. The execute permission set at the end matters, because
// the lookup skips files without it.
void writeScript(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

std::string readSummaryFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// These two places lie outside the private home folder, so a test cannot empty them. Checks that
// expect no tool at all are skipped on a machine that has one there.
bool systemToolInstalled() {
    return fs::exists("/opt/homebrew/bin/claude") || fs::exists("/usr/local/bin/claude");
}

// `home` comes first because `folders` and `tool` are built from it.
class AgentSummarizerTest : public ::testing::Test {
protected:
    TempFolder home;
    platform::SimFolders folders{home.path()};
    fs::path tool = home / ".local/bin/claude";
};

// Tools are added step by step: `.bun/bin` is found while it is alone, then `.local/bin` takes
// precedence over it. The plain file in `.claude/local` has no execute permission and does not
// change the answer.
TEST_F(AgentSummarizerTest, ToolIsLookedForInItsUsualPlacesInOrder) {
    if (!systemToolInstalled()) {
        EXPECT_EQ(AgentSummarizer::claudePath(home.path()), std::nullopt);
    }
    writeScript(home / ".bun/bin/claude", "");
    EXPECT_EQ(AgentSummarizer::claudePath(home.path()), home / ".bun/bin/claude");
    writeScript(tool, "");
    EXPECT_EQ(AgentSummarizer::claudePath(home.path()), tool);
    // Not executable: skipped.
    fs::create_directories(home / ".claude/local");
    std::ofstream(home / ".claude/local/claude") << "text";
    EXPECT_EQ(AgentSummarizer::claudePath(home.path()), tool);
}

TEST_F(AgentSummarizerTest, ArgumentsCarryThePromptAndTheStartOfTheMessage) {
    EXPECT_EQ(rt::graphemeCount(AgentSummarizer::prompt), 262u);
    // The message is cut after 4000 characters, not bytes: 3999 letters plus "ç", which takes two
    // bytes in UTF-8. A cut at 4000 bytes would split it and leave invalid text; "tail" is
    // dropped.
    const std::string message = std::string(3999, 'a') + "\u00E7" + "tail";
    auto args = AgentSummarizer::arguments(message);
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(
        std::vector<std::string>(args.begin(), args.begin() + 9),
        (std::vector<std::string>{"-p", "--model", "haiku", "--tools", "", "--setting-sources",
                                  "project", "--strict-mcp-config", "--no-session-persistence"}));
    EXPECT_EQ(args[9], std::string(AgentSummarizer::prompt) + std::string(3999, 'a') + "\u00E7");
}

TEST_F(AgentSummarizerTest, SummaryTextFromTheToolsOutput) {
    struct Case {
        const char* name;
        std::string output;
        std::optional<std::string> summary;
    };
    // Lines are trimmed, blank ones skipped, the first three kept and the result limited to 220
    // characters. If nothing remains there is no summary, and invalid bytes become U+FFFD instead
    // of failing.
    const Case cases[] = {
        {"two lines", "Added the cart page.\nTests pass.\n", "Added the cart page.\nTests pass."},
        {"first three of five", "1\n2\n3\n4\n5\n", "1\n2\n3"},
        {"blank lines and spaces do not count", "\n  one \t\n\n\t two\r\n   \n three \n four",
         "one\ntwo\nthree"},
        {"cut to 220 characters", std::string(300, 's'), std::string(220, 's')},
        {"nothing", " \n\t\n", std::nullopt},
        {"bytes that are not UTF-8", "ok\xff", "ok\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentSummarizer::summaryText(c.output), c.summary);
    }
}

TEST_F(AgentSummarizerTest, ToolRunsInAPrivateFolderWithOurHooksSilenced) {
    const fs::path record = home / "record";
    // Records what the tool sees, in a fixed order: folder, variable, search path, arguments,
    // folder mode, standard input. Just the last line goes to standard output and becomes the
    // summary.
    writeScript(tool,
                "{ pwd; echo \"$VELKA_NOTCH_INTERNAL\"; echo \"$PATH\"; printf '%s|' \"$@\";"
                "  stat -c %a .; cat; } > '" +
                    record.string() +
                    "'\n"
                    "echo '  Short summary.  '\n");
    const fs::path temporary = folders.temporary();
    auto summary = AgentSummarizer::run(tool, {"-p", "x y"}, temporary);
    EXPECT_EQ(summary, "Short summary.");

    std::istringstream lines(readSummaryFile(record));
    std::string cwd, internal, path, args, mode, rest;
    std::getline(lines, cwd);
    std::getline(lines, internal);
    std::getline(lines, path);
    // `printf` ends each argument with `|` and no newline, so "x y" stays whole and the mode
    // follows directly on the same line.
    std::getline(lines, args, '|');
    std::getline(lines, rest, '|');
    std::getline(lines, mode);
    // The comparison uses the canonical path because the temporary folder may be reached through a
    // link.
    EXPECT_EQ(fs::path(cwd).parent_path(), fs::canonical(temporary));
    EXPECT_FALSE(fs::exists(cwd));  // removed afterwards
    EXPECT_EQ(mode, "700");
    EXPECT_EQ(internal, "1");
    EXPECT_TRUE(path.starts_with("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:")) << path;
    EXPECT_EQ(args, "-p");
    EXPECT_EQ(rest, "x y");
    EXPECT_EQ(lines.rdbuf()->in_avail(), 0);  // standard input was empty
}

// Output alone is not enough: a failing exit code discards "partial", and a tool that outlives its
// time limit gives nothing although it has already printed. A program that cannot be started ends
// the same way, without an exception.
TEST_F(AgentSummarizerTest, FailuresGiveNoSummary) {
    writeScript(tool, "echo 'partial'; exit 1\n");
    EXPECT_EQ(AgentSummarizer::run(tool, {}, folders.temporary()), std::nullopt);
    writeScript(tool, "echo 'never'; exec sleep 30\n");
    EXPECT_EQ(AgentSummarizer::run(tool, {}, folders.temporary(), std::chrono::milliseconds(200)),
              std::nullopt);
    EXPECT_EQ(AgentSummarizer::run(home / "missing", {}, folders.temporary()), std::nullopt);
}

TEST_F(AgentSummarizerTest, PrivateFolderGoesEvenWhenTheToolLockedFoldersInIt) {
    // Without write permission on `cache` and `inner`, their entries cannot be deleted by an
    // ordinary user, so the cleanup has to restore permissions first. Root would not notice the
    // difference.
    writeScript(tool,
                "mkdir -p cache/inner && touch cache/inner/file && chmod 0500 cache/inner cache\n"
                "echo Summary.\n");
    // Run as a user whom permissions bind ("nobody" when the test is root).
    const fs::path temporary = home / "shared";
    fs::create_directories(temporary);
    // The other user has to pass through these folders and run the script, which `writeScript`
    // made accessible to the owner alone.
    for (const fs::path& reached : {home.path(), home / ".local", home / ".local/bin", tool})
        fs::permissions(reached, fs::perms(0755));
    fs::permissions(temporary, fs::perms::all);
    int code = testsupport::inChild(
        [&] {
            // The checks run in a child process, so the exit code carries the outcome: 2 for a
            // wrong summary, 1 for something left behind, 0 for success.
            if (AgentSummarizer::run(tool, {}, temporary) != "Summary.") return 2;
            return fs::is_empty(temporary) ? 0 : 1;
        },
        true);
    EXPECT_EQ(code, 0);
}

TEST_F(AgentSummarizerTest, SummarizeCompletesOnTheMainLoop) {
    rt::VirtualLoop loop;
    AgentSummarizer summarizer(loop, folders);
    // The outer optional tells whether the callback has run, the inner one whether there was a
    // summary. A single level could not tell "not finished" from "no summary".
    std::optional<std::optional<std::string>> result;
    if (!systemToolInstalled()) {
        summarizer.summarize("message", [&](std::optional<std::string> s) { result = s; });
        ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, std::nullopt);
    }
    writeScript(tool, "echo 'Summary of it.'\n");
    result.reset();
    summarizer.summarize(std::string(500, 'm'), [&](std::optional<std::string> s) {
        // The callback must arrive on the loop's thread, since callers touch their state there
        // without locking.
        EXPECT_TRUE(loop.isLoopThread());
        result = s;
    });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(*result, "Summary of it.");
}

}  // namespace
