// The notification panel modes of the real executable, on the fresh
// simulated Mac they look at: no trust and no menu-bar items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "rt/Files.h"
#include "rt/Process.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Each option runs the executable once, with the report's path as its argument; the text and the
// permissions are then read from the file and not from standard output.
TEST(NotificationPanelModes, WriteTheirReportOwnerOnlyAndEndWithZero) {
    testsupport::TempHome home;
    const fs::path exe =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    struct Row {
        const char* option;
        const char* expected;
    };
    for (const Row& row : {Row{"--notif-nc-dump", "güvenilir: false\nsaat öğesi bulunamadı: []"},
                           Row{"--notif-nc-probe", "güvenilir: false"}}) {
        SCOPED_TRACE(row.option);
        // Both runs use the same path. Their expected texts differ, so a report left by the first
        // cannot pass for the second's.
        const fs::path out = home.path() / "report.txt";
        rt::Command command{exe.string(), {row.option, out.string()}};
        command.environmentChanges = {{"QT_QPA_PLATFORM", "offscreen"}, {"VELKA_PLATFORM", "sim"}};
        const auto result = rt::run(command, {.timeout = std::chrono::seconds(30)});
        ASSERT_TRUE(result.launched) << result.error;
        EXPECT_TRUE(result.status.success()) << result.err;
        EXPECT_EQ(rt::readFile(out).value_or("<none>"), row.expected);
        struct stat info {};
        ASSERT_EQ(::stat(out.c_str(), &info), 0);
        // The mask drops the file type bits from st_mode; what remains must be read and write for
        // the owner and nothing for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

}  // namespace
