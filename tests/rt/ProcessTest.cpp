/*
 * Runs real programs such as /bin/sh, cat and sleep as children and checks what comes back. Three
 * routes are covered: a blocking run that gathers everything into one result, a launch whose
 * callbacks arrive on an event loop, and a detached start whose child lives on its own. Scripts
 * print a word or a pid once they reach a known state, and tests wait for that before they write
 * or signal. Some tests change state of the whole process, such as the subreaper flag, the
 * environment or descriptor 1, and put it back after use.
 */
#include "rt/Process.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "rt/Files.h"
#include "rt/QtMainLoop.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"
#include "support/CoreApp.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The script is one argument after -c, so the shell parses it and no quoting is needed here.
rt::Command sh(const std::string& script) {
    return rt::Command{.executable = "/bin/sh", .arguments = {"-c", script}};
}

// The i / 4096 term shifts the letters from one 4 KiB block to the next, so that a lost or swapped
// block shows up in a comparison. Index 0 gives 'a', index 1 gives 'h', and index 4096 gives 'v',
// as 28672 + 1 leaves 21 modulo 26.
std::string patterned(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return s;
}

// True once `pid` is neither running nor a zombie waiting to be reaped.
bool isGone(pid_t pid) {
    // Signal 0 sends nothing and only asks whether the pid exists. A zombie still counts as
    // existing, and a failure with EPERM would mean a live process, hence the test for ESRCH.
    return ::kill(pid, 0) < 0 && errno == ESRCH;
}

TEST(ProcessRun, ExitCodesAndOutput) {
    struct Case {
        const char* name;
        std::string script;
        int code;
        std::string out, err;
    };
    const Case cases[] = {
        {"success", "printf hello", 0, "hello", ""},
        {"non-zero exit", "printf partial; exit 3", 3, "partial", ""},
        {"exit 127 is an exit, not a launch failure", "exit 127", 127, "", ""},
        {"stderr apart from stdout", "printf out; printf err >&2; exit 1", 1, "out", "err"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rt::run(sh(c.script));
        ASSERT_TRUE(r.launched) << r.error;
        EXPECT_TRUE(r.status.exited());
        EXPECT_EQ(r.status.code, c.code);
        // success() has to agree with the code: true for 0, false for 3, 127 and 1.
        EXPECT_EQ(r.status.success(), c.code == 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(r.timedOut);
    }
}

// An application killed outright (no destructor runs) takes the children it
// launched or runs with it; a detached one is meant to stay and does.
TEST(ProcessRun, ChildrenEndWithAnApplicationThatDiesButDetachedOnesStay) {
    // Orphans come to the test, which reaps them: whether a child went is
    // then its exit, not a zombie the machine's init may leave.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // After fork the two processes share no variables, so the application sends the pids of its
    // children back through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        ::close(report[0]);
        rt::VirtualLoop loop;
        // The handle stays in scope until the kill. Were it destroyed earlier, its destructor
        // would end the child, and the test would say nothing about sudden death.
        auto launched = rt::Process::launch(loop, {"/bin/sleep", {"1000"}}, {});
        const auto detached = rt::startDetached({"/bin/sleep", {"1001"}});
        // A failed launch is reported as -1, which the checks on the other side turn into a test
        // failure before the pid is used.
        const pid_t pids[2] = {launched ? launched->pid() : -1, detached.pid};
        (void)!::write(report[1], pids, sizeof pids);
        // Waits for SIGKILL and never returns, so that neither destructors nor exit handlers get a
        // chance to end the children.
        for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t pids[2] = {-1, -1};
    // The pids were sent in one write far below PIPE_BUF, which a pipe keeps whole, so a single
    // read gets both or the test stops here.
    ASSERT_EQ(::read(report[0], pids, sizeof pids), ssize_t(sizeof pids));
    ::close(report[0]);
    ASSERT_GT(pids[0], 0);
    ASSERT_GT(pids[1], 0);
    ::kill(application, SIGKILL);
    ::waitpid(application, nullptr, 0);
    // waitpid succeeds once the orphan has come to this process and ended. The kill probe covers a
    // pid that no longer exists at all. 200 tries of 50 ms give it about 10 seconds.
    auto gone = [](pid_t pid) {
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(gone(pids[0])) << "the launched child outlived the application";
    // With WNOHANG, 0 means that the pid is a child of this process and still runs; an ended child
    // would give its pid and a stranger -1. Asking after the launched child is gone gives the
    // detached one time to be hit by mistake.
    EXPECT_EQ(::waitpid(pids[1], nullptr, WNOHANG), 0) << "the detached child went with it";
    ::kill(pids[1], SIGKILL);
    (void)gone(pids[1]);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// What a child leaves in its group ends with the application: a shell's
// background job, and the child of a child that was killed alone.
TEST(ProcessRun, WhatAChildLeftInItsGroupEndsWithTheApplication) {
    // Orphans come to the test, which reaps them (as above).
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t application = ::fork();
    ASSERT_GE(application, 0);
    if (application == 0) {
        ::close(report[0]);
        const char* scripts[] = {
            // The job outlives its shell, holding none of the pipes.
            "sleep 1000 </dev/null >/dev/null 2>&1 & echo $!",
            // The shell is killed outright after it started its child.
            "sleep 1001 </dev/null >/dev/null 2>&1 & echo $!; kill -KILL $$",
        };
        pid_t pids[2] = {-1, -1};
        // run returns once the shell has ended, and its output is the pid of the background job
        // from $!. atoi stops at the newline and gives 0 for empty output.
        for (int i = 0; i < 2; ++i) pids[i] = std::atoi(rt::run(sh(scripts[i])).out.c_str());
        (void)!::write(report[1], pids, sizeof pids);
        ::close(report[1]);
        // This application ends by a normal exit, which runs static destructors and atexit
        // handlers, where the one in the test above is killed outright.
        std::exit(0);
    }
    ::close(report[1]);
    pid_t pids[2] = {-1, -1};
    ASSERT_EQ(::read(report[0], pids, sizeof pids), ssize_t(sizeof pids));
    ::close(report[0]);
    int status = 0;
    // Waiting for the exit first means that the polls below start only when the application is
    // over; a crash in it would show in the status.
    ASSERT_EQ(::waitpid(application, &status, 0), application);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const pid_t pid : pids) {
        // Also guards the kill below: pid 0 would signal the test's own group and -1 every process
        // it may reach.
        ASSERT_GT(pid, 1);
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = ::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(gone) << pid << " outlived the application";
        if (!gone) ::kill(pid, SIGKILL);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ProcessRun, ReportsTheSignalThatEndedTheChild) {
    auto r = rt::run(sh("kill -TERM $$"));
    ASSERT_TRUE(r.launched);
    EXPECT_FALSE(r.status.exited());
    EXPECT_EQ(r.status.signal, SIGTERM);
    // A child ended by a signal has no exit code, so code holds -1 and cannot be mistaken for a
    // real status of 0 to 255.
    EXPECT_EQ(r.status.code, -1);
    EXPECT_FALSE(r.status.success());
}

TEST(ProcessRun, LaunchFailuresAreNotExitStatuses) {
    testsupport::TempHome home;
    auto plain = home.path() / "not-executable";
    // The content is a valid script and the mode lacks only the execute bits, so EACCES can come
    // from nothing but the permission.
    ASSERT_TRUE(rt::writeFileAtomic(plain, "#!/bin/sh\necho hi\n", 0644));

    struct Case {
        const char* name;
        rt::Command command;
        int err;
        const char* mentions;
    };
    // A missing program and a missing working folder both give ENOENT, so the message has to tell
    // them apart. The folder case uses /bin/true, which exists, to leave the folder as the only
    // possible cause.
    const Case cases[] = {
        {"missing executable", {.executable = "/nonexistent/tool"}, ENOENT, "/nonexistent/tool"},
        {"file without execute permission",
         {.executable = plain.string()},
         EACCES,
         "not-executable"},
        {"folder as executable", {.executable = home.path().string()}, EACCES, "cannot run"},
        {"missing working folder",
         {.executable = "/bin/true", .workingDirectory = "/nonexistent/dir"},
         ENOENT,
         "working folder /nonexistent/dir"},
        {"empty path", {.executable = ""}, ENOENT, "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = rt::run(c.command);
        EXPECT_FALSE(r.launched);
        EXPECT_EQ(r.launchErrno, c.err);
        EXPECT_THAT(r.error, HasSubstr(c.mentions));
    }
}

TEST(ProcessRun, LargeDataBothWaysDoesNotDeadlock) {
    // tee writes every byte to stdout and stderr while we still feed stdin:
    // all three pipes fill up at once unless they are served together.
    const std::string input = patterned(6 * 1024 * 1024 + 123);
    auto r = rt::run(sh("tee /dev/stderr"), {.input = input});
    ASSERT_TRUE(r.launched) << r.error;
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.out.size(), input.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text; the size
    // check above gives the useful number.
    EXPECT_TRUE(r.out == input);
    EXPECT_TRUE(r.err == input);
}

TEST(ProcessRun, FeedsStdinAndClosesIt) {
    // wc prints its count only at the end of its input. The right number, 3145728, therefore
    // proves both that every byte arrived and that stdin was closed afterwards.
    auto counted =
        rt::run({.executable = "/usr/bin/wc", .arguments = {"-c"}}, {.input = patterned(3 << 20)});
    ASSERT_TRUE(counted.launched);
    EXPECT_EQ(counted.out, std::to_string(3 << 20) + "\n");

    // A stdin pipe without input reads its end at once.
    auto empty = rt::run({.executable = "/bin/cat", .stdinMode = rt::Stdio::pipe});
    ASSERT_TRUE(empty.launched);
    EXPECT_TRUE(empty.status.success());
    EXPECT_EQ(empty.out, "");
}

TEST(ProcessRun, ChildClosingStdinEarlyDoesNotKillUs) {
    // 8 MiB is far more than a pipe holds by default, so much of the input is still unwritten when
    // head leaves after 10 bytes and the next write meets a broken pipe.
    const std::string input = patterned(8 << 20);
    auto r = rt::run({.executable = "/usr/bin/head", .arguments = {"-c", "10"}}, {.input = input});
    ASSERT_TRUE(r.launched);
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.out, input.substr(0, 10));

    // A null new action makes sigaction a pure query. With SIGPIPE ignored, a write to a pipe
    // without a reader returns EPIPE instead of ending the process.
    struct sigaction current {};
    ::sigaction(SIGPIPE, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

TEST(ProcessRun, ChildStartsWithDefaultSignalsAndNoStrayDescriptors) {
    // Leave a descriptor open without close-on-exec, as careless code might.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    // F_DUPFD takes the lowest free descriptor from 50 up and leaves close-on-exec unset. A high
    // number cannot be confused with descriptors the shell opens for itself.
    int high = ::fcntl(stray, F_DUPFD, 50);
    ::close(stray);
    ASSERT_GE(high, 50);

    // Blocked and ignored signals survive exec, unlike handlers, so grep sees what the shell was
    // given. If the parent's ignored SIGPIPE, signal 13, were passed on, SigIgn would end in 1000
    // rather than zeros.
    auto r = rt::run(sh("grep -E '^Sig(Blk|Ign)' /proc/self/status; test -e /proc/$$/fd/" +
                        std::to_string(high) + " && echo leaked || echo clean"));
    ::close(high);
    ASSERT_TRUE(r.launched);
    EXPECT_EQ(r.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\nclean\n");
}

TEST(ProcessRun, EnvironmentChangesAndFullEnvironment) {
    ::setenv("VELKA_TEST_KEEP", "kept", 1);
    ::setenv("VELKA_TEST_DROP", "dropped", 1);
    ::setenv("VELKA_TEST_REPLACE", "old", 1);
    rt::Command c{.executable = "/usr/bin/env"};
    // A value adds or replaces a variable and nullopt removes it; removing one that was never set
    // is no error. Variables not named here, such as VELKA_TEST_KEEP, come through from the
    // parent.
    c.environmentChanges = {{"VELKA_TEST_ADD", "added"},
                            {"VELKA_TEST_REPLACE", "new"},
                            {"VELKA_TEST_DROP", std::nullopt},
                            {"VELKA_TEST_ABSENT", std::nullopt}};
    auto r = rt::run(c);
    ::unsetenv("VELKA_TEST_KEEP");
    ::unsetenv("VELKA_TEST_DROP");
    ::unsetenv("VELKA_TEST_REPLACE");
    ASSERT_TRUE(r.launched);
    EXPECT_THAT(r.out, HasSubstr("VELKA_TEST_KEEP=kept\n"));
    EXPECT_THAT(r.out, HasSubstr("VELKA_TEST_ADD=added\n"));
    EXPECT_THAT(r.out, HasSubstr("VELKA_TEST_REPLACE=new\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("VELKA_TEST_DROP")));
    EXPECT_THAT(r.out, Not(HasSubstr("VELKA_TEST_ABSENT")));

    rt::Command full{.executable = "/usr/bin/env"};
    // A full environment replaces the inherited one, and the changes are then applied on top.
    // EMPTY must appear as set but empty, which differs from being removed. The exact comparison
    // also fixes the order of the entries.
    full.environment = std::map<std::string, std::string>{{"ONLY", "this"}, {"EMPTY", ""}};
    full.environmentChanges = {{"ADDED", "too"}};
    auto f = rt::run(full);
    ASSERT_TRUE(f.launched);
    EXPECT_EQ(f.out, "ADDED=too\nEMPTY=\nONLY=this\n");
}

TEST(ProcessRun, WorkingFolderAndStdioModes) {
    testsupport::TempHome home;
    // The -P option prints the path with symbolic links resolved, so it is compared with the
    // canonical form of the folder, which may itself be reached through a link.
    auto pwd = rt::run(
        {.executable = "/bin/pwd", .arguments = {"-P"}, .workingDirectory = home.path().string()});
    ASSERT_TRUE(pwd.launched);
    EXPECT_EQ(pwd.out, std::filesystem::canonical(home.path()).string() + "\n");

    // cat reaches the end of /dev/null at once. With an inherited stdin it could wait for a
    // terminal instead.
    auto nulls = rt::run({.executable = "/bin/sh",
                          .arguments = {"-c", "echo out; echo err >&2; cat"},
                          .stdinMode = rt::Stdio::null,
                          .stdoutMode = rt::Stdio::null,
                          .stderrMode = rt::Stdio::null});
    ASSERT_TRUE(nulls.launched);
    EXPECT_TRUE(nulls.status.success());
    EXPECT_EQ(nulls.out, "");
    EXPECT_EQ(nulls.err, "");

    // Inherited stdout writes to whatever our own descriptor 1 is.
    auto captured = home.path() / "inherited.txt";
    int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    // Text still buffered in stdio must go out before descriptor 1 is swapped, or it would land in
    // the captured file and break the exact comparison.
    std::fflush(stdout);
    // The copy lets descriptor 1 be put back before any check runs, so failure messages reach the
    // real output. dup2 leaves close-on-exec unset on descriptor 1 even though the file was opened
    // with it.
    int saved = ::dup(1);
    ::dup2(file, 1);
    auto inherited = rt::run(
        {.executable = "/bin/echo", .arguments = {"inherited"}, .stdoutMode = rt::Stdio::inherit});
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    ASSERT_TRUE(inherited.launched);
    EXPECT_EQ(inherited.out, "");
    EXPECT_EQ(rt::readFile(captured), "inherited\n");
}

TEST(ProcessRun, TimeoutTerminatesTheWholeGroup) {
    // The shell waits for its own child, which also holds the output pipe:
    // only signalling the group ends both.
    auto r = rt::run(sh("sleep 30; echo never"), {.timeout = 50ms});
    ASSERT_TRUE(r.launched);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status.signal, SIGTERM);
    // Had only sleep been signalled, the shell would have gone on to print "never".
    EXPECT_EQ(r.out, "");
}

TEST(ProcessRun, TimeoutEscalatesToKillWhenTermIsIgnored) {
    // The child says "armed" once TERM is ignored; an attempt whose timeout
    // came earlier (a very busy machine) is tried again with more time.
    rt::Command c{
        .executable = "/usr/bin/env",
        .arguments = {"--ignore-signal=TERM", "/bin/sh", "-c", "echo armed; exec sleep 30"}};
    // Doubles from 100 ms to 6400 ms, which allows seven attempts; the first one that saw "armed"
    // decides.
    for (auto timeout = 100ms; timeout <= 6400ms; timeout *= 2) {
        // An ignored signal stays ignored across exec, so both the shell and the sleep that
        // replaces it survive TERM, and only the KILL that follows the 50 ms grace ends them.
        auto r = rt::run(c, {.timeout = timeout, .killGrace = 50ms});
        ASSERT_TRUE(r.launched);
        EXPECT_TRUE(r.timedOut);
        if (r.out != "armed\n") continue;  // ended before it said so: no verdict
        EXPECT_EQ(r.status.signal, SIGKILL);
        return;
    }
    ADD_FAILURE() << "the child never got to ignore TERM";
}

TEST(ProcessRun, NoTimeoutWhenTheChildFinishesInTime) {
    auto r = rt::run(sh("echo quick"), {.timeout = 60s});
    ASSERT_TRUE(r.launched);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "quick\n");
}

TEST(ProcessRun, TimeoutHoldsWhileADescendantInItsOwnSessionKeepsTheOutputOpen) {
    // The descendant is out of the group's reach and holds both output pipes
    // for 30 s; it says its pid first so the test can end it.
    const std::string detached = "setsid sh -c 'echo $$; exec sleep 30' & ";
    struct Case {
        const char* name;
        std::string script;
        rt::ExitStatus status;
    };
    // The statuses read code, then signal. In the first case the child itself ends with 0, yet the
    // run still counts as timed out, because the descendant keeps the pipes from reaching their
    // end.
    const Case cases[] = {
        {"the child exits at once", detached + "echo started", {0, 0}},
        {"the child runs on", detached + "echo started; exec sleep 30", {-1, SIGTERM}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        auto r = rt::run(sh(c.script), {.timeout = 300ms, .killGrace = 200ms});
        const auto took = std::chrono::steady_clock::now() - start;
        // Done before the assertions, so a failing one does not leave the descendant behind. atoi
        // gives 0 when the output does not begin with a pid, and the guard keeps kill from taking
        // 0 as the test's own group.
        if (pid_t descendant = std::atoi(r.out.c_str()); descendant > 1)
            ::kill(descendant, SIGKILL);
        ASSERT_TRUE(r.launched);
        EXPECT_TRUE(r.timedOut);
        // Well above the 500 ms of timeout and grace, to allow for a busy machine, but well below
        // the 30 s for which the descendant holds the pipes.
        EXPECT_LT(took, 10s);
        EXPECT_THAT(r.out, HasSubstr("started\n"));  // what came before is kept
        EXPECT_EQ(r.status.code, c.status.code);
        EXPECT_EQ(r.status.signal, c.status.signal);
    }
}

// Makes pidfd_open fail with ENOSYS, as on a kernel without it, for the
// calling thread (and the children it starts) only.
bool refusePidFdOnThisThread() {
    // The filter loads the system call number and compares it with pidfd_open. A match goes on to
    // the next line, which returns ENOSYS; anything else skips one line and is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without privileges the kernel accepts a filter only after no_new_privs is set, so that call
    // comes first. Flags of 0 leave the other threads unfiltered.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

TEST(ProcessRun, WithoutProcessDescriptorsExitAndTimeoutStillHold) {
    struct Case {
        const char* name;
        rt::Command command;
        bool timedOut;
        rt::ExitStatus status;
    };
    // With both outputs sent to null there is no pipe whose end could hint that the child is over,
    // so the exit has to be noticed in some other way.
    auto quiet = [](rt::Command c) {
        c.stdoutMode = c.stderrMode = rt::Stdio::null;
        return c;
    };
    // In the last case both output pipes reach their end while the child still runs; taking that
    // for the exit would miss the timeout and the TERM.
    const Case cases[] = {
        {"nothing piped, quick exit", quiet(sh("exit 3")), false, {3, 0}},
        {"nothing piped, runs past the timeout",
         quiet({.executable = "/bin/sleep", .arguments = {"30"}}),
         true,
         {-1, SIGTERM}},
        {"outputs closed, runs past the timeout",
         sh("exec >&- 2>&-; exec sleep 30"),
         true,
         {-1, SIGTERM}},
    };
    bool refused = false;
    std::vector<std::pair<rt::RunResult, std::chrono::steady_clock::duration>> results;
    // An installed filter cannot be taken off again, so a thread made for the purpose carries it
    // and ends with it. The join comes before the results are read, and the checks stay on the
    // test's own thread, where a skip or a fatal failure can leave the test.
    std::thread([&] {
        refused = refusePidFdOnThisThread();
        if (!refused) return;
        for (const auto& c : cases) {
            const auto start = std::chrono::steady_clock::now();
            auto r = rt::run(c.command, {.timeout = 300ms, .killGrace = 200ms});
            results.emplace_back(std::move(r), std::chrono::steady_clock::now() - start);
        }
    }).join();
    if (!refused) GTEST_SKIP() << "this system lets no thread filter its own system calls";
    // Needed before the loop, which pairs results and cases by index.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& [r, took] = results[i];
        ASSERT_TRUE(r.launched) << r.error;
        EXPECT_EQ(r.timedOut, cases[i].timedOut);
        EXPECT_EQ(r.status.code, cases[i].status.code);
        EXPECT_EQ(r.status.signal, cases[i].status.signal);
        EXPECT_LT(took, 10s);
    }
}

// Launches children on a virtual loop and records what their handlers deliver, in order. The
// handlers point into the fixture, so a process must not outlive it; the tests keep theirs in
// locals, which go before the fixture does.
class ProcessStreaming : public ::testing::Test {
protected:
    struct Collected {
        std::string out, err;
        std::vector<std::string> order;  // "out", "err", "exit"
        std::optional<rt::ExitStatus> exit;
        // A copy of the output taken when onExit runs. Comparing it with the full text shows
        // whether everything had arrived before the exit was reported.
        std::string outAtExit;
    };

    std::unique_ptr<rt::Process> launch(const rt::Command& c, std::string* error = nullptr) {
        rt::Process::Handlers h;
        h.onStdout = [this](std::string_view s) {
            EXPECT_FALSE(s.empty());
            got.out += s;
            got.order.push_back("out");
        };
        h.onStderr = [this](std::string_view s) {
            got.err += s;
            got.order.push_back("err");
        };
        h.onExit = [this](rt::ExitStatus s) {
            // Exit is a one-time event, so a second call is a failure even if it brings the same
            // status.
            EXPECT_FALSE(got.exit.has_value()) << "onExit ran twice";
            got.exit = s;
            got.outAtExit = got.out;
            got.order.push_back("exit");
        };
        return rt::Process::launch(loop, c, std::move(h), error);
    }

    // Gives false when 20 seconds pass first, so a lost event fails the calling test instead of
    // hanging it.
    bool waitFor(const std::function<bool()>& done) {
        return loop.runUntil(done, std::chrono::seconds(20));
    }

    rt::VirtualLoop loop;
    Collected got;
};

TEST_F(ProcessStreaming, DeliversOutputThenExitLast) {
    auto p = launch(sh("printf 'a\\nb\\n'; printf oops >&2; exit 4"));
    ASSERT_TRUE(p);
    EXPECT_TRUE(got.order.empty()) << "nothing is delivered inside launch";
    ASSERT_TRUE(waitFor([&] { return got.exit.has_value(); }));
    EXPECT_EQ(got.out, "a\nb\n");
    EXPECT_EQ(got.outAtExit, "a\nb\n");
    EXPECT_EQ(got.err, "oops");
    EXPECT_EQ(got.exit->code, 4);
    EXPECT_EQ(got.order.back(), "exit");
    EXPECT_FALSE(p->isRunning());
}

TEST_F(ProcessStreaming, LargeOutputArrivesInOrder) {
    // Three million bytes need many reads through a pipe. They are random, so the test compares
    // their number and not their content.
    auto p =
        launch({.executable = "/usr/bin/head", .arguments = {"-c", "3000000", "/dev/urandom"}});
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitFor([&] { return got.exit.has_value(); }));
    EXPECT_EQ(got.out.size(), 3000000u);
    EXPECT_TRUE(got.exit->success());
}

TEST_F(ProcessStreaming, WritesLinesToARunningChild) {
    rt::Command c{.executable = "/bin/cat", .stdinMode = rt::Stdio::pipe};
    auto p = launch(c);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->write("ping\n"));
    // cat answers as soon as it reads, so seeing the line return while stdin is still open shows
    // that the write was not held back until the close.
    ASSERT_TRUE(waitFor([&] { return got.out == "ping\n"; }));
    EXPECT_TRUE(p->write("sources\n"));
    ASSERT_TRUE(waitFor([&] { return got.out == "ping\nsources\n"; }));
    EXPECT_TRUE(p->isRunning());
    // The end of its input is what makes cat leave with 0. From here on write must refuse,
    // although the child may still be running for a moment.
    p->closeStdin();
    EXPECT_FALSE(p->write("late\n"));
    ASSERT_TRUE(waitFor([&] { return got.exit.has_value(); }));
    EXPECT_TRUE(got.exit->success());
}

TEST_F(ProcessStreaming, WriteAfterTheChildStoppedReadingFailsQuietly) {
    // The shell closes its stdin before it says "ready", so once that word arrives no reader is
    // left and the first write already meets a broken pipe.
    rt::Command c = sh("exec 0<&-; echo ready; exec sleep 30");
    c.stdinMode = rt::Stdio::pipe;
    auto p = launch(c);
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitFor([&] { return got.out == "ready\n"; }));
    EXPECT_FALSE(p->write("toggle\n"));  // EPIPE, and no SIGPIPE ends this test
    EXPECT_FALSE(p->write("toggle\n"));
    p->terminate();
    ASSERT_TRUE(waitFor([&] { return got.exit.has_value(); }));
    EXPECT_EQ(got.exit->signal, SIGTERM);
    EXPECT_FALSE(p->write("after exit\n"));
}

TEST_F(ProcessStreaming, KillEndsAChildThatIgnoresTerm) {
    auto p = launch(sh("trap '' TERM; echo armed; sleep 30"));
    ASSERT_TRUE(p);
    // The word comes after the trap is set, so the kill is known to hit a shell that already
    // ignores TERM.
    ASSERT_TRUE(waitFor([&] { return got.out == "armed\n"; }));
    p->kill();
    ASSERT_TRUE(waitFor([&] { return got.exit.has_value(); }));
    EXPECT_EQ(got.exit->signal, SIGKILL);
}

TEST_F(ProcessStreaming, LaunchFailureGivesNoProcessAndNoCallbacks) {
    std::string error;
    auto p = launch({.executable = "/nonexistent/perl"}, &error);
    EXPECT_FALSE(p);
    EXPECT_THAT(error, HasSubstr("/nonexistent/perl"));
    // Gives anything queued by the failed launch the chance to run before the absence of callbacks
    // is checked.
    loop.runPending();
    EXPECT_TRUE(got.order.empty());
}

TEST_F(ProcessStreaming, DestroyingARunningProcessKillsAndReapsIt) {
    auto p = launch(sh("echo started; sleep 30"));
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitFor([&] { return got.out == "started\n"; }));
    // Read now, because the object that knows the pid is gone after the reset.
    const pid_t pid = p->pid();
    p.reset();
    // A killed but unreaped child would still answer signal 0, so this passes only when it has
    // been reaped too.
    EXPECT_TRUE(waitFor([&] { return isGone(pid); }));
    loop.runPending();
    EXPECT_FALSE(got.exit.has_value()) << "no handler runs after destruction";
}

TEST_F(ProcessStreaming, ExitHandlerMayDestroyTheProcess) {
    std::unique_ptr<rt::Process> p;
    bool exited = false;
    rt::Process::Handlers h;
    // The handler destroys the object that is calling it. This relies on launch returning before
    // any callback runs: otherwise p would still be empty at the reset, and the finished process
    // would be stored in it afterwards.
    h.onExit = [&](rt::ExitStatus) {
        exited = true;
        p.reset();
    };
    p = rt::Process::launch(loop, sh("echo bye"), std::move(h));
    ASSERT_TRUE(p);
    ASSERT_TRUE(waitFor([&] { return exited; }));
    EXPECT_FALSE(p);
}

TEST(ProcessOnQtLoop, DeliversOutputAndExitOnTheEventLoop) {
    // Declared before the loop so that the Qt application exists first and is destroyed last.
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::string out;
    std::optional<rt::ExitStatus> exit;
    // The shell blocks in read until the line is written, so "got play" proves the trip in both
    // directions.
    rt::Command c = sh("read line; printf \"got $line\"; exit 2");
    c.stdinMode = rt::Stdio::pipe;
    auto p = rt::Process::launch(loop, c,
                                 {.onStdout = [&](std::string_view s) { out += s; },
                                  .onExit = [&](rt::ExitStatus s) { exit = s; }});
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->write("play\n"));
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(out, "got play");
    EXPECT_EQ(exit->code, 2);
}

TEST(ProcessDetached, RunsInItsOwnSessionAndIsReaped) {
    testsupport::TempHome home;
    // The script writes to a .tmp name and then renames it, so once the marker exists its content
    // is complete and the test cannot read half a line.
    auto marker = home.path() / "marker";
    // Field 6 of /proc/PID/stat is the session id.
    auto started = rt::startDetached(sh(
        "read -r pid comm state ppid pgrp session rest < /proc/$$/stat; echo \"$$ $session\" > " +
        marker.string() + ".tmp; mv " + marker.string() + ".tmp " + marker.string()));
    ASSERT_TRUE(started.launched) << started.error;
    rt::VirtualLoop loop;
    ASSERT_TRUE(
        loop.runUntil([&] { return std::filesystem::exists(marker); }, std::chrono::seconds(20)));
    // A session is named after the pid of its leader, so two equal numbers mean that the child
    // leads a session of its own.
    EXPECT_EQ(rt::readFile(marker),
              std::to_string(started.pid) + " " + std::to_string(started.pid) + "\n");
    // Nothing in the test waits for this pid, so its disappearance shows that the launcher reaped
    // it.
    EXPECT_TRUE(loop.runUntil([&] { return isGone(started.pid); }, std::chrono::seconds(20)))
        << "the detached child is left a zombie";
}

size_t threadCount() {
    // The kernel lists one entry here for each thread of the process.
    auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(ProcessDetached, ManyChildrenShareOneReaper) {
    const size_t before = threadCount();
    std::vector<pid_t> children;
    for (int i = 0; i < 40; ++i) {
        auto started = rt::startDetached({.executable = "/bin/sleep", .arguments = {"30"}});
        if (started.launched) children.push_back(started.pid);
    }
    ASSERT_EQ(children.size(), 40u);
    // One extra thread is allowed however many children there are; a thread for each would add 40.
    // If a reaper already ran before the count, there is no increase at all.
    EXPECT_LE(threadCount(), before + 1);
    for (pid_t pid : children) ::kill(pid, SIGKILL);
    rt::VirtualLoop loop;
    EXPECT_TRUE(loop.runUntil([&] { return std::ranges::all_of(children, isGone); },
                              std::chrono::seconds(20)))
        << "a killed detached child is left a zombie";
}

TEST(ProcessDetached, LaunchFailureIsReported) {
    auto r = rt::startDetached({.executable = "/nonexistent/sh"});
    EXPECT_FALSE(r.launched);
    EXPECT_THAT(r.error, HasSubstr("/nonexistent/sh"));
}

}  // namespace
