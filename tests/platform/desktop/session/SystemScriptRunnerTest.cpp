// The script tool run for real: a small fixture script stands in for it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/desktop/session/SystemScriptRunner.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

// Runs SystemScriptRunner on a real process, with a shell script in a temporary home in the tool's
// place. The result has to arrive through the loop, first from a tool that exits with an error,
// then for a path where no file exists.
TEST(SystemScriptRunner, RunsTheToolWithTheScriptAndReportsItsOutcome) {
    testsupport::TempHome home;
    const auto tool = home.path() / "osascript";
    std::ofstream(tool)
        << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\"\necho 'no such app' >&2\nexit 3\n";
    ::chmod(tool.c_str(), 0755);
    rt::VirtualLoop loop;
    platform::SystemScriptRunner runner(loop, tool.string());
    std::optional<platform::ScriptResult> result;
    runner.run("tell application id \"x\"\n  play\nend tell",
               [&](platform::ScriptResult r) { result = r; });
    EXPECT_FALSE(result);  // never inside the call
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(result->launched);
    EXPECT_EQ(result->status, 3);
    // The fixture prints its first two arguments with a bar between them, so this shows the script
    // arriving whole, quotes and newlines included, as one argument after -e.
    EXPECT_EQ(result->out, "-e|tell application id \"x\"\n  play\nend tell");
    EXPECT_EQ(result->err, "no such app\n");

    platform::SystemScriptRunner missing(loop, (home.path() / "absent").string());
    result.reset();
    missing.run("x", [&](platform::ScriptResult r) { result = r; });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->launched);
    EXPECT_NE(result->launchError.find("absent"), std::string::npos);
}

}  // namespace
