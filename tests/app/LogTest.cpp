/*
 * Checks the application's log from three sides: the text of one line, the place of the file, and
 * what LogFile does to the file on disk. Formatting runs on a fixed moment passed in by the test,
 * so no result depends on the current time. The fixture's tests write through a LogFile inside a
 * temporary home, call flush, and only then look at the disk, so they rely on nothing about when a
 * plain write arrives there.
 */
#include "app/Log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "AppTestServices.h"
#include "platform/XdgFolders.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// 2025-03-14T09:26:53Z
const rt::WallTime moment = rt::WallTime{} + std::chrono::seconds(1741944413);

// An unreadable file comes back as "<missing>", which keeps it apart from an empty one in a failed
// comparison.
std::string contents(const std::filesystem::path& p) { return rt::readFile(p).value_or("<missing>"); }

TEST(Log, LineIsTheUtcSecondABlankTheMessageAndALineFeed) {
    // The fraction is cut off, not rounded: 53.999 seconds still prints as 53.
    EXPECT_EQ(LogFile::timestamp(moment + 999ms), "2025-03-14T09:26:53Z");
    EXPECT_EQ(LogFile::line(moment, "İzin verildi"), "2025-03-14T09:26:53Z İzin verildi\n");
    EXPECT_EQ(LogFile::line(moment, ""), "2025-03-14T09:26:53Z \n");
    // A line feed inside the message is kept as it is, so one message can cover several lines of
    // the file, and only the first of them carries a time.
    EXPECT_EQ(LogFile::line(moment, "a\nb"), "2025-03-14T09:26:53Z a\nb\n");
}

TEST(Log, FileIsVelkaNotchLogInTheLogsFolder) {
    apptest::AppTestServices s;
    EXPECT_EQ(Log::url().filename(), "VelkaNotch.log");
    EXPECT_EQ(Log::url().parent_path().filename(), "Logs");
}

// The README tells the user where the application's log is: the logs
// folder of the XDG folders the application runs with, with and without
// XDG_STATE_HOME; and how to run it at 2x on a display without scaling.
TEST(Log, TheReadmeSaysWhereTheLogIs) {
    const auto readme = rt::readFile(VELKA_README);
    ASSERT_TRUE(readme);
    testsupport::TempHome home;
    const std::string base = home.path().string();
    const platform::XdgFolders stated([&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return base;
        if (name == "XDG_STATE_HOME") return base + "/state";
        return std::nullopt;
    });
    const platform::XdgFolders unset([&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return base;
        return std::nullopt;
    });
    EXPECT_EQ(stated.logs(), home.path() / "state");
    EXPECT_EQ(unset.logs(), home.path() / ".local/state");
    EXPECT_NE(readme->find("`$XDG_STATE_HOME/VelkaNotch.log`"), std::string::npos);
    EXPECT_NE(readme->find("`~/.local/state/VelkaNotch.log`"), std::string::npos);
    EXPECT_NE(readme->find("QT_SCALE_FACTOR=2"), std::string::npos);
}

class LogFileTest : public testing::Test {
protected:
    testsupport::TempHome home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path path = home.path() / "VelkaNotch.log";
};

TEST_F(LogFileTest, AppendsInCallOrder) {
    LogFile log(path);
    log.write("bir", moment);
    log.write("iki", moment + 1s);
    log.flush();
    EXPECT_EQ(contents(path), "2025-03-14T09:26:53Z bir\n2025-03-14T09:26:54Z iki\n");
}

TEST_F(LogFileTest, StartsAgainOnlyOnceLargerThanTheLimit) {
    struct Case {
        std::uintmax_t size;
        bool kept;
    };
    // The limit is 256 * 1024 = 262144 bytes, and a file of exactly that size is still appended
    // to. With the 26-byte line below, the first case ends at 262170 bytes and the second, one
    // byte over, at 26.
    for (const Case c : {Case{262144, true}, Case{262145, false}}) {
        { std::ofstream(path, std::ios::trunc) << std::string(c.size, 'x'); }
        LogFile log(path);
        log.write("yeni", moment);
        log.flush();
        const std::string line = "2025-03-14T09:26:53Z yeni\n";
        EXPECT_EQ(std::filesystem::file_size(path), (c.kept ? c.size : 0) + line.size()) << c.size;
        EXPECT_TRUE(contents(path).ends_with(line));
    }
}

TEST_F(LogFileTest, RecreatesADeletedFile) {
    LogFile log(path);
    log.write("bir", moment);
    log.flush();
    // The log object lives on while its file goes, so the second write has to create a new file;
    // "bir" is lost with the old one.
    std::filesystem::remove(path);
    log.write("iki", moment);
    log.flush();
    EXPECT_EQ(contents(path), "2025-03-14T09:26:53Z iki\n");
}

TEST_F(LogFileTest, MissingFolderDropsTheLineSilently) {
    const auto inMissing = home.path() / "Logs" / "VelkaNotch.log";
    LogFile log(inMissing);
    log.write("kayıp", moment);
    log.flush();
    // The folder itself must not appear either: the log creates its file, but not the folder
    // around it.
    EXPECT_FALSE(std::filesystem::exists(inMissing.parent_path()));
}

}  // namespace
}  // namespace app
