// `velkanotch --search` and `--clipboard`: they reach the copy running on
// their display, say so when none runs, and never talk to a listener of
// another user.
#include "entry/InstanceCommand.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "desktop-runs/RunningApp.h"
#include "entry/SingleInstance.h"
#include "rt/Files.h"
#include "rt/Process.h"
#include "rt/UnixSocket.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

using namespace runningapp;
using entry::InstanceCommand;

// Runs the built executable as a separate process with one option and waits for it to end. The
// display is passed in the child's environment, and the Wayland and Qt platform variables are
// given no value, so a setting on the machine running the tests does not steer the command
// elsewhere.
rt::RunResult command(const std::string& option, const std::string& display) {
    rt::Command c{executable().string(), {option}};
    c.environmentChanges = {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt},
                            {"QT_QPA_PLATFORM", std::nullopt}};
    return rt::run(c, {.timeout = std::chrono::seconds(30)});
}

// Tells three cases apart: nullopt when the control socket gives no answer or one without a hub
// field, "none" when the field is there but holds no string (nothing open), and otherwise the open
// panel's id.
std::optional<std::string> hubOf(const fs::path& control) {
    const auto state = ask(control, {{"event", "island"}});
    if (!state || !state->contains("hub")) return std::nullopt;
    return (*state)["hub"].is_string() ? (*state)["hub"].get<std::string>() : std::string("none");
}

// Each command opens its own panel and, given again, closes it.
TEST(InstanceCommand, BothCommandsOpenAndCloseTheRunningCopysPanels) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    const fs::path control = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), control, x.display());
    ASSERT_TRUE(firstIslandState(control)) << "no control socket";

    struct Step {
        const char* option;
        const char* hub;
    };
    // One copy serves all steps, so each starts from the panel the last one left and their order
    // matters. The search opens and closes, the clipboard opens, the search replaces it, the
    // clipboard replaces the search, and the last command closes it.
    for (const Step& step : {Step{"--search", "search"}, Step{"--search", "none"},
                             Step{"--clipboard", "clipboard-picker"}, Step{"--search", "search"},
                             Step{"--clipboard", "clipboard-picker"}, Step{"--clipboard", "none"}}) {
        SCOPED_TRACE(std::string(step.option) + " -> " + step.hub);
        const auto run = command(step.option, x.display());
        EXPECT_TRUE(run.status.success()) << run.err;
        EXPECT_EQ(run.err, "");
        std::optional<std::string> hub;
        // The command may return before the island reports the change, so the state is polled. A
        // missing answer equals no expected id, not even "none", and keeps the wait going.
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
            hub = hubOf(control);
            return hub == step.hub;
        })) << hub.value_or("(no answer)");
    }
    EXPECT_TRUE(app.alive());
}

TEST(InstanceCommand, WithNoCopyRunningEachSaysSoAndFails) {
    // A display nobody serves here: no copy can be running on it.
    for (const char* option : {"--search", "--clipboard"}) {
        SCOPED_TRACE(option);
        const auto run = command(option, ":9731");
        // Checked apart from the code, so a command ended by a signal does not pass as one that
        // reported a failure.
        EXPECT_TRUE(run.status.exited());
        EXPECT_NE(run.status.code, 0);
        EXPECT_NE(run.err.find("no copy of VelkaNotch is running on display :9731"), std::string::npos) << run.err;
        // One newline means the message is the whole error output, with no other line beside it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// A file in the socket's place keeps the running copy from listening: its
// log and the command's answer both name what lies there, and the command
// does not claim that no copy runs.
TEST(InstanceCommand, AFileInTheSocketsPlaceIsNamedInTheLogAndTheAnswer) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    // commandSocket() takes no argument, so this process's own environment has to name the display
    // that the copy and the command are given. Otherwise the blocker would lie at a path neither
    // of them uses.
    testsupport::ScopedEnv display("DISPLAY", x.display());
    testsupport::ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const auto socket = entry::SingleInstance::commandSocket();
    ASSERT_TRUE(socket);
    fs::create_directories(socket->parent_path());
    ::chmod(socket->parent_path().c_str(), 0700);
    // `said` is the wording expected right after the socket's path and a space, in the log as well
    // as in the command's error output.
    struct Blocker {
        const char* name;
        const char* said;
        std::function<void()> make;
    };
    for (const Blocker& blocker :
         {Blocker{"regular file", "is a regular file", [&] { std::ofstream(*socket) << "x"; }},
          Blocker{"dangling link", "is a symbolic link to /nowhere/at/all",
                  [&] { fs::create_symlink("/nowhere/at/all", *socket); }}}) {
        SCOPED_TRACE(blocker.name);
        // Clears what an earlier run may have left, since a link cannot be created over an
        // existing name. For a link, this removes the link itself and does not follow it.
        fs::remove(*socket);
        blocker.make();
        testsupport::TempHome home;
        const fs::path control = home.path() / "control" / "sim.sock";
        const fs::path log = home.path() / ".local" / "state" / "VelkaNotch.log";
        {
            // The inner block ends this copy before its blocker is removed and the next one is put
            // in place.
            RunningApplication app(home.path(), control, x.display());
            ASSERT_TRUE(firstIslandState(control)) << "no control socket";
            // The control socket can answer before the log line is written, so the log is polled.
            EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
                return rt::readFile(log).value_or("").find(socket->string() + " " + blocker.said) != std::string::npos;
            })) << rt::readFile(log).value_or("(no log)");
            const auto run = command("--search", x.display());
            EXPECT_NE(run.status.code, 0);
            EXPECT_NE(run.err.find(socket->string() + " " + blocker.said), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("no copy of VelkaNotch is running"), std::string::npos) << run.err;
            EXPECT_TRUE(app.alive());
        }
        fs::remove(*socket);
    }
}

// A listener of another user, where ours would be: nothing is sent to it.
TEST(InstanceCommand, AnotherUsersListenerIsRefusedBeforeAnythingIsSent) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
    testsupport::TempHome home;
    const fs::path folder = home.path() / "run";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path socket = folder / "velkanotch-x11-9732.sock";
    // `ready` tells the parent that the child is listening; `heard` brings back whether any byte
    // of a request arrived.
    int ready[2], heard[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(heard), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        runningapp::endWithTest();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const auto address = rt::unixAddress(socket.native());
        // Bound while still root, because the folder admits only its owner; the user changes
        // between bind and listen.
        if (fd < 0 || !address || ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), rt::kUnixAddressLength))
            ::_exit(2);
        // The peer's user is the one that listened.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        if (::listen(fd, 4) != 0) ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[256];
        // Blocks until the sender writes or closes. A connection closed without a request gives 0,
        // which is reported as "n".
        const ssize_t n = peer < 0 ? -1 : ::recv(peer, buffer, sizeof buffer, 0);
        (void)!::write(heard[1], n > 0 ? "y" : "n", 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(heard[1]);
    char c = 0;
    // The parent has closed its write ends, so a child that exits early makes this read return 0
    // and fail the test instead of blocking it.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    std::string why;
    EXPECT_EQ(InstanceCommand::send(socket, InstanceCommand::searchEvent, &why), InstanceCommand::Outcome::refused);
    EXPECT_NE(why.find("not this user's"), std::string::npos) << why;
    ASSERT_EQ(::read(heard[0], &c, 1), 1);
    EXPECT_EQ(c, 'n') << "the request reached another user's listener";
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(heard[0]);
}

// A copy that takes the connection and never answers holds the command only
// for its wait.
TEST(InstanceCommand, ACopyThatNeverAnswersIsGivenUpOn) {
    testsupport::TempHome home;
    std::string error;
    // Nothing in this test accepts or replies. The kernel completes the connection from the listen
    // queue, so the sender connects to its own user's socket and then waits in vain.
    auto listener = rt::UnixListener::open(home.path() / "run" / "velkanotch-x11-9733.sock", &error);
    ASSERT_TRUE(listener) << error;
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(InstanceCommand::send(listener->path(), InstanceCommand::clipboardEvent, &why,
                                    std::chrono::milliseconds(300)),
              InstanceCommand::Outcome::noAnswer);
    // Far above the 300 ms wait, to leave room for a loaded machine while still catching a sender
    // that ignores the wait it was given.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(why.find("did not answer"), std::string::npos) << why;
}

}  // namespace
