#pragma once
// The helper's serial work queue, its delayed steps, its repeating timer and
// its groups of outstanding answers: what the helper needs of a dispatch
// library, and no more.
//
// Guarantees:
// - Work runs one item at a time on the queue's own thread, in the order in
//   which it falls due (`async` work is due when posted, a delayed step when
//   its delay has passed); work due at the same moment runs in posting order.
//   So `async` work runs in posting order, and a delayed step never runs early.
// - A timer first fires after `first`, then every `interval`; it may fire up
//   to `leeway` late. When the queue is so busy that fires are missed, they
//   fold into one.
// - `abi()` lets the media framework post its callbacks onto this queue.
// - A queue is never destroyed: the process ends with `_exit` while it runs.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "MediaRemote.h"

namespace nowplaying {

class WorkQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit WorkQueue(std::string label);
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void async(std::function<void()> work);
    void after(Clock::duration delay, std::function<void()> work);
    void timer(Clock::duration first, Clock::duration interval, Clock::duration leeway,
               std::function<void()> handler);

    MRQueue* abi() { return &abi_.queue; }
    const std::string& label() const { return label_; }

private:
    struct Abi {
        MRQueue queue;
        WorkQueue* owner;
    };
    struct Timer {
        Clock::duration interval;
        std::function<void()> handler;
    };
    struct Step {
        std::function<void()> work;
        std::shared_ptr<Timer> timer;  // set for timer fires
    };

    void run();
    void schedule(Clock::time_point due, Step step);
    static void abiAsync(MRQueue* queue, void (*work)(void*), void* context);

    std::string label_;
    Abi abi_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Keyed by due time, then by posting order, so equal due times keep order.
    std::map<std::pair<Clock::time_point, uint64_t>, Step> steps_;
    uint64_t sequence_ = 0;
};

// Counts outstanding answers and runs a completion on a queue once all are in.
// Used only from one queue, like the answers it counts.
class WorkGroup {
public:
    void enter() { ++outstanding_; }
    void leave();
    // Runs `done` on `queue` when nothing is outstanding (at once when
    // nothing is outstanding now).
    void notify(WorkQueue& queue, std::function<void()> done);

private:
    int outstanding_ = 0;
    WorkQueue* queue_ = nullptr;
    std::function<void()> done_;
};

}  // namespace nowplaying
