/*
 * Runs a main loop on simulated clocks. Queued work and timers go to the core, which is handed the
 * current virtual times on each pass, while descriptor watches are kept here and polled for real.
 * runPending() alternates core passes and polls until both are idle; advance(), jumpWall() and
 * runUntil() are built on it.
 */
#include "rt/VirtualLoop.h"

#include <poll.h>

#include <cstdio>
#include <cstdlib>

#include "rt/ThreadCheck.h"

namespace rt {

VirtualLoop::VirtualLoop(WallTime wallStart) : mono_(MonoTime{} + std::chrono::hours(24)), wall_(wallStart) {
    core_.bindToCurrentThread();
}

VirtualLoop::~VirtualLoop() { closePoster(); }

WallTime VirtualLoop::defaultWallStart() {
    // 2026-01-05T09:00:00Z
    return WallTime{} + std::chrono::seconds(1767603600);
}

void VirtualLoop::post(Fn fn) { core_.post(std::move(fn)); }
void VirtualLoop::postNextPass(Fn fn) { core_.postNextPass(std::move(fn)); }
WorkItem VirtualLoop::after(Duration delay, Fn fn) { return core_.schedule(mono_ + delay, std::move(fn)); }
WorkItem VirtualLoop::afterWall(WallTime deadline, Fn fn) { return core_.scheduleWall(deadline, std::move(fn)); }
// The first run comes one interval from now, not at once. The tolerance is ignored.
Timer VirtualLoop::every(Duration interval, Fn fn, Duration) {
    return Timer(core_.scheduleRepeating(mono_ + interval, interval, std::move(fn)));
}

FdWatch VirtualLoop::watch(int fd, Fn onReadable) { return addWatch(fd, POLLIN, std::move(onReadable)); }
FdWatch VirtualLoop::watchWritable(int fd, Fn onWritable) {
    return addWatch(fd, POLLOUT, std::move(onWritable));
}

FdWatch VirtualLoop::addWatch(int fd, short events, Fn fn) {
    VELKA_MAIN_THREAD(*this);
    auto s = std::make_shared<WorkItem::State>();
    s->fn = std::move(fn);
    // The list and the returned handle share one state; pollWatches() drops the entry once its
    // cancelled flag is set.
    watches_.push_back(Watch{fd, events, s});
    return FdWatch(WorkItem(s));
}

MonoTime VirtualLoop::now() const { return mono_; }
WallTime VirtualLoop::wallNow() const { return wall_; }
bool VirtualLoop::isLoopThread() const { return core_.isOwnerThread(); }

// Polls the live watches once and runs the callbacks of ready ones.
size_t VirtualLoop::pollWatches(int timeoutMs) {
    auto& list = watches_;
    std::erase_if(list, [](const Watch& w) { return w.state->cancelled.load(); });
    if (list.empty()) return 0;
    std::vector<pollfd> fds;
    // Copied before any callback runs: a callback may add a watch and so reallocate the list.
    std::vector<std::shared_ptr<WorkItem::State>> states;
    for (const auto& w : list) {
        fds.push_back(pollfd{w.fd, w.events, 0});
        states.push_back(w.state);
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) <= 0) return 0;
    size_t ran = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
        // poll reports hang-ups and errors unasked, so a callback also runs when its peer has
        // gone.
        if (fds[i].revents & (fds[i].events | POLLHUP | POLLERR)) {
            LoopCore::runItem(states[i]);
            ++ran;
        }
    }
    return ran;
}

size_t VirtualLoop::runPending() {
    size_t total = 0;
    for (int rounds = 0;; ++rounds) {
        // A callback that leaves its descriptor readable counts as work in every round, so it ends
        // here too.
        if (rounds > 1'000'000) {
            std::fprintf(stderr, "VirtualLoop: work keeps posting work; giving up\n");
            std::abort();
        }
        size_t ran = core_.runPass(mono_, wall_);
        ran += pollWatches(0);
        total += ran;
        if (ran == 0 && !core_.hasQueuedWork()) break;
    }
    return total;
}

// With timers due in 3 s and 7 s, advance(10 s) stops at 3, 7 and 10. The next deadline is looked
// up afresh after each stop, so a timer set by a callback still fires within the same call.
void VirtualLoop::advance(Duration d) {
    const MonoTime target = mono_ + d;
    runPending();
    for (;;) {
        auto next = core_.nextDeadline(mono_, wall_);
        if (!next || *next > target) break;
        if (*next > mono_) {
            // The wall clock moves first, because the step is measured from the old monotonic
            // time.
            wall_ += std::chrono::duration_cast<WallTime::duration>(*next - mono_);
            mono_ = *next;
        }
        runPending();
    }
    wall_ += std::chrono::duration_cast<WallTime::duration>(target - mono_);
    mono_ = target;
    runPending();
}

void VirtualLoop::jumpWall(Duration d) {
    wall_ += std::chrono::duration_cast<WallTime::duration>(d);
    runPending();
}

bool VirtualLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    runPending();
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Waits are cut to 10 ms so that done() and work posted by other threads are looked at
        // often: 25 ms left means waits of up to 10, 10 and 5.
        int slice = static_cast<int>(std::min<long>(left.count(), 10));
        size_t ran = pollWatches(slice);
        if (ran == 0 && watches_.empty()) {
            // Nothing to wait on here: work from other threads arrives via post.
            struct timespec ts{0, 1'000'000};
            nanosleep(&ts, nullptr);
        }
        runPending();
    }
    return true;
}

}  // namespace rt
