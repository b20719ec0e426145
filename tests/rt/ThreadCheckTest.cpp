// The thread rules of the main loop as checks: what is the loop thread's
// alone stops the process when another thread calls it, while what any
// thread may do stays open to them.
#include "rt/ThreadCheck.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "rt/VirtualLoop.h"

using namespace std::chrono_literals;

namespace {

void onAnotherThread(const std::function<void()>& call) { std::thread(call).join(); }

struct Call {
    const char* name;
    std::function<void(rt::VirtualLoop&, int fd)> run;
};

// The loop's own entry points that are the loop thread's alone.
const Call kLoopThreadOnly[] = {
    {"a delayed item", [](rt::VirtualLoop& loop, int) { (void)loop.after(1s, [] {}); }},
    {"a wall-clock item",
     [](rt::VirtualLoop& loop, int) { (void)loop.afterWall(loop.wallNow() + 1s, [] {}); }},
    {"a repeating timer", [](rt::VirtualLoop& loop, int) { auto timer = loop.every(1s, [] {}); }},
    {"a descriptor watch", [](rt::VirtualLoop& loop, int fd) { auto watch = loop.watch(fd, [] {}); }},
    {"an entry point's check", [](rt::VirtualLoop& loop, int) { VELKA_MAIN_THREAD(loop); }},
};

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

TEST(ThreadCheckDeathTest, TheLoopThreadsOwnCallsStopAnotherThread) {
    if (!rt::kThreadChecks) GTEST_SKIP() << "this build compiles the thread checks out";
    // The child starts afresh instead of forking a process with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& call : kLoopThreadOnly) {
        SCOPED_TRACE(call.name);
        EXPECT_DEATH(
            {
                rt::VirtualLoop loop;
                Pipe pipe;
                onAnotherThread([&] { call.run(loop, pipe.fds[0]); });
            },
            "thread rule broken: .* was called off its owner's thread");
    }
}

TEST(ThreadCheckTest, OnTheLoopThreadAndForAnyThreadNothingFires) {
    rt::VirtualLoop loop;
    Pipe pipe;
    for (const auto& call : kLoopThreadOnly) {
        SCOPED_TRACE(call.name);
        call.run(loop, pipe.fds[0]);
    }
    // Posting is every thread's: the work still runs on the loop's.
    std::atomic<bool> ranOnLoop{false};
    onAnotherThread([&] {
        loop.post([&] { ranOnLoop = loop.isLoopThread(); });
        loop.postNextPass([] {});
    });
    loop.runPending();
    EXPECT_TRUE(ranOnLoop);
}

}  // namespace
