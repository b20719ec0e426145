// Installation of the hooks into the agents' own files, on fixture files in
// a private folder. Every result is parsed back as JSON or TOML.
#include "agents/AgentSetup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <algorithm>
#include <fstream>

#include "AgentTestSupport.h"
#include "rt/Process.h"

namespace {

namespace fs = std::filesystem;
using agents::AgentSetup;
using agents::Json;
using Status = AgentSetup::Status;
using agenttest::TempFolder;

// Reads the raw bytes, with no line-end translation. A file that cannot be opened gives an empty
// string rather than an error, so the tests check for a missing file separately with `fs::exists`.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces earlier content and creates the parent folders, so a test can write straight into
// `.claude` or `.codex`. The stream is a temporary: it is flushed and closed at the end of the
// statement, before the code under test opens the file.
void writeText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Names of everything in a folder, sorted because directory iteration has no fixed order.
// Comparing the full list also catches leftovers whose names a test could not guess, such as a
// half-written backup.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Throws on text that is not valid TOML, which is how a test notices a broken rewrite. The second
// argument is just the name used in error messages.
toml::table parseToml(const std::string& text) {
    return toml::parse(std::string_view(text), std::string_view("config.toml"));
}

// A missing key or a value that is not an array gives an empty list. An element that is not a
// string becomes a marker text, so it makes a comparison fail instead of silently shortening the
// list.
std::vector<std::string> stringArray(const toml::table& table, std::string_view key) {
    std::vector<std::string> out;
    if (const toml::array* array = table[key].as_array()) {
        for (const auto& item : *array) out.push_back(item.value_or(std::string("<not a string>")));
    }
    return out;
}

const std::string exe = "/opt/velka/velkanotch";
const std::string quotedExe = "'/opt/velka/velkanotch'";

// What the shell makes of a command line: its words.
std::vector<std::string> shellWords(const std::string& command) {
    // Lets a real shell split the command: the text goes unquoted into a `for` list, so `sh`
    // applies its own quoting and expansion rules, and the words come back through standard
    // output.
    rt::Command c;
    c.executable = "/bin/sh";
    // A zero byte ends each printed word because an argument cannot contain one. Words with
    // spaces, tabs or newlines therefore come back whole, which a separator such as a newline
    // could not guarantee.
    c.arguments = {"-c", "for w in " + command + "; do printf '%s\\0' \"$w\"; done"};
    auto result = rt::run(c);
    std::vector<std::string> words;
    size_t start = 0;
    while (start < result.out.size()) {
        size_t end = result.out.find('\0', start);
        words.push_back(result.out.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Gives each test its own home folder with no `.claude` or `.codex` in it yet. Tests create the
// folders they need, since a missing folder has a meaning of its own for the status.
class AgentSetupTest : public ::testing::Test {
protected:
    void SetUp() override { agenttest::installServices(); }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    TempFolder home;
    fs::path claude = home / ".claude/settings.json";
    fs::path codex = home / ".codex/config.toml";
    // The backups lie beside the settings files under a fixed name. Tests that loop over cases
    // remove them between rounds, because connecting does not replace a backup that already
    // exists.
    fs::path claudeBackup = home / ".claude/settings.json.velkanotch-backup";
    fs::path codexBackup = home / ".codex/config.toml.velkanotch-backup";
};

// ---- Claude ----

const char* foreignSettings = R"json({
  "model": "opus",
  "permissions": {"allow": ["Bash(npm test)"]},
  "hooks": {
    "Stop": [{"hooks": [{"type": "command", "command": "notify-send done"}]}],
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "audit.sh"}]}]
  },
  "statusLine": {"type": "command", "command": "bash ~/.claude/it's-mine.sh", "padding": 0}
})json";

// Walks one path through its states. The folder, not the file, decides between `notInstalled` and
// `disconnected`, and text that does not parse gives `disconnected` instead of an exception.
// Foreign hooks and a foreign status line do not count as a connection.
TEST_F(AgentSetupTest, ClaudeStatus) {
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::notInstalled);
    fs::create_directories(claude.parent_path());
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::disconnected);
    writeText(claude, "{not json");
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::disconnected);
    writeText(claude, foreignSettings);
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::disconnected);
    AgentSetup::connectClaude(claude, exe);
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::connected);
}

TEST_F(AgentSetupTest, ConnectingAnEmptyFile) {
    // A file of nothing but white space is not valid JSON, yet connecting accepts it as settings
    // without keys instead of refusing it as unreadable.
    for (const char* empty : {"", " \n\t\r\n"}) {
        writeText(claude, empty);
        // The first round leaves a backup, and an existing one is kept. Without this line the
        // check of the backup's content in the second round would see the text of the first.
        fs::remove(claudeBackup);
        AgentSetup::connectClaude(claude, exe);
        const std::string text = readText(claude);
        EXPECT_EQ(text.back(), '\n');
        Json settings = Json::parse(text);
        // Fixes the number of events, so that the loop below cannot pass merely because
        // `claudeEvents` lost an entry. An extra event in the file would show here too.
        ASSERT_EQ(settings["hooks"].size(), 6u);
        for (const auto& event : AgentSetup::claudeEvents) {
            // Each event gets an array with one group, and that group has just a "hooks" array
            // with one handler: no "matcher" is written.
            EXPECT_EQ(
                settings["hooks"][std::string(event.name)],
                Json::array({{{"hooks", Json::array({AgentSetup::handler(event.mode, exe)})}}}));
        }
        // The handlers are also spelled out literally for three events. The loop above takes its
        // expected value from `AgentSetup::handler` itself, so it would not notice a wrong timeout
        // or flag in there.
        EXPECT_EQ(settings["hooks"]["Stop"][0]["hooks"][0],
                  (Json{{"type", "command"},
                        {"command", quotedExe + " --agent-hook claude"},
                        {"asyncRewake", true},
                        {"timeout", 3600}}));
        EXPECT_EQ(settings["hooks"]["PermissionRequest"][0]["hooks"][0]["timeout"], 600);
        EXPECT_EQ(settings["hooks"]["Notification"][0]["hooks"][0]["async"], true);
        // With no status line of the user to wrap, the command ends after the mode; compare the
        // wrapped form in the next test.
        EXPECT_EQ(settings["statusLine"],
                  (Json{{"type", "command"}, {"command", quotedExe + " --agent-hook statusline"}}));
        EXPECT_EQ(readText(claudeBackup), empty);
        EXPECT_FALSE(AgentSetup::claudeNeedsUpdate(claude, exe));
    }
}

// Connecting adds to the user's settings without disturbing them: an own group is appended after
// the user's "Stop" group, other keys stay equal, and the status line keeps its "padding" while
// its command is wrapped. The comparison is on parsed values, so layout may differ.
TEST_F(AgentSetupTest, ConnectingKeepsEverythingForeign) {
    writeText(claude, foreignSettings);
    AgentSetup::connectClaude(claude, exe);
    Json before = Json::parse(foreignSettings);
    Json after = Json::parse(readText(claude));
    EXPECT_EQ(after["model"], before["model"]);
    EXPECT_EQ(after["permissions"], before["permissions"]);
    ASSERT_EQ(after["hooks"]["Stop"].size(), 2u);
    EXPECT_EQ(after["hooks"]["Stop"][0],
              before["hooks"]["Stop"][0]);  // the user's group stays first
    // "PreToolUse" is not among the events that get a handler, so the user's entry there must come
    // out unchanged, without a second group.
    EXPECT_EQ(after["hooks"]["PreToolUse"], before["hooks"]["PreToolUse"]);
    EXPECT_EQ(after["statusLine"]["padding"], 0);
    // The user's whole command becomes one quoted shell argument. A single quote cannot appear
    // inside single quotes, so it is written as close, escaped quote, reopen: `it's` turns into
    // `it'\''s`. `userStatusLine` undoes exactly this.
    EXPECT_EQ(after["statusLine"]["command"],
              quotedExe + " --agent-hook statusline 'bash ~/.claude/it'\\''s-mine.sh'");
    EXPECT_EQ(AgentSetup::userStatusLine(after["statusLine"]["command"]),
              "bash ~/.claude/it's-mine.sh");
    EXPECT_EQ(readText(claudeBackup), foreignSettings);  // the file as it was

    // Again: nothing doubles, and the backup stays the first one.
    AgentSetup::connectClaude(claude, exe);
    // A second connect starts from settings that already hold own handlers and a wrapped status
    // line. Replacing them rather than adding, and unwrapping before wrapping, is what keeps the
    // result equal.
    EXPECT_EQ(Json::parse(readText(claude)), after);
    EXPECT_EQ(readText(claudeBackup), foreignSettings);
}

// `claudeNeedsUpdate` is true when own entries are present but differ from what connecting would
// write now. Without own entries it is false, so a user who disconnected is not connected again by
// an update.
TEST_F(AgentSetupTest, NeedsUpdate) {
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;
        bool needsUpdate;
    };
    // Each `edit` changes settings that were connected for `exe`. In "the application moved" the
    // handlers are rewritten for another path, so they are still recognised as own but no longer
    // match. A lone extra key in an own handler, or a doubled one, is enough for a mismatch.
    const Case cases[] = {
        {"as connected", [](Json&) {}, false},
        {"the application moved",
         [](Json& s) { s = AgentSetup::connectedClaudeSettings(s, "/elsewhere/velkanotch"); },
         true},
        {"a key added by hand", [](Json& s) { s["hooks"]["Stop"].back()["hooks"][0]["extra"] = 1; },
         true},
        {"a second own handler",
         [](Json& s) { s["hooks"]["Stop"].push_back(s["hooks"]["Stop"].back()); }, true},
        {"one missing", [](Json& s) { s["hooks"].erase("Notification"); }, true},
        {"a status line set by the user", [](Json& s) { s["statusLine"]["command"] = "my-status"; },
         true},
        {"no status line", [](Json& s) { s.erase("statusLine"); }, true},
        {"nothing of ours", [](Json& s) { s = AgentSetup::disconnectedClaudeSettings(s); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for every case, so one edit cannot leak into the next.
        Json settings = AgentSetup::connectedClaudeSettings(Json::parse(foreignSettings), exe);
        c.edit(settings);
        writeText(claude, settings.dump());
        EXPECT_EQ(AgentSetup::claudeNeedsUpdate(claude, exe), c.needsUpdate);
        if (c.needsUpdate) {
            // Connecting has to repair whatever was reported. If it left a difference behind, the
            // check would go on asking for an update after each repair.
            AgentSetup::connectClaude(claude, exe);
            EXPECT_FALSE(AgentSetup::claudeNeedsUpdate(claude, exe));
        }
    }
    // Valid JSON, but the top level is not an object. The check answers false here, while
    // connecting to such a file is an error, as the next test shows.
    writeText(claude, "[]");
    EXPECT_FALSE(AgentSetup::claudeNeedsUpdate(claude, exe));
}

TEST_F(AgentSetupTest, UnreadableFilesAreNeverRewritten) {
    // Four ways to be unusable: cut off, an array, a string, and a number too large for a double.
    // The last is correct JSON by its grammar, but its value cannot be held, so a rewrite would
    // have to lose it.
    for (const char* text : {"{\"hooks\": ", "[1, 2]", "\"text\"", "{\"a\":1e400}"}) {
        SCOPED_TRACE(text);
        writeText(claude, text);
        try {
            AgentSetup::connectClaude(claude, exe);
            // Reached when connecting did not throw. A plain `EXPECT_THROW` would not give access
            // to the exception, whose file name and message are checked below.
            ADD_FAILURE() << "no error";
        } catch (const AgentSetup::SetupError& e) {
            EXPECT_EQ(e.fileName(), "settings.json");
            EXPECT_EQ(e.description(), "settings.json okunamadı; dosya elle düzenlenmiş olabilir.");
        }
        EXPECT_THROW(AgentSetup::disconnectClaude(claude), AgentSetup::SetupError);
        // The refusal comes before anything is written: the bytes are the same and there is not
        // even a backup.
        EXPECT_EQ(readText(claude), text);
        EXPECT_FALSE(fs::exists(claudeBackup));
    }
    // A file that cannot be read at all.
    fs::remove(claude);
    // A folder now stands where the file should be, so reading fails in the file system and not in
    // the parser. The error is a `std::system_error`, and the folder must survive it.
    fs::create_directories(claude);
    EXPECT_THROW(AgentSetup::connectClaude(claude, exe), std::system_error);
    EXPECT_TRUE(fs::is_directory(claude));
    EXPECT_FALSE(fs::exists(claudeBackup));
}

// Disconnecting undoes connecting by value, not by restoring the backup: own handlers are taken
// out and the wrapped status line becomes the user's command again. Changes the user made in
// between would thus not be rolled back.
TEST_F(AgentSetupTest, DisconnectingRestoresTheUsersFile) {
    writeText(claude, foreignSettings);
    AgentSetup::connectClaude(claude, exe);
    AgentSetup::disconnectClaude(claude);
    EXPECT_EQ(Json::parse(readText(claude)), Json::parse(foreignSettings));
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::disconnected);

    // Only ours: groups, events, "hooks" and "statusLine" all go.
    writeText(claude, "{\"model\":\"opus\"}");
    // These settings had neither "hooks" nor "statusLine", so after the own entries are gone no
    // empty container may stay behind.
    AgentSetup::connectClaude(claude, exe);
    AgentSetup::disconnectClaude(claude);
    EXPECT_EQ(Json::parse(readText(claude)), (Json{{"model", "opus"}}));
}

TEST_F(AgentSetupTest, DisconnectingLeavesAFileWithoutOurEntriesAlone) {
    // The uneven spacing, the key order and the empty "hooks" would hardly survive parsing and
    // writing. Equal bytes therefore show that the file was not rewritten.
    const std::string text = "{\"hooks\":{},   \"zeta\":1,\"alpha\":[]}";
    writeText(claude, text);
    AgentSetup::disconnectClaude(claude);
    EXPECT_EQ(readText(claude), text);
    // A missing file is no error when disconnecting, and it is not created either.
    AgentSetup::disconnectClaude(home / ".claude/missing.json");
    EXPECT_FALSE(fs::exists(home / ".claude/missing.json"));
}

// Removal works on single handlers and then clears what it emptied. The first "Stop" group keeps
// "mine", the second loses its sole handler and goes, and "Only" goes as a whole event. Things
// that were empty or oddly shaped beforehand, such as "Empty", "Text", the group without hooks and
// the bare 7, stay.
TEST_F(AgentSetupTest, OwnHandlersAreRemovedOneByOne) {
    Json hooks = Json::parse(R"({
      "Stop": [
        {"hooks": [{"type": "command", "command": "mine"}, {"type": "command", "command": "'x' --agent-hook claude"}]},
        {"hooks": [{"type": "command", "command": "'y' --agent-hook claude"}]},
        {"matcher": "m"},
        7
      ],
      "Only": [{"hooks": [{"command": "'z' --agent-hook claude"}]}],
      "Empty": [],
      "Text": "as it was"
    })");
    EXPECT_EQ(AgentSetup::removingOurs(hooks), Json::parse(R"({
      "Stop": [{"hooks": [{"type": "command", "command": "mine"}]}, {"matcher": "m"}, 7],
      "Empty": [],
      "Text": "as it was"
    })"));
}

// `userStatusLine` has three outcomes: a command not in the own form is returned whole, a wrapper
// gives the command inside it, and a wrapper around nothing gives `nullopt`.
TEST_F(AgentSetupTest, StatusLineWrapping) {
    struct Case {
        const char* name;
        std::string command;
        std::optional<std::string> user;
    };
    // The form is matched strictly: quoted executable, one space, marker, then nothing or one
    // space and a single quoted word. Looser matching would cut up a user's command that merely
    // contains the marker, and disconnecting would then restore the wrong text.
    const Case cases[] = {
        {"a command of the user", "bash status.sh", "bash status.sh"},
        {"our wrapper around it", "'/x' --agent-hook statusline 'bash status.sh'",
         "bash status.sh"},
        {"single quotes inside", "'/x' --agent-hook statusline 'echo '\\''hi'\\'''", "echo 'hi'"},
        {"a wrapper of nothing", "'/x' --agent-hook statusline", std::nullopt},
        // Not the form we write, so the user's own, whatever it contains.
        {"spaces around the quoted command", "'/x' --agent-hook statusline \t 'ls'  ",
         "'/x' --agent-hook statusline \t 'ls'  "},
        {"an unquoted word after the marker", "'/x' --agent-hook statusline ls",
         "'/x' --agent-hook statusline ls"},
        {"the marker alone", "--agent-hook statusline", "--agent-hook statusline"},
        {"the marker inside the user's command", "--agent-hook statusline'--agent-hook statusline'",
         "--agent-hook statusline'--agent-hook statusline'"},
        {"an unquoted executable", "/x --agent-hook statusline 'ls'",
         "/x --agent-hook statusline 'ls'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AgentSetup::userStatusLine(c.command), c.user);
    }
    for (const std::string user : {"echo 'a b' \"c\" \\ $HOME", "", "'", "multi\nline"}) {
        // Wrapping, unwrapping and wrapping again must reach the same text. That is what stops
        // repeated connecting from nesting one wrapper inside another.
        const std::string wrapped = AgentSetup::statusLineCommand(user, exe);
        EXPECT_EQ(AgentSetup::userStatusLine(wrapped), user);
        EXPECT_EQ(AgentSetup::statusLineCommand(AgentSetup::userStatusLine(wrapped), exe), wrapped);
    }

    // A "statusLine" that is not an object holds no command that could be wrapped, so it is
    // replaced by the plain own entry instead of causing an error.
    Json settings = Json::parse(R"({"statusLine": "not an object"})");
    Json connected = AgentSetup::connectedClaudeSettings(settings, exe);
    EXPECT_EQ(connected["statusLine"],
              (Json{{"type", "command"}, {"command", quotedExe + " --agent-hook statusline"}}));
}

// Paths that the shell, JSON and TOML each treat specially.
const std::vector<std::string> awkwardPaths = {
    "/Applications/Velka Notch.app/Contents/MacOS/VelkaNotch",
    "/home/o'brien/bin/velka notch",
    "/opt/\"quoted\"/back\\slash/velkanotch",
    "/opt/tab\there/new\nline/$HOME/`x`/velkanotch",
    "/opt/ünïcödé/velkanotch",
};

// The path goes through two layers of quoting: shell quoting inside the command, then JSON
// escaping of that command. Codex needs TOML escaping alone, because its value is a list of words.
// Parsing each layer with a real parser must give back the exact path.
TEST_F(AgentSetupTest, AwkwardExecutablePathsStayExact) {
    for (const auto& path : awkwardPaths) {
        SCOPED_TRACE(path);
        writeText(claude, foreignSettings);
        AgentSetup::connectClaude(claude, path);
        Json settings = Json::parse(readText(claude));
        // Index 1, since the user's own "Stop" group stays at index 0.
        const std::string command = settings["hooks"]["Stop"][1]["hooks"][0]["command"];
        EXPECT_EQ(shellWords(command), (std::vector<std::string>{path, "--agent-hook", "claude"}));
        const std::string statusLine = settings["statusLine"]["command"];
        // The user's command arrives as a single fourth word, with its space and its quote intact;
        // the shell must not split or expand it at this level.
        EXPECT_EQ(shellWords(statusLine),
                  (std::vector<std::string>{path, "--agent-hook", "statusline",
                                            "bash ~/.claude/it's-mine.sh"}));
        EXPECT_FALSE(AgentSetup::claudeNeedsUpdate(claude, path));

        // Starts each path from a missing file, so the line read below was written for this path
        // and not for the previous one.
        fs::remove(codex);
        AgentSetup::connectCodex(codex, path);
        auto config = parseToml(readText(codex));
        EXPECT_EQ(stringArray(config, "notify"),
                  (std::vector<std::string>{path, "--agent-hook", "codex"}));
        EXPECT_EQ(AgentSetup::codexStatus(codex), Status::connected);
    }
}

// The byte 0xFF does not occur in UTF-8, and both JSON and TOML must be UTF-8, so such a path
// cannot be stored. The refusal has to come before the backup is made, which is why the missing
// backups are checked as well.
TEST_F(AgentSetupTest, PathThatIsNotTextIsRefusedBeforeAnyChange) {
    writeText(claude, foreignSettings);
    writeText(codex, "model = \"o3\"\n");
    EXPECT_THROW(AgentSetup::connectClaude(claude, "/opt/\xff/velkanotch"), std::system_error);
    EXPECT_THROW(AgentSetup::connectCodex(codex, "/opt/\xff/velkanotch"), std::system_error);
    EXPECT_EQ(readText(claude), foreignSettings);
    EXPECT_EQ(readText(codex), "model = \"o3\"\n");
    EXPECT_FALSE(fs::exists(claudeBackup));
    EXPECT_FALSE(fs::exists(codexBackup));
}

// ---- Codex ----

const std::string ownLine =
    "notify = [\"/opt/velka/velkanotch\", \"--agent-hook\", \"codex\"]  # Velka Notch";

// What counts is whether the top level of the file defines `notify`, in whatever notation: bare,
// quoted, dotted or as a table header. The same text in another table, a multi-line string or a
// comment does not count.
TEST_F(AgentSetupTest, CodexStatus) {
    struct Case {
        const char* name;
        std::string text;
        Status status;
    };
    // Two cases show why looking at single lines is not enough. A line starting with `[` may
    // belong to an array and not open a table, and a line reading `notify = ...` may be part of a
    // string.
    const Case cases[] = {
        {"no notify", "model = \"o3\"\n", Status::disconnected},
        {"ours", ownLine + "\nmodel = \"o3\"\n", Status::connected},
        {"another program's", "notify = [\"notifier\"]\n", Status::otherNotify},
        {"indented and spaced", "  notify=[\"n\"]\n", Status::otherNotify},
        {"only inside a table", "[profiles.x]\nnotify = [\"n\"]\n", Status::disconnected},
        {"quoted key", "\"notify\" = [\"n\"]\n", Status::otherNotify},
        {"dotted key", "notify.program = \"n\"\n", Status::otherNotify},
        {"a table of that name", "model = 1\n[notify]\nprogram = \"n\"\n", Status::otherNotify},
        {"after a multi-line array whose line starts with [",
         "matrix = [\n  [1, 2],\n]\nnotify = [\"n\"]\n", Status::otherNotify},
        {"inside a multi-line string", "text = \"\"\"\nnotify = [\"n\"]\n\"\"\"\n",
         Status::disconnected},
        {"a longer key", "notifyx = 1\n", Status::disconnected},
        {"commented out", "# notify = [\"n\"]\n", Status::disconnected},
    };
    // Nothing has created `.codex` so far. Once the loop has run the folder exists, and removing
    // the file alone then gives `disconnected` instead.
    EXPECT_EQ(AgentSetup::codexStatus(codex), Status::notInstalled);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(codex, c.text);
        EXPECT_EQ(AgentSetup::codexStatus(codex), c.status);
    }
    fs::remove(codex);
    EXPECT_EQ(AgentSetup::codexStatus(codex), Status::disconnected);
}

// The own line goes to the very top. In TOML a key after a table header belongs to that table, so
// a line appended after `[profiles.x]` would become the profile's `notify` and not the global one.
TEST_F(AgentSetupTest, ConnectingCodex) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The rest of the text is kept byte for byte: a missing final newline stays missing and `\r\n`
    // stays as it is, while the added line ends in `\n`. A byte-order mark must remain the first
    // thing in the file, so the line goes behind it. An older own line is dropped, not left as a
    // second definition.
    const Case cases[] = {
        {"empty file", "", ownLine},
        {"keeps a final newline", "model = \"o3\"\n", ownLine + "\nmodel = \"o3\"\n"},
        {"no final newline", "model = \"o3\"", ownLine + "\nmodel = \"o3\""},
        {"replaces an older own line",
         "a = 1\nnotify = [\"/old/velkanotch\", \"--agent-hook\", \"codex\"]\nb = 2\n",
         ownLine + "\na = 1\nb = 2\n"},
        {"a notify inside a table stays", "[profiles.x]\nnotify = [\"n\"]\n",
         ownLine + "\n[profiles.x]\nnotify = [\"n\"]\n"},
        {"after a byte-order mark", "\xEF\xBB\xBFmodel = 1\n",
         "\xEF\xBB\xBF" + ownLine + "\nmodel = 1\n"},
        {"windows line ends", "model = 1\r\n", ownLine + "\nmodel = 1\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(codex, c.before);
        fs::remove(codexBackup);
        AgentSetup::connectCodex(codex, exe);
        const std::string after = readText(codex);
        EXPECT_EQ(after, c.after);
        // The backup has the bytes from before the change, including a byte-order mark or an older
        // own line.
        EXPECT_EQ(readText(codexBackup), c.before);
        EXPECT_NO_THROW(parseToml(after));
        EXPECT_EQ(AgentSetup::codexStatus(codex), Status::connected);
    }
}

TEST_F(AgentSetupTest, ConnectingCodexChangesNothingWhenThereIsNothingToDo) {
    // A new file: just the line, no backup of a file that was not there.
    AgentSetup::connectCodex(codex, exe);
    EXPECT_EQ(readText(codex), ownLine);
    EXPECT_FALSE(fs::exists(codexBackup));

    // Two groups of files are left as they are: those whose own line is already current, with
    // either kind of line end, and those where `notify` belongs to someone else. TOML forbids
    // defining a key twice, so adding a line to the latter would break the file. Connecting does
    // this without an error.
    for (const std::string& text :
         std::vector<std::string>{ownLine + "\nmodel = 1\n", ownLine + "\r\nmodel = 1\r\n",
                                  "notify = [\"notifier\", \"--flag\"]  # mine\nmodel = 1\n",
                                  "[notify]\nprogram = \"n\"\n"}) {
        SCOPED_TRACE(text);
        writeText(codex, text);
        fs::remove(codexBackup);
        AgentSetup::connectCodex(codex, exe);
        EXPECT_EQ(readText(codex), text);
        EXPECT_FALSE(fs::exists(codexBackup));
    }
}

TEST_F(AgentSetupTest, DisconnectingCodexRemovesOnlyOurLine) {
    // The line goes together with its newline, so no blank line remains between `a` and `b`.
    writeText(codex, "a = 1\n" + ownLine + "\nb = [\n  1,\n]\n");
    AgentSetup::disconnectCodex(codex);
    EXPECT_EQ(readText(codex), "a = 1\nb = [\n  1,\n]\n");
    // A file without an own line is left alone, even when it is not valid text. Disconnecting
    // stays silent there, whereas connecting to such a file throws, as the next test shows.
    for (const std::string text : {"notify = [\"notifier\"]\n", "\xff\xfe not text"}) {
        writeText(codex, text);
        AgentSetup::disconnectCodex(codex);
        EXPECT_EQ(readText(codex), text);
    }
    fs::remove(codex);
    AgentSetup::disconnectCodex(codex);
    EXPECT_FALSE(fs::exists(codex));
}

// Connecting would have to write the whole file back, so a file that is not UTF-8 is refused
// instead of being replaced by something readable.
TEST_F(AgentSetupTest, CodexConfigThatIsNotTextIsNotReplaced) {
    const std::string text = "model = \"\xff\"\n";
    writeText(codex, text);
    EXPECT_THROW(AgentSetup::connectCodex(codex, exe), AgentSetup::SetupError);
    EXPECT_EQ(readText(codex), text);
}

TEST_F(AgentSetupTest, ConnectedCodexConfigKeepsEveryForeignValue) {
    // Holds lookalikes on purpose: array rows that start with `[`, a string with a `notify` line
    // and a table header in it, and a `notify` inside a profile. None of them may be taken for the
    // global key or be changed.
    const std::string config = R"(model = "o3"
approval_policy = "on-request"
matrix = [
  [1, 2],
  [3, 4],
]
note = """
notify = ["not", "a", "key"]
[not.a.table]
"""

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-server"]

[profiles.fast]
notify = ["profile-notifier"]
)";
    writeText(codex, config);
    AgentSetup::connectCodex(codex, exe);
    auto before = parseToml(config);
    auto after = parseToml(readText(codex));
    // Goes through the old keys, so the added `notify` is not compared here; it has its own check
    // below.
    for (const auto& entry : before) {
        const std::string key(entry.first.str());
        SCOPED_TRACE(key);
        EXPECT_TRUE(after[key] == before[key]);
    }
    EXPECT_EQ(stringArray(after, "notify"),
              (std::vector<std::string>{exe, "--agent-hook", "codex"}));
    // Connecting added one line with its newline at the top, and disconnecting removes just that,
    // so the text is equal to the byte and not merely in value.
    AgentSetup::disconnectCodex(codex);
    EXPECT_EQ(readText(codex), config);
}

// ---- Hostile and failing files ----

TEST_F(AgentSetupTest, OnlyCommandsOfOurExactFormAreOurs) {
    struct Case {
        const char* name;
        std::string command;
        bool ours;
    };
    // A handler is own if its command is a single-quoted path, then ` --agent-hook claude`, and
    // nothing before or after. The path itself does not matter, so handlers from an earlier
    // location are still found. Anything looser would delete other programs' hooks.
    const Case cases[] = {
        {"as we write it", quotedExe + " --agent-hook claude", true},
        {"an older path, as we wrote it", "'/old/velka notch' --agent-hook claude", true},
        {"a quote inside the path", "'/home/o'\\''brien/velkanotch' --agent-hook claude", true},
        {"another program with the marker", "/usr/local/bin/guardrail --agent-hook pretool", false},
        {"our path unquoted", "/opt/velka/velkanotch --agent-hook claude", false},
        {"double quotes", "\"/opt/velka/velkanotch\" --agent-hook claude", false},
        {"another mode", quotedExe + " --agent-hook pretool", false},
        {"the status-line mode", quotedExe + " --agent-hook statusline", false},
        {"more after it", quotedExe + " --agent-hook claude && audit.sh", false},
        {"more before it", "env X=1 " + quotedExe + " --agent-hook claude", false},
        {"an unfinished quote", "'/opt/velka --agent-hook claude", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One handler in a group under "PreToolUse", an event that connecting does not use itself.
        // Whatever happens to this entry is therefore due to recognition alone.
        const Json before = {{"hooks",
                              {{"PreToolUse",
                                {{{"matcher", "Bash"},
                                  {"hooks", {{{"type", "command"}, {"command", c.command}}}}}}}}}};
        writeText(claude, before.dump());
        // One own handler in an event that is not used now is enough for `connected`; the status
        // does not ask for a complete set.
        EXPECT_EQ(AgentSetup::claudeStatus(claude),
                  c.ours ? Status::connected : Status::disconnected);
        AgentSetup::connectClaude(claude, exe);
        // Connecting first removes own handlers from all events and then adds the current ones. An
        // own entry here vanishes for good, and a foreign one stays.
        EXPECT_EQ(Json::parse(readText(claude))["hooks"].contains("PreToolUse"), !c.ours);
        AgentSetup::disconnectClaude(claude);
        // If the handler was own, nothing else was in the file and an empty object remains.
        // Otherwise the settings come back equal, "matcher" included.
        EXPECT_EQ(Json::parse(readText(claude)), c.ours ? Json::object() : before);
    }
}

TEST_F(AgentSetupTest, OnlyACodexLineOfOurExactFormIsOurs) {
    struct Case {
        const char* name;
        std::string line;
        bool ours;
    };
    // Here too the path is free, but the notation is not: double-quoted strings on one line,
    // exactly three of them, with the escapes that `codexLine` uses. Several of the rejected lines
    // mean the same to a TOML parser, yet they were written by someone else and are kept.
    const Case cases[] = {
        {"as we write it", ownLine, true},
        {"an older path, without the comment",
         "notify = [\"/old/velkanotch\", \"--agent-hook\", \"codex\"]", true},
        {"a path with escapes", AgentSetup::codexLine("/opt/\"q\"\\b/\tx/velkanotch"), true},
        {"another program with the marker",
         "notify = [\"/usr/local/bin/notifier\", \"--agent-hook\", \"x\"]", false},
        {"one more argument",
         "notify = [\"/opt/velka/velkanotch\", \"--agent-hook\", \"codex\", \"-v\"]", false},
        {"a literal string", "notify = ['/opt/velka/velkanotch', \"--agent-hook\", \"codex\"]",
         false},
        {"an escape we never write",
         "notify = [\"/opt/velka/velka\\u006Eotch\", \"--agent-hook\", \"codex\"]", false},
        {"spread over lines",
         "notify = [\n  \"/opt/velka/velkanotch\",\n  \"--agent-hook\", \"codex\"]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "model = \"o3\"\n" + c.line + "\n";
        writeText(codex, text);
        // Connecting does not run in this test, so a backup found at the end of the round was made
        // by disconnecting in this very case.
        fs::remove(codexBackup);
        // Each of these lines defines `notify` at the top level, so a line that is not own gives
        // `otherNotify` and not `disconnected`.
        EXPECT_EQ(AgentSetup::codexStatus(codex), c.ours ? Status::connected : Status::otherNotify);
        AgentSetup::disconnectCodex(codex);
        EXPECT_EQ(readText(codex), c.ours ? "model = \"o3\"\n" : text);
        // Every rewrite keeps the file as it was first.
        EXPECT_EQ(fs::exists(codexBackup) ? readText(codexBackup) : "", c.ours ? text : "");
    }
}

// Writes that would make a file larger than `bytes` fail with EFBIG while
// this lives, as they do on a full disk.
class FileSizeLimit {
public:
    // Applies to the whole process, not to one file, so a test writes its fixtures before creating
    // it and reads the results after it is gone.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns EFBIG and the code under test can handle it.
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = saved_;
        // Lowers the soft limit alone. The hard limit stays, because an unprivileged process could
        // not raise it again in the destructor.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Runs also when an expectation leaves the scope early, so later tests can write large files
    // again.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    // A copy would restore the limit a second time, possibly while another object still needs the
    // low one.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
    sighandler_t oldHandler_ = SIG_DFL;
};

TEST_F(AgentSetupTest, ABackupCutShortLeavesNothingBehind) {
    Json settings = Json::parse(foreignSettings);
    // Makes both files larger than the limit of 65,536 bytes set below, so even copying the
    // original into a backup fails part way.
    settings["padding"] = std::string(200'000, 'x');
    const std::string claudeText = settings.dump(1);
    const std::string codexText = "model = \"" + std::string(200'000, 'x') + "\"\n";
    writeText(claude, claudeText);
    writeText(codex, codexText);
    {
        FileSizeLimit full(64 * 1024);
        EXPECT_THROW(AgentSetup::connectClaude(claude, exe), std::system_error);
        EXPECT_THROW(AgentSetup::connectCodex(codex, exe), std::system_error);
    }
    // The original must be the sole entry: a truncated backup would later pass for the genuine
    // first one and be kept, since an existing backup is not replaced.
    EXPECT_EQ(entries(claude.parent_path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(entries(codex.parent_path()), std::vector<std::string>{"config.toml"});
    EXPECT_EQ(readText(claude), claudeText);
    EXPECT_EQ(readText(codex), codexText);

    // With room again, the backup is the whole file as it was.
    AgentSetup::connectClaude(claude, exe);
    AgentSetup::connectCodex(codex, exe);
    EXPECT_EQ(readText(claudeBackup), claudeText);
    EXPECT_EQ(readText(codexBackup), codexText);
}

// Settings are often links into a folder of shared configuration. Writing must change the file at
// the end of the link; replacing the link with a regular file would cut that connection unnoticed.
TEST_F(AgentSetupTest, ALinkedSettingsFileIsWrittenThrough) {
    const fs::path dotfiles = home / "dotfiles";
    writeText(dotfiles / "claude.json", foreignSettings);
    fs::create_directories(claude.parent_path());
    fs::create_directories(codex.parent_path());
    // A relative target is resolved from the folder of the link, here `.claude`, and not from the
    // working directory.
    fs::create_symlink("../dotfiles/claude.json", claude);
    // A chain of links whose end does not exist yet.
    fs::create_symlink("../dotfiles/link.toml", codex);
    // The second link's target is relative to `dotfiles`, so each step of the chain has to be
    // resolved from its own folder.
    fs::create_symlink("codex.toml", dotfiles / "link.toml");

    AgentSetup::connectClaude(claude, exe);
    AgentSetup::connectCodex(codex, exe);
    EXPECT_TRUE(fs::is_symlink(claude));
    EXPECT_TRUE(fs::is_symlink(codex));
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::connected);
    EXPECT_EQ(AgentSetup::codexStatus(codex), Status::connected);
    EXPECT_EQ(readText(dotfiles / "codex.toml"), ownLine);
    // No temporary file and no backup is left beside the targets; the Claude backup lies next to
    // the link, as checked below.
    EXPECT_EQ(entries(dotfiles),
              (std::vector<std::string>{"claude.json", "codex.toml", "link.toml"}));
    EXPECT_EQ(readText(claudeBackup), foreignSettings);

    AgentSetup::disconnectClaude(claude);
    AgentSetup::disconnectCodex(codex);
    EXPECT_TRUE(fs::is_symlink(claude));
    EXPECT_TRUE(fs::is_symlink(codex));
    EXPECT_EQ(Json::parse(readText(dotfiles / "claude.json")), Json::parse(foreignSettings));
    EXPECT_EQ(readText(dotfiles / "codex.toml"), "");
}

// JSON puts no bound on numbers, but the parsed form holds 64-bit integers and doubles. A number
// that would come back with another value stops connecting before anything is written.
TEST_F(AgentSetupTest, NumbersThatWouldChangeStopTheRewrite) {
    struct Case {
        const char* number;
        bool exact;
    };
    // -9223372036854775809 is one below the smallest signed 64-bit integer, 1e-400 would become 0,
    // and the long decimal would shrink to 0.1. 18446744073709551615 is the largest unsigned
    // 64-bit integer and fits. `1E2` may be spelled differently afterwards, because the value
    // counts and not the notation.
    const Case cases[] = {
        {"123456789012345678901234567890", false},
        {"1e-400", false},
        {"-9223372036854775809", false},
        {"0.1000000000000000000001", false},
        {"18446744073709551615", true},
        {"0.1", true},
        {"1E2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        // The number sits in an array inside an object, so a check of the top-level values alone
        // would miss it.
        const std::string text =
            std::string("{\"model\": \"opus\", \"env\": {\"LIMIT\": [") + c.number + "]}}";
        writeText(claude, text);
        fs::remove(claudeBackup);
        if (c.exact) {
            AgentSetup::connectClaude(claude, exe);
            AgentSetup::disconnectClaude(claude);
            EXPECT_EQ(Json::parse(readText(claude)), Json::parse(text));
            continue;
        }
        try {
            AgentSetup::connectClaude(claude, exe);
            ADD_FAILURE() << "no error";
        } catch (const AgentSetup::SetupError& e) {
            EXPECT_EQ(e.reason(), AgentSetup::SetupError::Reason::inexactNumber);
            EXPECT_EQ(
                e.description(),
                "settings.json içindeki bir sayı aynen geri yazılamıyor; dosya değiştirilmedi.");
            EXPECT_NE(std::string(e.what()).find(c.number), std::string::npos) << e.what();
        }
        EXPECT_EQ(readText(claude), text);
        EXPECT_FALSE(fs::exists(claudeBackup));
        // Reading the status writes nothing, so an inexact number is no obstacle to it.
        EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::disconnected);
    }
    // Ours already in the file: disconnecting refuses as well.
    writeText(claude, AgentSetup::connectedClaudeSettings(Json::object(), exe).dump() + "\n");
    std::string text = readText(claude);
    // Position 1 is just behind the opening brace. The number is inserted as text because passing
    // it through `Json` would already round it.
    text.insert(1, "\"big\": 123456789012345678901234567890, ");
    writeText(claude, text);
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::connected);
    EXPECT_THROW(AgentSetup::disconnectClaude(claude), AgentSetup::SetupError);
    EXPECT_EQ(readText(claude), text);
}

// Opening a pipe without a writer can block, and `/dev/zero` has no end, so reading either like an
// ordinary file could hang the application. The size limit also covers regular files.
TEST_F(AgentSetupTest, OnlyRegularFilesOfModestSizeAreRead) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a link to an endless device",
         [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"one byte too large",
         [](const fs::path& f) {
             // The text around the filler is 10 bytes: 7 before it, and 3 after it counting the
             // newline. With `maxSettingsBytes - 10 + 1` filler bytes the file is exactly one byte
             // over the limit.
             writeText(f, "{\"a\": \"" + std::string(AgentSetup::maxSettingsBytes - 10 + 1, 'x') +
                              "\"}\n");
         }},
    };
    fs::create_directories(claude.parent_path());
    fs::create_directories(codex.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& file : {claude, codex}) {
            c.make(file);
            // `symlink_status` does not follow links, so for the device case this records "link"
            // and the later comparison notices if the link was replaced.
            const auto type = fs::symlink_status(file).type();
            // Both status calls must return promptly for either file. The one not under test is
            // missing while its folder exists, which is `disconnected` too.
            EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::disconnected);
            EXPECT_EQ(AgentSetup::codexStatus(codex), Status::disconnected);
            EXPECT_FALSE(AgentSetup::claudeNeedsUpdate(claude, exe));
            try {
                if (file == claude) {
                    AgentSetup::connectClaude(file, exe);
                } else {
                    AgentSetup::connectCodex(file, exe);
                }
                ADD_FAILURE() << "no error";
            } catch (const AgentSetup::SetupError& e) {
                EXPECT_EQ(e.reason(), AgentSetup::SetupError::Reason::unreadable);
            }
            // The two differ here: disconnecting Claude reports a file it cannot read, while
            // disconnecting Codex leaves it alone without an error.
            if (file == claude) {
                EXPECT_THROW(AgentSetup::disconnectClaude(file), AgentSetup::SetupError);
            } else {
                AgentSetup::disconnectCodex(file);
            }
            EXPECT_EQ(fs::symlink_status(file).type(), type);
            EXPECT_EQ(entries(file.parent_path()),
                      std::vector<std::string>{file.filename().string()});
            // Clears the path so that the other agent's turn finds one odd file at a time, and the
            // next case can create its own here.
            fs::remove(file);
        }
    }
    // Right at the limit a file is still read; a result we could not read
    // back is not written.
    Json settings = AgentSetup::connectedClaudeSettings(Json::object(), exe);
    // The empty value first makes `dump().size()` count the key, quotes and comma. The second line
    // then fills up the difference with one-byte characters, so the dump is exactly
    // `maxSettingsBytes` long.
    settings["a"] = "";
    settings["a"] = std::string(AgentSetup::maxSettingsBytes - settings.dump().size(), 'x');
    const std::string text = settings.dump();
    writeText(claude, text);
    ASSERT_EQ(fs::file_size(claude), AgentSetup::maxSettingsBytes);
    EXPECT_EQ(AgentSetup::claudeStatus(claude), Status::connected);
    // The refusal also precedes the backup, so a result that is too large leaves no trace in the
    // folder.
    EXPECT_THROW(AgentSetup::connectClaude(claude, exe), AgentSetup::SetupError);
    EXPECT_EQ(readText(claude), text);
    EXPECT_FALSE(fs::exists(claudeBackup));
}

}  // namespace
