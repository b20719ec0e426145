#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rt/LoopCore.h"
#include "rt/QtMainLoop.h"
#include "rt/SerialQueue.h"
#include "rt/VirtualLoop.h"
#include "support/CoreApp.h"

using namespace std::chrono_literals;

namespace {

struct Trace {
    std::vector<std::string> events;
    auto add(std::string e) {
        return [this, e] { events.push_back(e); };
    }
};

TEST(VirtualLoop, DueWorkRunsInTimeOrderTiesInSchedulingOrder) {
    rt::VirtualLoop loop;
    Trace t;
    auto a = loop.after(2s, t.add("a@2"));
    auto b = loop.after(1s, t.add("b@1"));
    auto c = loop.after(2s, t.add("c@2"));
    auto d = loop.after(1s, t.add("d@1"));
    loop.advance(1500ms);
    EXPECT_EQ(t.events, (std::vector<std::string>{"b@1", "d@1"}));
    loop.advance(500ms);
    EXPECT_EQ(t.events, (std::vector<std::string>{"b@1", "d@1", "a@2", "c@2"}));
}

TEST(VirtualLoop, CancelledWorkNeverRunsAndReleasesCapture) {
    rt::VirtualLoop loop;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weak = token;
    bool ran = false;
    auto item = loop.after(1s, [token, &ran] { ran = true; });
    token.reset();
    item.cancel();
    EXPECT_TRUE(weak.expired());
    loop.advance(5s);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(item.isCancelled());
}

TEST(VirtualLoop, CancelFromEarlierItemDueAtSameInstant) {
    rt::VirtualLoop loop;
    bool secondRan = false;
    rt::WorkItem second;
    auto first = loop.after(1s, [&] { second.cancel(); });
    second = loop.after(1s, [&] { secondRan = true; });
    loop.advance(1s);
    EXPECT_FALSE(secondRan);
}

TEST(VirtualLoop, ClocksMoveOnlyWhenTold) {
    rt::VirtualLoop loop;
    auto mono = loop.now();
    auto wall = loop.wallNow();
    loop.runPending();
    EXPECT_EQ(loop.now(), mono);
    loop.advance(3s);
    EXPECT_EQ(loop.now() - mono, 3s);
    EXPECT_EQ(loop.wallNow() - wall, 3s);
    // Work sees the clock at its own due time.
    rt::MonoTime seen{};
    auto item = loop.after(2s, [&] { seen = loop.now(); });
    loop.advance(10s);
    EXPECT_EQ(seen - mono, 5s);
}

// Delays read from outside (a settings file) can be absurd; converting them
// must neither wrap into the past nor overflow the loop's deadlines.
TEST(Seconds, SaturatesInsteadOfOverflowing) {
    struct Case {
        const char* name;
        double seconds;
        rt::Duration expected;
    };
    const Case cases[] = {
        {"ordinary", 0.6, 600ms},
        {"negativeStaysNegative", -5, -5s},
        {"tenBillion", 1e10, rt::longestSpan},
        {"huge", 1e300, rt::longestSpan},
        {"infinite", INFINITY, rt::longestSpan},
        {"hugeNegative", -1e300, -rt::longestSpan},
        {"notANumber", NAN, rt::Duration::zero()},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::seconds(c.seconds), c.expected) << c.name;

    // A saturated delay still lies in the future of the loop's clock.
    rt::VirtualLoop loop;
    loop.advance(1000h);
    bool ran = false;
    auto item = loop.after(rt::seconds(1e10), [&] { ran = true; });
    loop.advance(24h);
    EXPECT_FALSE(ran);
}

TEST(VirtualLoop, RepeatingTimerStaysOnGridAndStopsWithHandle) {
    rt::VirtualLoop loop;
    auto start = loop.now();
    std::vector<rt::Duration> fires;
    {
        rt::Timer timer = loop.every(1s, [&] { fires.push_back(loop.now() - start); }, 100ms);
        loop.advance(3500ms);
        EXPECT_EQ(fires, (std::vector<rt::Duration>{1s, 2s, 3s}));
    }
    loop.advance(5s);
    EXPECT_EQ(fires.size(), 3u);
}

TEST(LoopCore, ATolerantTimerWakesNoOneItselfWhenAnotherWakeIsNearEnough) {
    rt::LoopCore core;
    const rt::MonoTime t0{};
    const rt::WallTime wall{};
    Trace t;
    rt::WorkItem poll = core.scheduleRepeating(t0 + 500ms, 500ms, t.add("poll"), 200ms);
    // Alone, the loop sleeps as long as the timer allows.
    EXPECT_EQ(core.nextWake(t0, wall), t0 + 700ms);
    EXPECT_EQ(core.nextDeadline(t0, wall), t0 + 500ms);
    rt::WorkItem frame = core.schedule(t0 + 600ms, t.add("frame"));
    EXPECT_EQ(core.nextWake(t0, wall), t0 + 600ms);
    // Woken for the frame, the poll runs in the same pass, first as it fell
    // due first, and stays on its grid.
    core.runPass(t0 + 600ms, wall);
    EXPECT_EQ(t.events, (std::vector<std::string>{"poll", "frame"}));
    EXPECT_EQ(core.nextWake(t0 + 600ms, wall), t0 + 1200ms);
    // A tolerance longer than the interval is cut to it.
    poll.cancel();
    rt::WorkItem slack = core.scheduleRepeating(t0 + 1100ms, 100ms, t.add("slack"), 10s);
    EXPECT_EQ(core.nextWake(t0 + 600ms, wall), t0 + 1200ms);
    slack.cancel();
}

TEST(VirtualLoop, TimerInvalidatedFromItsOwnCallback) {
    rt::VirtualLoop loop;
    int count = 0;
    rt::Timer timer;
    timer = loop.every(1s, [&] {
        if (++count == 2) timer.invalidate();
    });
    loop.advance(10s);
    EXPECT_EQ(count, 2);
}

TEST(VirtualLoop, WallJumpFiresWallDeadlinesButNotMonotonicOnes) {
    rt::VirtualLoop loop;
    Trace t;
    auto wallItem = loop.afterWall(loop.wallNow() + 60s, t.add("wall"));
    auto monoItem = loop.after(60s, t.add("mono"));
    loop.jumpWall(61s);
    EXPECT_EQ(t.events, (std::vector<std::string>{"wall"}));
    loop.advance(60s);
    EXPECT_EQ(t.events, (std::vector<std::string>{"wall", "mono"}));
}

TEST(VirtualLoop, WallDeadlineWaitsLongerAfterBackwardJump) {
    rt::VirtualLoop loop;
    bool fired = false;
    auto item = loop.afterWall(loop.wallNow() + 10s, [&] { fired = true; });
    loop.jumpWall(-5s);
    loop.advance(10s);
    EXPECT_FALSE(fired);
    loop.advance(5s);
    EXPECT_TRUE(fired);
}

// The two hops: main-queue work started by a change runs before a value the
// same change hopped onto the next run-loop pass, even when the main-queue
// work was posted later and posts more main-queue work itself.
TEST(VirtualLoop, NextPassRunsAfterMainQueueDrains) {
    rt::VirtualLoop loop;
    Trace t;
    loop.post([&] {
        loop.postNextPass(t.add("pass1"));
        loop.post([&] {
            t.events.push_back("queue2");
            loop.post(t.add("queue3"));
        });
        t.events.push_back("queue1");
    });
    loop.runPending();
    EXPECT_EQ(t.events, (std::vector<std::string>{"queue1", "queue2", "queue3", "pass1"}));
}

TEST(VirtualLoop, NextPassPostedFromNextPassWaitsForLaterPass) {
    rt::VirtualLoop loop;
    Trace t;
    loop.postNextPass([&] {
        t.events.push_back("p1");
        loop.postNextPass(t.add("p2"));
        loop.post(t.add("q"));
    });
    loop.runPending();
    EXPECT_EQ(t.events, (std::vector<std::string>{"p1", "q", "p2"}));
}

TEST(VirtualLoop, PostIsNeverInlineAndIsFifo) {
    rt::VirtualLoop loop;
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) loop.post([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    loop.runPending();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(VirtualLoop, WatchesRealDescriptors) {
    rt::VirtualLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    auto watch = loop.watch(fds[0], [&] {
        char buf[16];
        auto n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    });
    std::thread writer([&] { (void)!::write(fds[1], "hello", 5); });
    EXPECT_TRUE(loop.runUntil([&] { return got == "hello"; }, 2000ms));
    writer.join();
    watch.cancel();
    (void)!::write(fds[1], "x", 1);
    loop.runPending();
    EXPECT_EQ(got, "hello");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(VirtualLoop, AWorkerThatOutlivesTheLoopPostsIntoNothing) {
    std::shared_ptr<rt::LoopPoster> poster;
    int ran = 0;
    {
        rt::VirtualLoop loop;
        poster = loop.poster();
        EXPECT_TRUE(poster->post([&] { ++ran; }));
        loop.runPending();
    }
    // From another thread, as a late read would.
    bool posted = true;
    std::thread([&] { posted = poster->post([&] { ++ran; }); }).join();
    EXPECT_FALSE(posted);
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, RunsInOrderOffTheCallerAndResultsHopBack) {
    rt::VirtualLoop loop;
    std::vector<int> results;
    {
        rt::SerialQueue queue("test.serial");
        auto caller = std::this_thread::get_id();
        for (int i = 0; i < 50; ++i) {
            queue.async([&, i] {
                EXPECT_NE(std::this_thread::get_id(), caller);
                loop.post([&, i] { results.push_back(i); });
            });
        }
        int inline_ = 0;
        queue.sync([&] { queue.sync([&] { inline_ = 1; }); });
        EXPECT_EQ(inline_, 1);
    }  // drains before joining
    loop.runPending();
    ASSERT_EQ(results.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], i);
}

TEST(SerialQueue, SourceHandlersRunOnTheQueueAndStopWhenRemoved) {
    rt::VirtualLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> got;
    {
        rt::SerialQueue queue("test.sources");
        queue.sync([&] {
            auto id = std::make_shared<rt::SerialQueue::SourceId>();
            *id = queue.addSource(fds[0], POLLIN, [&, id] {
                EXPECT_TRUE(queue.isCurrent());
                char buf[8];
                auto n = ::read(fds[0], buf, sizeof buf);
                std::string text(buf, static_cast<size_t>(n > 0 ? n : 0));
                // Removing from inside the handler: nothing more is delivered.
                if (text.find('!') != std::string::npos) queue.removeSource(*id);
                loop.post([&, text] { got.push_back(text); });
            });
        });
        (void)!::write(fds[1], "a", 1);
        EXPECT_TRUE(loop.runUntil([&] { return got.size() == 1; }, 2000ms));
        (void)!::write(fds[1], "!", 1);
        EXPECT_TRUE(loop.runUntil([&] { return got.size() == 2; }, 2000ms));
        (void)!::write(fds[1], "b", 1);
        queue.sync([] {});  // a turn of the queue has passed with "b" readable
    }
    loop.runPending();
    EXPECT_EQ(got, (std::vector<std::string>{"a", "!"}));
    ::close(fds[0]);
    ::close(fds[1]);
}

// This process's threads, or those named `name` only.
size_t threadsOfThisProcess(const std::string& name = {}) {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        if (!name.empty()) std::getline(std::ifstream(entry.path() / "comm"), comm);
        if (name.empty() || comm == name) ++n;
    }
    return n;
}

TEST(SerialQueue, QueuesMakeTheirThreadsWhenTheirWorkFirstComes) {
    {
        std::vector<std::unique_ptr<rt::SerialQueue>> queues;
        for (int i = 0; i < 8; ++i) queues.push_back(std::make_unique<rt::SerialQueue>("test.lazy"));
        EXPECT_EQ(threadsOfThisProcess("test.lazy"), 0u);
        std::thread::id ran;
        queues[3]->sync([&] { ran = std::this_thread::get_id(); });
        EXPECT_NE(ran, std::this_thread::get_id());
        EXPECT_EQ(threadsOfThisProcess("test.lazy"), 1u);
        EXPECT_FALSE(queues[3]->isCurrent());
        EXPECT_FALSE(queues[4]->isCurrent());
    }
    EXPECT_EQ(threadsOfThisProcess("test.lazy"), 0u);

    // A pool of four has no thread before its first work, and four, never
    // more, while six wait to run.
    const size_t before = threadsOfThisProcess();
    rt::GlobalQueue pool(4);
    EXPECT_EQ(threadsOfThisProcess(), before);
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    bool release = false;
    for (int i = 0; i < 6; ++i)
        pool.async([&] {
            std::unique_lock lock(mutex);
            ++running;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    std::unique_lock lock(mutex);
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return running == 4; }));
    EXPECT_EQ(threadsOfThisProcess(), before + 4);
    release = true;
    cv.notify_all();
    EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return running == 6; }));
    EXPECT_EQ(threadsOfThisProcess(), before + 4);
}

// A writer that met a full socket is woken once the peer has read, not
// before; `runFor` runs the loop for a little real time.
void writableWatchWakesOnlyWhenThereIsRoom(
    rt::MainLoop& loop, const std::function<void(std::chrono::milliseconds)>& runFor,
    const std::function<bool(const std::function<bool()>&)>& runUntil) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    const std::string chunk(4096, 'x');
    while (::send(fds[0], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
    }
    int wakes = 0;
    auto watch = loop.watchWritable(fds[0], [&] {
        ++wakes;
        // Level-triggered: quiet it by filling the socket again.
        while (::send(fds[0], chunk.data(), chunk.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    runFor(20ms);
    EXPECT_EQ(wakes, 0) << "woken while the socket was full";
    char sink[65536];
    while (::recv(fds[1], sink, sizeof sink, 0) > 0) {
    }
    EXPECT_TRUE(runUntil([&] { return wakes > 0; }));
    watch.cancel();
    while (::recv(fds[1], sink, sizeof sink, 0) > 0) {
    }
    const int before = wakes;
    runFor(20ms);
    EXPECT_EQ(wakes, before) << "woken after the watch was cancelled";
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(VirtualLoop, WatchesDescriptorsForRoomToWrite) {
    rt::VirtualLoop loop;
    writableWatchWakesOnlyWhenThereIsRoom(
        loop, [&](std::chrono::milliseconds d) { loop.runUntil([] { return false; }, d); },
        [&](const std::function<bool()>& done) { return loop.runUntil(done, 2000ms); });
}

TEST(QtMainLoop, WatchesDescriptorsForRoomToWrite) {
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    writableWatchWakesOnlyWhenThereIsRoom(
        loop, [&](std::chrono::milliseconds d) { loop.runUntil([] { return false; }, d); },
        [&](const std::function<bool()>& done) { return loop.runUntil(done, 2s); });
}

// The real loop watches every descriptor through one set: a descriptor
// watched for reading and writing at once, one closed without its watch
// being cancelled (its number handed out again, or its file kept open by a
// duplicate), and a regular file (which such a set refuses) each still wake
// exactly their own watches, and never keep the loop spinning.
TEST(QtMainLoop, WatchesSharingADescriptorOrANumberWakeOnlyTheirOwn) {
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    const auto runFor = [&](std::chrono::milliseconds d) { loop.runUntil([] { return false; }, d); };

    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    int reads = 0, writes = 0;
    auto reader = loop.watch(pair[0], [&] {
        char buf[64];
        while (::recv(pair[0], buf, sizeof buf, 0) > 0) ++reads;
    });
    auto writer = loop.watchWritable(pair[0], [&] { ++writes; });
    EXPECT_TRUE(loop.runUntil([&] { return writes > 0; }, 2s));
    writer.cancel();
    const int writesBefore = writes;
    ASSERT_EQ(::send(pair[1], "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(loop.runUntil([&] { return reads > 0; }, 2s)) << "the reader lost its interest";
    runFor(20ms);
    EXPECT_EQ(writes, writesBefore) << "the cancelled writer still ran";

    // Closed under its watch: the number's next owner is not woken for it.
    int old[2];
    ASSERT_EQ(::pipe(old), 0);
    int stale = 0;
    auto forgotten = loop.watch(old[0], [&] { ++stale; });
    const int number = old[0];
    ::close(old[0]);
    ::close(old[1]);
    int fresh[2];
    ASSERT_EQ(::pipe(fresh), 0);
    ASSERT_EQ(fresh[0], number) << "the number was not handed out again";
    int woken = 0;
    auto current = loop.watch(fresh[0], [&] {
        char c;
        if (::read(fresh[0], &c, 1) == 1) ++woken;
    });
    ASSERT_EQ(::write(fresh[1], "y", 1), 1);
    EXPECT_TRUE(loop.runUntil([&] { return woken == 1; }, 2s));
    runFor(20ms);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(woken, 1);
    current.cancel();
    forgotten.cancel();
    ::close(fresh[0]);
    ::close(fresh[1]);

    // Closed under its watch while a duplicate keeps the file open and
    // readable: it is dropped after a few dispatches, not run for ever.
    int kept[2];
    ASSERT_EQ(::pipe(kept), 0);
    const int duplicate = ::dup(kept[0]);
    int spins = 0;
    auto lost = loop.watch(kept[0], [&] { ++spins; });
    ::close(kept[0]);
    ASSERT_EQ(::write(kept[1], "z", 1), 1);
    runFor(300ms);
    EXPECT_GT(spins, 0);
    EXPECT_LE(spins, 64);
    int after = 0;
    int next[2];
    ASSERT_EQ(::pipe(next), 0);
    auto still = loop.watch(next[0], [&] {
        char c;
        if (::read(next[0], &c, 1) == 1) ++after;
    });
    ASSERT_EQ(::write(next[1], "w", 1), 1);
    EXPECT_TRUE(loop.runUntil([&] { return after == 1; }, 2s)) << "the set was not made again whole";
    still.cancel();
    lost.cancel();
    for (int fd : {next[0], next[1], kept[1], duplicate}) ::close(fd);

    // A regular file is always readable.
    const auto path = std::filesystem::temp_directory_path() /
                      ("velka-loop-" + std::to_string(::getpid()));
    std::ofstream(path) << "data";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    int fileWakes = 0;
    auto fileWatch = loop.watch(file, [&] { ++fileWakes; });
    EXPECT_TRUE(loop.runUntil([&] { return fileWakes > 0; }, 2s));
    fileWatch.cancel();
    ::close(file);
    std::filesystem::remove(path);

    reader.cancel();
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(QtMainLoop, SameOrderingOnTheRealEventLoop) {
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    Trace t;
    rt::WorkItem later;
    loop.post([&] {
        loop.postNextPass(t.add("pass"));
        loop.post(t.add("queue"));
        // Scheduled from the first pass, and far enough out that a loaded
        // machine's slow second pass still comes before it.
        later = loop.after(300ms, t.add("timer"));
    });
    auto cancelled = loop.after(10ms, t.add("cancelled"));
    cancelled.cancel();
    std::thread other([&] { loop.post(t.add("fromThread")); });
    other.join();
    EXPECT_TRUE(loop.runUntil([&] { return t.events.size() >= 4; }, 5s));
    loop.runUntil([] { return false; }, 50ms);
    ASSERT_EQ(t.events.size(), 4u);
    // "fromThread" lands somewhere on the queue; the relative order of the rest is fixed.
    std::erase(t.events, std::string("fromThread"));
    EXPECT_EQ(t.events, (std::vector<std::string>{"queue", "pass", "timer"}));
}

TEST(QtMainLoop, NestedEventLoopInsideAPumpStillRunsWhatIsPostedAndScheduled) {
    // A handler that waits in an event loop of its own (a menu, a dialog)
    // must see work posted and timers set meanwhile, from this thread and
    // from another one.
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    bool posted = false, timed = false, fromThread = false, waited = false;
    loop.post([&] {
        loop.post([&] { posted = true; });
        auto timer = loop.after(20ms, [&] { timed = true; });
        std::thread other([&] { loop.post([&] { fromThread = true; }); });
        waited = loop.runUntil([&] { return posted && timed && fromThread; }, 2s);
        other.join();
    });
    EXPECT_TRUE(loop.runUntil([&] { return waited; }, 3s));
    EXPECT_TRUE(posted && timed && fromThread);
}

}  // namespace
