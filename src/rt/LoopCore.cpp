#include "rt/LoopCore.h"

#include <algorithm>
#include <utility>

#include "rt/ThreadCheck.h"

namespace rt {

void WorkItem::cancel() {
    if (!state_) return;
    const bool already = state_->cancelled.exchange(true);
    // Release what the work captured as soon as it can no longer run, so a
    // cancelled timer does not keep its owner's resources alive.
    if (!state_->started) state_->fn = nullptr;
    if (!already) {
        if (auto hook = std::exchange(state_->onCancel, nullptr)) hook();
    }
}

bool WorkItem::isCancelled() const { return state_ && state_->cancelled; }
bool WorkItem::hasRun() const { return state_ && state_->started; }

bool LoopPoster::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (!loop_) return false;
    loop_->post(std::move(fn));
    return true;
}

void LoopPoster::close() {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
}

void LoopCore::post(Fn fn) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
        wake = wake_;
    }
    if (wake) wake();
}

void LoopCore::postNextPass(Fn fn) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        nextPass_.push_back(std::move(fn));
        wake = wake_;
    }
    if (wake) wake();
}

void LoopCore::setWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void LoopCore::pushEntry(Entry e) {
    // The timer list is the loop thread's alone; only the queues take a lock.
    VELKA_CHECK_THREAD(isOwnerThread());
    e.seq = seq_++;
    timers_.push_back(std::move(e));
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        wake = wake_;
    }
    if (wake) wake();
}

WorkItem LoopCore::schedule(MonoTime due, Fn fn) {
    auto s = std::make_shared<WorkItem::State>();
    s->fn = std::move(fn);
    pushEntry(Entry{.due = due, .state = s});
    return WorkItem(s);
}

WorkItem LoopCore::scheduleWall(WallTime due, Fn fn) {
    auto s = std::make_shared<WorkItem::State>();
    s->fn = std::move(fn);
    pushEntry(Entry{.wallDue = due, .wall = true, .state = s});
    return WorkItem(s);
}

WorkItem LoopCore::scheduleRepeating(MonoTime firstDue, Duration interval, Fn fn,
                                     Duration tolerance) {
    auto s = std::make_shared<WorkItem::State>();
    s->fn = std::move(fn);
    pushEntry(Entry{.due = firstDue,
                    .interval = interval,
                    .tolerance = std::clamp(tolerance, Duration::zero(), interval),
                    .state = s});
    return WorkItem(s);
}

MonoTime LoopCore::effectiveDue(const Entry& e, MonoTime now, WallTime wall) const {
    if (!e.wall) return e.due;
    return now + std::chrono::duration_cast<Duration>(e.wallDue - wall);
}

void LoopCore::dropCancelled() {
    std::erase_if(timers_, [](const Entry& e) { return e.state->cancelled.load(); });
}

void LoopCore::runItem(const std::shared_ptr<WorkItem::State>& s) {
    if (s->cancelled) return;
    // Once started, a cancel (even the work's own) leaves the function be:
    // it runs in place, not from a copy that would cost an allocation at
    // every timer and every readable socket.
    s->started = true;
    if (s->fn) s->fn();
}

size_t LoopCore::runPass(MonoTime now, WallTime wall) {
    size_t ran = 0;

    // Due timers, earliest first, ties in scheduling order.
    dropCancelled();
    // In the memory of the last pass's (a pass run from within one takes
    // fresh memory).
    std::vector<Entry> due = std::move(dueAside_);
    due.clear();
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (effectiveDue(*it, now, wall) <= now) {
            due.push_back(std::move(*it));
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(), [&](const Entry& a, const Entry& b) {
        auto da = effectiveDue(a, now, wall), db = effectiveDue(b, now, wall);
        return da != db ? da < db : a.seq < b.seq;
    });
    for (auto& e : due) {
        if (e.state->cancelled) continue;
        if (e.interval > Duration::zero()) {
            // Missed fires collapse into one; the next stays on the grid.
            MonoTime next = e.due + e.interval;
            if (next <= now) {
                auto missed = (now - e.due) / e.interval;
                next = e.due + (missed + 1) * e.interval;
            }
            e.state->started = true;
            if (e.state->fn) e.state->fn();
            ++ran;
            if (!e.state->cancelled) {
                Entry again = e;
                again.due = next;
                pushEntry(std::move(again));
            }
        } else {
            runItem(e.state);
            ++ran;
        }
    }

    // The main queue, including what its items post.
    for (;;) {
        Fn fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            fn = std::move(queue_.front());
            queue_.pop_front();
        }
        if (fn) fn();
        ++ran;
    }

    due.clear();
    dueAside_ = std::move(due);

    // Next-pass items queued so far; what they post waits for a later pass.
    // (An empty deque costs two allocations: none is made for nothing.)
    {
        std::lock_guard lock(mutex_);
        if (nextPass_.empty()) return ran;
    }
    std::deque<Fn> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(nextPass_);
    }
    for (auto& fn : batch) {
        if (fn) fn();
        ++ran;
    }
    return ran;
}

bool LoopCore::hasQueuedWork() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || !nextPass_.empty();
}

std::optional<MonoTime> LoopCore::nextDeadline(MonoTime now, WallTime wall) {
    dropCancelled();
    std::optional<MonoTime> best;
    for (const auto& e : timers_) {
        auto d = effectiveDue(e, now, wall);
        if (!best || d < *best) best = d;
    }
    return best;
}

std::optional<MonoTime> LoopCore::nextWake(MonoTime now, WallTime wall) {
    dropCancelled();
    std::optional<MonoTime> best;
    for (const auto& e : timers_) {
        auto d = effectiveDue(e, now, wall) + e.tolerance;
        if (!best || d < *best) best = d;
    }
    return best;
}

}  // namespace rt
