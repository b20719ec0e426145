// The report modes of the real executable that look at a fresh simulated
// Mac of their own.
#include <gtest/gtest.h>

#include <filesystem>

#include "rt/Process.h"
#include "support/TestEnv.h"

namespace {

// The values depend on the machine being reported, so only the labels and their places are
// checked, not the numbers.
TEST(ReportModes, DumpPrintsTheBatteryAndDeviceReport) {
    testsupport::TempHome home;
    const auto exe =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    rt::Command command{exe.string(), {"--dump"}};
    command.environmentChanges = {{"QT_QPA_PLATFORM", "offscreen"}};
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::pipe;
    const auto result = rt::run(command, {.timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(result.launched) << result.error;
    EXPECT_TRUE(result.status.success()) << result.err;
    // rfind with position 0 can match only at the very start, so this means "begins with". The
    // labels below carry a leading newline, which ties each one to the start of a line.
    EXPECT_EQ(result.out.rfind("yüzde: ", 0), 0u) << result.out;
    for (const char* label : {"\nkalan: ", "\nşarj sınırı: ", "\nakım: "})
        EXPECT_NE(result.out.find(label), std::string::npos) << label << result.out;
}

}  // namespace
