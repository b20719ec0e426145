#pragma once
// The scheduler both main loops share: the main queue, the next-pass queue and
// the timer heap. It owns no clock and no thread; its driver (the Qt loop or
// the virtual loop) tells it the time and runs passes.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rt/MainLoop.h"

namespace rt {

struct WorkItem::State {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> started{false};
    std::function<void()> fn;
    // Run once by the first `cancel()`, on the cancelling thread: lets a
    // driver release what backs the item (an fd watch's notifier) at once.
    std::function<void()> onCancel;
};

class LoopCore {
public:
    using Fn = std::function<void()>;

    // Any thread. `wake` (if set) is called after work was queued so a
    // sleeping driver can run a pass.
    void post(Fn fn);
    void postNextPass(Fn fn);
    void setWakeHandler(std::function<void()> wake);

    // Loop thread only.
    WorkItem schedule(MonoTime due, Fn fn);
    WorkItem scheduleWall(WallTime due, Fn fn);
    // `tolerance`: how much later than due a fire may run (at most the
    // interval); see `nextWake`.
    WorkItem scheduleRepeating(MonoTime firstDue, Duration interval, Fn fn,
                               Duration tolerance = Duration::zero());

    // One pass: due timers (in due order, ties in scheduling order), then the
    // main queue until empty, then the next-pass items queued before this
    // point. Returns how many items ran.
    size_t runPass(MonoTime now, WallTime wall);
    bool hasQueuedWork() const;
    // The earliest live timer deadline, with wall deadlines mapped onto the
    // monotonic clock at the given instant.
    std::optional<MonoTime> nextDeadline(MonoTime now, WallTime wall);
    // The latest instant a driver may sleep until: the earliest deadline plus
    // the deferral its timer allows. Timers due by then run in the pass it
    // wakes for, so tolerant timers ride on the wake-ups of others instead
    // of waking the thread themselves.
    std::optional<MonoTime> nextWake(MonoTime now, WallTime wall);

    void bindToCurrentThread() { owner_ = std::this_thread::get_id(); }
    bool isOwnerThread() const { return owner_ == std::this_thread::get_id(); }

    static void runItem(const std::shared_ptr<WorkItem::State>& s);

private:
    struct Entry {
        MonoTime due{};
        WallTime wallDue{};
        bool wall = false;
        Duration interval{};
        Duration tolerance{};
        uint64_t seq = 0;
        std::shared_ptr<WorkItem::State> state;
    };
    MonoTime effectiveDue(const Entry& e, MonoTime now, WallTime wall) const;
    void pushEntry(Entry e);
    void dropCancelled();
    // The due timers' list of the last pass, kept for its memory.
    std::vector<Entry> dueAside_;

    mutable std::mutex mutex_;
    std::deque<Fn> queue_;
    std::deque<Fn> nextPass_;
    std::function<void()> wake_;

    std::vector<Entry> timers_;  // unordered; a pass sorts what is due
    uint64_t seq_ = 0;
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace rt
