// The simulated shortcuts tool and application: listing, running, signing
// and adding a signed file, as the Focus shortcuts and the search use them.
#include "platform/sim/SimShortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/PropertyList.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

std::string focusWorkflow(const std::string& mode, bool enable) {
    using Dict = PlistValue::Dictionary;
    const Dict action{{"WFWorkflowActionIdentifier", "is.workflow.actions.dnd.set"},
                      {"WFWorkflowActionParameters",
                       Dict{{"Enabled", enable}, {"FocusModes", Dict{{"Identifier", mode}, {"DisplayString", "Work"}}}}}};
    const auto bytes = encodeBinaryPropertyList(Dict{{"WFWorkflowActions", PlistValue::Array{action}}});
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class SimShortcutsTest : public testing::Test {
protected:
    SimShortcutsTest() { tool.setPaced(false); }
    testsupport::TempHome home;
    SimShortcuts tool;
};

TEST_F(SimShortcutsTest, ListsAndRunsByName) {
    tool.setNames({"Morning Routine", "Resize Images"});
    const auto list = tool.run({"list"});
    EXPECT_TRUE(list.status.success());
    EXPECT_EQ(list.out, "Morning Routine\nResize Images\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    tool.setFailing({"Resize Images"});
    const Case cases[] = {
        {{"run", "Morning Routine"}, 0},  {{"run", "--", "Morning Routine"}, 0},
        {{"run", "Resize Images"}, 1},    {{"run", "Not There"}, 1},
        {{"run"}, 64},                    {{"frobnicate"}, 64},
        {{}, 64},
    };
    for (const auto& c : cases) {
        const auto ran = tool.run(c.arguments);
        EXPECT_TRUE(ran.launched);
        EXPECT_EQ(ran.status.code, c.status) << (c.arguments.empty() ? "" : c.arguments.back());
    }
    tool.setInstalled(false);
    EXPECT_FALSE(tool.run({"list"}).launched);
}

// Signing makes the file the application adds under its name; the added
// shortcut switches its Focus when it runs.
TEST_F(SimShortcutsTest, SignedFilesAreAddedAndSwitchTheirFocus) {
    const auto in = home.path() / "unsigned.shortcut";
    const auto out = home.path() / "Velka Notch On – Work.shortcut";
    ASSERT_TRUE(rt::writeFileAtomic(in, focusWorkflow("com.apple.focus.work", true)));
    std::vector<SimShortcuts::FocusAction> switched;
    tool.setOnFocus([&](const SimShortcuts::FocusAction& a) { switched.push_back(a); });

    // An unsigned file is not added.
    EXPECT_FALSE(tool.import(in));
    tool.setSigning(false);
    EXPECT_EQ(tool.run({"sign", "--mode", "anyone", "--input", in.string(), "--output", out.string()}).status.code, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
    tool.setSigning(true);
    const auto signedRun =
        tool.run({"sign", "--mode", "anyone", "--input", in.string(), "--output", out.string()});
    EXPECT_TRUE(signedRun.status.success());
    ASSERT_TRUE(tool.import(out));
    EXPECT_EQ(tool.names(), std::vector<std::string>{"Velka Notch On – Work"});
    EXPECT_TRUE(tool.run({"run", "Velka Notch On – Work"}).status.success());
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0], (SimShortcuts::FocusAction{"com.apple.focus.work", true}));

    // What is no shortcut file is not signed.
    const auto junk = home.path() / "junk.shortcut";
    ASSERT_TRUE(rt::writeFileAtomic(junk, "not a property list"));
    EXPECT_EQ(tool.run({"sign", "--input", junk.string(), "--output", (home.path() / "x").string()}).status.code, 1);
    EXPECT_EQ(tool.run({"sign", "--input", junk.string()}).status.code, 64);
}

TEST_F(SimShortcutsTest, TheControlEventSetsTheLibraryAndAnswersTheRuns) {
    auto events = tool.controlEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "shortcuts");
    auto reply = events[0].handler({{"names", {"A", "B"}}, {"failing", {"B"}}});
    EXPECT_EQ(reply["names"], nlohmann::json({"A", "B"}));
    (void)tool.run({"run", "A"});
    reply = events[0].handler(nlohmann::json::object());
    EXPECT_EQ(reply["runs"], nlohmann::json({"A"}));
    for (const auto& bad : {nlohmann::json{{"names", "A"}}, nlohmann::json{{"names", {"two\nlines"}}},
                            nlohmann::json{{"signing", 1}}})
        EXPECT_THROW(events[0].handler(bad), SimControl::BadRequest) << bad.dump();
    EXPECT_EQ(tool.names(), (std::vector<std::string>{"A", "B"}));
}

// A kept library outlives its tool: a second tool on the same file has the
// added Focus shortcut (still switching its Focus) and the names the control
// set; a file that is no library, or a hostile one, leaves it empty.
TEST_F(SimShortcutsTest, AKeptLibraryIsThereForTheNextToolAndBadFilesAreRefused) {
    const auto file = home.path() / "Simulated Mac" / "Shortcuts.json";
    const auto in = home.path() / "in.shortcut";
    const auto out = home.path() / "Work Off.shortcut";
    ASSERT_TRUE(rt::writeFileAtomic(in, focusWorkflow("com.apple.focus.work", false)));
    tool.keepLibraryIn(file);
    EXPECT_TRUE(tool.names().empty());
    ASSERT_TRUE(tool.run({"sign", "--input", in.string(), "--output", out.string()}).status.success());
    ASSERT_TRUE(tool.import(out));
    {
        SimShortcuts next;
        next.setPaced(false);
        next.keepLibraryIn(file);
        EXPECT_EQ(next.names(), std::vector<std::string>{"Work Off"});
        ASSERT_TRUE(next.shortcut("Work Off"));
        EXPECT_EQ(next.shortcut("Work Off")->focus,
                  (SimShortcuts::FocusAction{"com.apple.focus.work", false}));
        EXPECT_EQ(next.run({"list"}).out, "Work Off\n");
        next.controlEvents()[0].handler({{"names", {"A", "B"}}});
    }
    SimShortcuts third;
    third.keepLibraryIn(file);
    EXPECT_EQ(third.names(), (std::vector<std::string>{"A", "B"}));

    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"notJson", "{\"shortcuts\": [", {}},
        {"notAList", R"({"shortcuts": {"name": "A"}})", {}},
        {"badEntriesLeftOut",
         R"({"shortcuts": [{"name": "A"}, {"name": ""}, {"name": "two\nlines"}, 7, {"name": "A"},
                           {"name": "B", "focus": {"mode": "m"}}, {"name": "C", "focus": {"mode": "m", "enable": true}}]})",
         {"A", "C"}},
        {"tooDeep", std::string(500, '[') + std::string(500, ']'), {}},
        {"tooLarge", R"({"shortcuts": [{"name": ")" + std::string(SimShortcuts::maxLibraryBytes, 'x') + "\"}]}",
         {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(rt::writeFileAtomic(file, c.bytes));
        SimShortcuts tool;
        tool.keepLibraryIn(file);
        EXPECT_EQ(tool.names(), c.names) << c.name;
    }
    // A folder in the library's place reads as no library.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    SimShortcuts atFolder;
    atFolder.keepLibraryIn(file);
    EXPECT_TRUE(atFolder.names().empty());
}

// A library as large as a user may make it (a thousand long names) is kept
// as far as its file holds, and the next start reads what was kept; a
// shortcut file whose name is two lines is not added.
TEST_F(SimShortcutsTest, ALargeLibraryKeepsWhatItsFileHolds) {
    const auto file = home.path() / "Simulated Mac" / "Shortcuts.json";
    tool.keepLibraryIn(file);
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back(std::to_string(i) + " " + std::string(245, 'n'));
    tool.setNames(names);
    const auto kept = tool.names();
    ASSERT_FALSE(kept.empty());
    EXPECT_LT(kept.size(), names.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), names.begin()));
    EXPECT_LE(std::filesystem::file_size(file), SimShortcuts::maxLibraryBytes);
    {
        SimShortcuts next;
        next.keepLibraryIn(file);
        EXPECT_EQ(next.names(), kept);
    }

    // Full (a thousand short names): one more is refused and the library
    // stays.
    const auto in = home.path() / "in.shortcut";
    ASSERT_TRUE(rt::writeFileAtomic(in, focusWorkflow("com.apple.focus.work", true)));
    const auto more = home.path() / "One More.shortcut";
    ASSERT_TRUE(tool.run({"sign", "--input", in.string(), "--output", more.string()}).status.success());
    std::vector<std::string> many;
    for (int i = 0; i < 1001; ++i) many.push_back("S" + std::to_string(i));
    tool.setNames(many);
    ASSERT_EQ(tool.names().size(), SimShortcuts::maxLibraryShortcuts);
    EXPECT_FALSE(tool.import(more));
    EXPECT_EQ(tool.names().size(), SimShortcuts::maxLibraryShortcuts);
    EXPECT_EQ(tool.names().back(), "S999");

    tool.setNames({"A"});
    const auto twoLines = home.path() / "Two\nLines.shortcut";
    ASSERT_TRUE(tool.run({"sign", "--input", in.string(), "--output", twoLines.string()}).status.success());
    EXPECT_FALSE(tool.import(twoLines));
    ASSERT_TRUE(tool.import(more));
    EXPECT_EQ(tool.names(), (std::vector<std::string>{"A", "One More"}));
    SimShortcuts next;
    next.keepLibraryIn(file);
    EXPECT_EQ(next.names(), (std::vector<std::string>{"A", "One More"}));
}

}  // namespace
}  // namespace platform
