// The report modes of the real executable that look at a fresh simulated
// Mac of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop-runs/RunningApp.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "support/TestEnv.h"

namespace {

TEST(ReportModes, DumpPrintsTheSimulatedMacsBatteryAndDeviceReport) {
    testsupport::TempHome home;
    const auto exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    rt::Command command{exe.string(), {"--dump"}};
    command.environmentChanges = {{"QT_QPA_PLATFORM", "offscreen"}, {"VELKA_PLATFORM", "sim"}};
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::pipe;
    const auto result = rt::run(command, {.timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(result.launched) << result.error;
    EXPECT_TRUE(result.status.success()) << result.err;
    EXPECT_EQ(result.out.rfind("yüzde: ", 0), 0u) << result.out;
    for (const char* label : {"\nkalan: ", "\nşarj sınırı: ", "\nakım: "})
        EXPECT_NE(result.out.find(label), std::string::npos) << label << result.out;
}

// The installer's mode makes the missing Focus shortcuts in its simulated
// Mac: each signed and opened; it reports how many and succeeds. The Mac
// keeps them: the application started afterwards has them in its library,
// and a second install finds nothing missing.
TEST(ReportModes, InstallShortcutsMakesTheShortcutsOfTheFocusModes) {
    testsupport::TempHome home;
    const auto folder = home.path() / "Library" / "DoNotDisturb" / "DB";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(rt::writeFileAtomic(
        folder / "ModeConfigurations.json",
        R"({"data":[{"modeConfigurations":{"com.apple.focus.work":{"mode":{"modeIdentifier":"com.apple.focus.work","name":"Work"}}}}]})"));
    const auto exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    rt::Command command{exe.string(), {"--install-shortcuts"}};
    command.environmentChanges = {{"QT_QPA_PLATFORM", "offscreen"}, {"VELKA_PLATFORM", "sim"}};
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::pipe;
    const auto started = std::chrono::steady_clock::now();
    const auto result = rt::run(command, {.timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(result.launched) << result.error;
    EXPECT_TRUE(result.status.success()) << result.err;
    // One "on" and one "off" shortcut for the one mode.
    EXPECT_EQ(result.out, "açılan kestirme: 2\n") << result.err;
    // Signing takes its time, but no retry: far below the three attempts
    // a failing signature would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    {
        const auto socket = home.path() / "control" / "sim.sock";
        runningapp::RunningApplication app(home.path(), socket);
        ASSERT_TRUE(runningapp::firstIslandState(socket)) << "no control socket";
        const auto library = runningapp::ask(socket, {{"event", "shortcuts"}});
        ASSERT_TRUE(library);
        // "Velka Notch On – Work" and "Velka Notch Off – Work", in the
        // language of the installer.
        const auto names = (*library)["names"].get<std::vector<std::string>>();
        EXPECT_EQ(names.size(), 2u) << library->dump();
        for (const auto& name : names) EXPECT_TRUE(name.ends_with(" – Work")) << name;
    }
    const auto again = rt::run(command, {.timeout = std::chrono::seconds(60)});
    EXPECT_EQ(again.out.find("açılan kestirme: 2"), std::string::npos) << again.out;
}

// On this machine's platform the modes that read what only a Mac has say
// so, write no report and fail; they build no simulated Mac to report on.
TEST(ReportModes, TheMacOnlyModesSayTheyAreNotAvailableOnTheDesktop) {
    testsupport::TempHome home;
    const auto exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    const auto report = home.path() / "report.txt";
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--focus-ax", report.string()},
                                               {"--install-shortcuts"},
                                               {"--notif-dump", report.string()},
                                               {"--notif-ax", report.string(), "1"},
                                               {"--notif-nc-probe", report.string()},
                                               {"--notif-reply-probe", report.string(), "1"},
                                               {"--mic", "com.example.app"}}) {
        SCOPED_TRACE(arguments.front());
        rt::Command command{exe.string(), arguments};
        command.environmentChanges = {{"QT_QPA_PLATFORM", "offscreen"}, {"VELKA_PLATFORM", "desktop"}};
        command.stdoutMode = rt::Stdio::pipe;
        command.stderrMode = rt::Stdio::pipe;
        const auto result = rt::run(command, {.timeout = std::chrono::seconds(30)});
        ASSERT_TRUE(result.launched) << result.error;
        EXPECT_FALSE(result.status.success());
        EXPECT_EQ(result.err, "velkanotch: " + arguments.front() + " is not available on this desktop\n");
        EXPECT_EQ(result.out, "");
        EXPECT_FALSE(std::filesystem::exists(report));
    }
}

}  // namespace
