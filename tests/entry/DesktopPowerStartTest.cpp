// A plain start's battery is this machine's: UPower on a bus of the test's
// own (python3-dbusmock), read by --dump and followed by the running
// application's island.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>

#include "RunningApp.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kBattery = "/org/freedesktop/UPower/devices/mock_BAT";

// Each test gets a bus and a home of its own. The mock starts on battery with a line adapter and
// no battery device; a test that needs one calls addBattery before it starts the executable.
class DesktopPowerStart : public testing::Test {
protected:
    // A machine that cannot run the bus or the mock skips these tests instead of failing them.
    // AddAC comes last because it is a call on the mock that startTemplate has just put on the
    // bus.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        if (!bus.startTemplate("upower", kUPower, R"({"OnBattery": true})"))
            GTEST_SKIP() << bus.problem();
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".AddAC", {"mock_AC", "AC"});
    }
    // Arguments travel as text, so 57 is sent as "57.000000". The device name mock_BAT has to
    // match the end of kBattery, the path through which the adapter is switched later.
    void addBattery(double percent, int secondsToEmpty) {
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".AddDischargingBattery",
                 {"mock_BAT", "Battery", std::to_string(percent), std::to_string(secondsToEmpty)});
    }

    // What `--dump` prints on this bus.
    std::string dump() {
        // The child's standard output is this pipe; its standard error is left alone, so messages
        // there do not mix with the report.
        int out[2];
        if (::pipe(out) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            endWithTest();
            ::dup2(out[1], 1);
            ::setenv("HOME", home.path().c_str(), 1);
            ::unsetenv("VELKA_SIM_CONTROL");
            ::unsetenv("VELKA_PLATFORM");
            // Set in the child only, so the test process keeps its own environment while the
            // executable finds the mock's bus.
            for (const auto& [name, value] : bus.environment())
                ::setenv(name.c_str(), value.c_str(), 1);
            const std::string exe = executable().string();
            ::execl(exe.c_str(), exe.c_str(), "--dump", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string printed;
        std::array<char, 4096> buffer{};
        // Reading ends at end of file, which comes only when no write end is open. The parent's
        // own copy is closed above for that reason; left open, this loop would never finish.
        for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
            printed.append(buffer.data(), size_t(n));
        ::close(out[0]);
        // The child is waited for after the pipe is drained. The other way round, a report larger
        // than the pipe's buffer would block the child in write and the parent in waitpid.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return printed;
    }

    testsupport::PrivateBus bus;
    testsupport::TempHome home;
};

TEST_F(DesktopPowerStart, TheReportShowsUPowersBattery) {
    addBattery(57, 3600);
    const std::string printed = dump();
    EXPECT_NE(printed.find("yüzde: 57  prizde: false  şarj: false"), std::string::npos) << printed;
    // The 3600 seconds given to the mock are shown in minutes: 3600 / 60 = 60.
    EXPECT_NE(printed.find("kalan: 60 dk"), std::string::npos) << printed;
}

TEST_F(DesktopPowerStart, AMachineWithLinePowerOnlyReportsNoBattery) {
    const std::string printed = dump();
    // With no battery device the percentage reads 0 and both times print a dash, so a missing
    // value is not mistaken for zero minutes.
    EXPECT_NE(printed.find("yüzde: 0  prizde: false  şarj: false"), std::string::npos) << printed;
    EXPECT_NE(printed.find("kalan: - dk  dolmasına: - dk"), std::string::npos) << printed;
}

// The adapter plugged in and out on the mock: the running application's
// island shows each, as it does for the Mac's.
TEST_F(DesktopPowerStart, TheIslandFollowsTheBatteryThroughUPower) {
    addBattery(64, 5400);
    const fs::path socket = home.path() / "run" / "control.sock";
    // The running application is told its platform by name, whereas dump() clears the variable and
    // relies on the default.
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
    RunningApplication app(home.path(), socket, {}, env);
    auto state = firstIslandState(socket);
    ASSERT_TRUE(state) << "no control socket";

    // Both properties change together, as on a real machine: OnBattery is the opposite of plugged
    // in, and the battery's State is 1 for charging and 2 for discharging.
    auto plug = [&](bool in) {
        bus.call(kUPower, kUPowerPath, "org.freedesktop.DBus.Properties.Set",
                 {kUPower, "OnBattery", in ? "<false>" : "<true>"});
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".SetDeviceProperties",
                 {kBattery, in ? "{'State': <uint32 1>}" : "{'State': <uint32 2>}"});
    };
    // Let the first reading in before the change.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Plugging in comes first because the mock starts on battery, so each step is a real change
    // and has an alert to raise.
    for (const auto& [in, alert] :
         {std::pair{true, "battery-connected"}, std::pair{false, "battery-disconnected"}}) {
        plug(in);
        // The signal crosses two processes, so the state is polled for up to 15 s. The last reply
        // stays in `state`, which lets a failure print what the island showed instead.
        EXPECT_TRUE(within(std::chrono::seconds(15), [&] {
            state = ask(socket, {{"event", "island"}});
            return state && (*state)["alert"] == alert;
        })) << (state ? state->dump() : "no reply");
    }
    EXPECT_TRUE(app.alive());
}

}  // namespace
