// The demo mode as a user starts it: the real executable plays the short
// tour to its end and quits by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// The tour runs in a forked child while the test polls it, so a tour that hangs or crashes becomes
// a failed check instead of taking the test process with it.
TEST(DemoMode, ShortTourStartsOnTheMarkerAndQuitsAtItsEnd) {
    testsupport::TempHome home;
    // A test binary at build/tests/x gives build/velkanotch, whatever the working directory is.
    const fs::path exe =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
    const fs::path marker = home.path() / "ready";
    // Made before the fork, so the path handed to --demo already exists when the child starts.
    std::ofstream(marker) << "";
    const auto began = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VELKA_DEMO_SCENARIO", "lite", 1);
        ::setenv("VELKA_LANG", "en", 1);
        ::setenv("HOME", home.path().c_str(), 1);
        // With these left set, the child could be pointed at folders outside the temporary home,
        // and the history check at the end would look in the wrong place.
        for (const char* xdg :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            ::unsetenv(xdg);
        ::execl(exe.c_str(), exe.c_str(), "--demo", marker.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    bool ended = false;
    // WNOHANG keeps the 90 s limit in the test's hands; a blocking waitpid would wait as long as a
    // stuck child does.
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(90)) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Killed and reaped before the assertion below can leave the test, so no child outlives it.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // Counted from before the fork, so start-up and up to 100 ms of polling are included; that is
    // why only a lower bound is checked.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_TRUE(ended) << "the tour did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_GE(seconds, 28.2) << "the short tour lasts 28.2 s";
    // The tour's clipboard is not the user's history.
    EXPECT_FALSE(fs::exists(home.path() / ".local/share/Velka Notch/Clipboard/history.json"));
}

}  // namespace
