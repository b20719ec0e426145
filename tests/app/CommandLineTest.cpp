/*
 * Pins down how a command line is turned into one entry mode. The parameterised cases feed
 * argument lists to chooseMode with the table from entryModes and compare the chosen option, its
 * value, its seconds and its index. The plain tests cover the parts around that choice: how
 * indexOf finds an option, the order of the table that decides precedence, and what a mode's run
 * does before and after wire gives it a function.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

// One command line and the choice expected from it. args leaves out the program name, which the
// test puts in front; value and seconds are compared only when option is set.
struct PrecedenceCase {
    const char* name;
    std::vector<std::string> args;
    const char* option;  // null: the menu-bar application
    // Empty means the mode is chosen without a value, as for "--demo --dump", where the word after
    // "--demo" begins with a dash.
    std::optional<std::string> value;
    double seconds;
};

class Precedence : public testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, TheFirstApplicableOptionInTableOrderDecides) {
    const PrecedenceCase& c = GetParam();
    // The program path takes index 0, so a case's own arguments start at index 1.
    std::vector<std::string> args{"/usr/bin/velkanotch"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto table = entryModes();
    const auto choice = chooseMode(table, args);
    if (!c.option) {
        // The message is evaluated only when the expectation fails, that is when choice holds a
        // mode, so an empty choice is not dereferenced here.
        EXPECT_FALSE(choice) << choice->mode->option;
        return;
    }
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->mode->option, c.option);
    EXPECT_EQ(choice->invocation.value, c.value);
    EXPECT_EQ(choice->invocation.seconds, c.seconds);
    // The index counts from the program name: for "--dump --preview /tmp/out" the chosen
    // "--preview" has index 2.
    EXPECT_EQ(args[choice->invocation.index], c.option);
}

// Table order beats the order on the line: "--dump --preview /tmp/out" gives "--preview", but
// without the path "--preview" does not apply and "--dump" is taken. Seconds come from the word
// after the value: "--notif-ax out 5" gives 5, while "abc" in that place gives the mode's default
// of 60.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Precedence,
    testing::Values(
        PrecedenceCase{"nothingStartsTheApplication", {}, nullptr, std::nullopt, 0},
        PrecedenceCase{"showSettingsIsNotAnEntryOption", {"--show-settings"}, nullptr, std::nullopt, 0},
        PrecedenceCase{"previewAsLastArgumentIsAbsent", {"--preview"}, nullptr, std::nullopt, 0},
        PrecedenceCase{"previewWithoutValueFallsToTheNextOption", {"--dump", "--preview"}, "--dump", std::nullopt,
                       0},
        PrecedenceCase{"previewIsTriedBeforeDump", {"--dump", "--preview", "/tmp/out"}, "--preview", "/tmp/out", 0},
        PrecedenceCase{"valueMayLookLikeAnOption", {"--preview", "--dump"}, "--preview", "--dump", 0},
        PrecedenceCase{"demoMarkerBeginningWithDashIsLeftOut", {"--demo", "--dump"}, "--demo", std::nullopt, 0},
        PrecedenceCase{"demoWithMarker", {"--demo", "/tmp/marker"}, "--demo", "/tmp/marker", 0},
        PrecedenceCase{"demoAsLastArgument", {"--demo"}, "--demo", std::nullopt, 0},
        PrecedenceCase{"optionsMatchWholeArguments", {"--focus-ax", "out.txt"}, "--focus-ax", "out.txt", 0},
        PrecedenceCase{"focusBeforeFocusAx", {"--focus-ax", "out.txt", "--focus"}, "--focus", std::nullopt, 0},
        PrecedenceCase{"matchingIsCaseSensitive", {"--FOCUS", "--Dump"}, nullptr, std::nullopt, 0},
        PrecedenceCase{"firstOccurrenceCounts", {"--mic", "com.a", "--mic", "com.b"}, "--mic", "com.a", 0},
        PrecedenceCase{"unparsableSecondsUseTheDefault", {"--notif-ax", "out", "abc"}, "--notif-ax", "out", 60},
        PrecedenceCase{"givenSeconds", {"--notif-ax", "out", "5"}, "--notif-ax", "out", 5},
        PrecedenceCase{"decimalSeconds", {"--notif-ax", "out", "2.5"}, "--notif-ax", "out", 2.5},
        PrecedenceCase{"axWatchDefault", {"--notif-ax-watch", "out"}, "--notif-ax-watch", "out", 120},
        PrecedenceCase{"replyProbeDefault", {"--notif-reply-probe", "out"}, "--notif-reply-probe", "out", 300},
        PrecedenceCase{"dbWatchDefault", {"--notif-db-watch", "out"}, "--notif-db-watch", "out", 300},
        PrecedenceCase{"energyIsLast", {"--energy", "--install-shortcuts"}, "--install-shortcuts", std::nullopt,
                       0}),
    [](const testing::TestParamInfo<PrecedenceCase>& info) { return std::string(info.param.name); });

// "--agent-hook" is found at index 3 even behind another option and its value, and a longer word
// that merely starts with it does not match.
TEST(CommandLine, AgentHookIsFoundAnywhereOnTheLine) {
    const std::vector<std::string> args{"velkanotch", "--preview", "/tmp/out", "--agent-hook", "claude"};
    EXPECT_EQ(indexOf(args, agentHookOption), 3u);
    EXPECT_FALSE(indexOf({"velkanotch", "--agent-hook-x"}, agentHookOption));
}

// The order is part of the behaviour, because chooseMode takes the first applicable row; a new
// mode has to be entered here at its exact place.
TEST(CommandLine, TableHoldsTheSixteenModesInOrder) {
    std::vector<std::string> options;
    for (const auto& m : entryModes()) options.push_back(m.option);
    EXPECT_EQ(options, (std::vector<std::string>{"--preview", "--demo", "--dump", "--mic", "--focus", "--focus-ax",
                                                 "--focus-dump", "--notif-dump", "--notif-ax", "--notif-ax-watch",
                                                 "--notif-nc-dump", "--notif-nc-probe", "--notif-reply-probe",
                                                 "--notif-db-watch", "--install-shortcuts", "--energy"}));
}

TEST(CommandLine, UnwiredModesEndWithStatusOne) {
    auto table = entryModes();
    const std::vector<std::string> args{"velkanotch", "--energy"};
    auto choice = chooseMode(table, args);
    ASSERT_TRUE(choice);
    // Capturing has to start before run, which writes its message to stderr and returns 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(choice->mode->run(choice->invocation), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "velkanotch: --energy is not available in this build\n");

    // The mode is chosen again after wire, so the second run goes through the changed table and
    // not through the earlier choice.
    wire(table, "--energy", [](const Invocation&) { return 0; });
    auto wired = chooseMode(table, args);
    EXPECT_EQ(wired->mode->run(wired->invocation), 0);
}

}  // namespace
}  // namespace app
