/*
 * Turns immediate, delayed and repeating work into steps in one map sorted by due time and posting
 * number, guarded by a mutex. A detached worker sleeps until the front step is due, removes it and
 * runs it unlocked. Callbacks posted through the C interface join the same path.
 */
#include "WorkQueue.h"

#include <pthread.h>

#include <thread>

namespace nowplaying {

WorkQueue::WorkQueue(std::string label) : label_(std::move(label)) {
    abi_.queue.async = &WorkQueue::abiAsync;
    abi_.owner = this;
    // Started in the body, once the members are initialised, because run() uses the mutex and the
    // map at once.
    std::thread worker([this] { run(); });
    // Thread names are limited to 15 bytes; the label is for debuggers only.
    pthread_setname_np(worker.native_handle(), label_.substr(0, 15).c_str());
    worker.detach();
}

void WorkQueue::async(std::function<void()> work) {
    schedule(Clock::now(), Step{std::move(work), {}});
}

void WorkQueue::after(Clock::duration delay, std::function<void()> work) {
    schedule(Clock::now() + delay, Step{std::move(work), {}});
}

void WorkQueue::timer(Clock::duration first, Clock::duration interval, Clock::duration /*leeway*/,
                      std::function<void()> handler) {
    // The leeway only allows lateness; firing on time honours it.
    auto timer = std::make_shared<Timer>(Timer{interval, std::move(handler)});
    schedule(Clock::now() + first, Step{{}, std::move(timer)});
}

void WorkQueue::schedule(Clock::time_point due, Step step) {
    std::lock_guard lock(mutex_);
    steps_.emplace(std::pair{due, sequence_++}, std::move(step));
    wake_.notify_one();
}

void WorkQueue::abiAsync(MRQueue* queue, void (*work)(void*), void* context) {
    // Valid because queue is the first member of Abi, so both share one address.
    auto* abi = reinterpret_cast<Abi*>(queue);
    abi->owner->async([work, context] { work(context); });
}

void WorkQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (steps_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = steps_.begin();
        const Clock::time_point due = first->first.first;
        if (due > Clock::now()) {
            // A newly posted step also ends this wait, so the front is chosen afresh in case the
            // new one is due sooner.
            wake_.wait_until(lock, due);
            continue;
        }
        Step step = std::move(first->second);
        steps_.erase(first);
        if (step.timer) {
            // Counted from the due time, so lateness does not accumulate. With interval 10, due
            // 100 and now 135, 110 has passed, so the next fire is at 135.
            Clock::time_point next = due + step.timer->interval;
            const Clock::time_point now = Clock::now();
            if (next < now) next = now;
            steps_.emplace(std::pair{next, sequence_++}, Step{{}, step.timer});
        }
        // Released so that work can post to this queue without deadlocking.
        lock.unlock();
        if (step.timer)
            step.timer->handler();
        else
            step.work();
        lock.lock();
    }
}

void WorkGroup::leave() {
    if (--outstanding_ > 0 || !done_) return;
    auto done = std::move(done_);
    done_ = nullptr;
    queue_->async(std::move(done));
}

void WorkGroup::notify(WorkQueue& queue, std::function<void()> done) {
    if (outstanding_ == 0) {
        queue.async(std::move(done));
        return;
    }
    queue_ = &queue;
    done_ = std::move(done);
}

}  // namespace nowplaying
