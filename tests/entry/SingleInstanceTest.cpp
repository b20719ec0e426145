// The instance lock: its key is the display, its folder is the user's own,
// and a lock someone else could hold is not honoured.
#include "entry/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using entry::SingleInstance;

struct KeyCase {
    const char* name;
    const char* display;
    const char* key;
};

class DisplayKeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(DisplayKeyTable, NamesTheDisplayNotItsSpelling) {
    EXPECT_EQ(SingleInstance::displayKey(GetParam().display), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, DisplayKeyTable,
    testing::Values(KeyCase{"plain", ":161", "x11-161"}, KeyCase{"screen", ":161.0", "x11-161"},
                    KeyCase{"otherScreen", ":161.1", "x11-161"}, KeyCase{"unixHost", "unix:161", "x11-161"},
                    KeyCase{"unixHostScreen", "unix:161.0", "x11-161"},
                    KeyCase{"protocol", "unix/:161", "x11-161"},
                    // Over TCP, as ssh forwards a display: another server.
                    KeyCase{"localhost", "localhost:161", "x11-localhost-161"},
                    KeyCase{"localhostScreen", "localhost:161.0", "x11-localhost-161"},
                    KeyCase{"loopback", "127.0.0.1:161", "x11-127.0.0.1-161"},
                    KeyCase{"loopbackV6", "::1:161", "x11-__1-161"},
                    KeyCase{"tcpProtocol", "tcp/localhost:161", "x11-tcp_localhost-161"},
                    KeyCase{"anotherDisplay", ":162", "x11-162"},
                    KeyCase{"anotherHost", "studio:161.0", "x11-studio-161"},
                    KeyCase{"notANumber", ":1x", "x11-_1x"}, KeyCase{"wayland", "wayland-0", "wayland-wayland-0"},
                    KeyCase{"none", "", ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// One folder per user: the runtime folder variable does not move the lock.
TEST(SingleInstance, EverySpellingAndEnvironmentFindsTheSameLock) {
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    testsupport::TempHome home;
    const fs::path runtime = home.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);

    std::optional<fs::path> first;
    for (const char* display : {":161", ":161.0", "unix:161", "unix/:161"}) {
        for (const bool withRuntime : {false, true}) {
            SCOPED_TRACE(std::string(display) + (withRuntime ? " with" : " without") + " XDG_RUNTIME_DIR");
            testsupport::ScopedEnv x("DISPLAY", display);
            testsupport::ScopedEnv run("XDG_RUNTIME_DIR",
                                       withRuntime ? std::optional(runtime.string()) : std::nullopt);
            const auto file = SingleInstance::lockFile();
            ASSERT_TRUE(file);
            if (!first) first = file;
            EXPECT_EQ(*file, *first);
        }
    }
    // A display forwarded over ssh (TCP, whatever host name it is given) is
    // another X server: a copy on it is not stopped by the local one.
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
    for (const std::string& display : {std::string("localhost:161"), std::string("127.0.0.1:161"),
                                      std::string(own) + ":161"}) {
        SCOPED_TRACE(display);
        testsupport::ScopedEnv x("DISPLAY", display);
        const auto file = SingleInstance::lockFile();
        ASSERT_TRUE(file);
        EXPECT_NE(*file, *first);
    }
}

// Holds the lock on `file` as another copy would.
class OtherHolder {
public:
    explicit OtherHolder(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherHolder() { ::close(fd_); }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;

private:
    int fd_;
};

// A lock held where another user can place or hold it keeps no one from
// starting: the start runs without the check and says so in one line. The
// user's own lock still stops a second copy.
TEST(SingleInstance, ALockAnotherUserCouldHoldIsNotHonoured) {
    testsupport::TempHome home;
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;

    struct Case {
        const char* name;
        mode_t folderMode;
        bool otherOwnsFolder, otherOwnsFile;
        SingleInstance::Outcome expected;
    };
    const Case cases[] = {
        {"ownFolder", 0700, false, false, SingleInstance::Outcome::anotherRuns},
        {"folderOpenToOthers", 0777, false, false, SingleInstance::Outcome::notChecked},
        {"folderOpenToGroup", 0770, false, false, SingleInstance::Outcome::notChecked},
        {"folderOfAnotherUser", 0700, true, false, SingleInstance::Outcome::notChecked},
        {"fileOfAnotherUser", 0700, false, true, SingleInstance::Outcome::notChecked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.otherOwnsFolder || c.otherOwnsFile) && !root) continue;  // only root can give files away
        const fs::path folder = home.path() / c.name;
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const fs::path file = folder / "velkanotch-x11-161.lock";
        OtherHolder other(file);
        if (c.otherOwnsFile) {
            ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        }
        if (c.otherOwnsFolder) {
            ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        }

        testing::internal::CaptureStderr();
        const auto outcome = SingleInstance::acquire(file, std::nullopt);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(outcome, c.expected);
        const bool refused = c.expected == SingleInstance::Outcome::notChecked;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), refused ? 1 : 0) << said;
    }
}

}  // namespace
