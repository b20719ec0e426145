#pragma once
// The main thread's queue, run loop and clocks.
//
// Everything the application does on the main thread is posted here; nothing
// on the main thread sleeps or reads a clock except through this interface.
//
// Guarantees (both implementations, `QtMainLoop` and `VirtualLoop`, share one
// scheduler, `LoopCore`, so they hold identically in tests and in the app):
// - `post` ("main queue"): work runs in FIFO order of posting, on the main
//   thread, never inside the call that posts it. Safe to call from any thread.
// - `postNextPass` ("next main-run-loop pass"): work runs on a later pass of
//   the loop, after the main queue has been drained of everything posted
//   before it AND of everything those items post in turn. So a value hopped to
//   the run loop is seen after the main-queue work that the same change
//   started, and a next-pass item never runs in the pass that posted it.
//   Next-pass items run in FIFO order among themselves. Any thread.
// - `after(delay)`: runs once no earlier than `now() + delay`. Items that fall
//   due at the same instant run in scheduling order. Cancelling a work item
//   before it starts guarantees it never runs; cancelling it while it runs, or
//   after, has no effect. Main thread only.
// - `afterWall(deadline)`: like `after`, but due when the wall clock reaches
//   the deadline, so it fires early when the wall clock jumps forward.
// - `every(interval, tolerance)`: a repeating timer whose n-th fire is due at
//   start + n * interval; fires that were missed while the loop was busy
//   collapse into one. The loop may defer a fire by up to `tolerance`
//   (the virtual loop never does). The timer stops when its handle is
//   destroyed or invalidated. Main thread only.
// - `watch(fd)`: the callback runs on the main thread while `fd` is readable
//   (level-triggered) until the handle is destroyed. Main thread only.
// - `watchWritable(fd)`: the same while `fd` can take more bytes, or has
//   failed or hung up, so a writer that met a full socket learns when to go
//   on. Main thread only.
// - Due timers run before queued work of the same pass; the queue is drained
//   before the next-pass items.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace rt {

using Duration = std::chrono::nanoseconds;
using MonoTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

using namespace std::chrono_literals;

// The longest span `seconds` gives, either way: about 146 years, half of
// what a `Duration` holds, so that a deadline made by adding it to any
// moment of the loop's clocks still fits.
inline constexpr Duration longestSpan = Duration::max() / 2;

// Seconds as a floating duration, for the many delays written as 0.6 s.
// Saturates: a value past `longestSpan` either way gives that span with its
// sign, and NaN gives zero, so a delay read from a settings file can be far
// off but never wraps into the past.
constexpr Duration seconds(double s) {
    constexpr double limit = static_cast<double>(longestSpan.count()) / 1e9;
    if (!(s == s)) return Duration::zero();
    if (s >= limit) return longestSpan;
    if (s <= -limit) return -longestSpan;
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}
constexpr double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// A cancellable piece of delayed work (a dispatch work item). Copies share
// the same item.
class WorkItem {
public:
    WorkItem() = default;
    void cancel();
    bool isCancelled() const;
    // True once the work has started (it may still be running).
    bool hasRun() const;
    explicit operator bool() const { return state_ != nullptr; }

    struct State;
    explicit WorkItem(std::shared_ptr<State> s) : state_(std::move(s)) {}
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};

// A repeating timer. Destroying the handle stops it.
class [[nodiscard]] Timer {
public:
    Timer() = default;
    explicit Timer(WorkItem item) : item_(std::move(item)) {}
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            invalidate();
            item_ = std::move(other.item_);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { invalidate(); }

    void invalidate() {
        item_.cancel();
        item_ = WorkItem();
    }
    bool isValid() const { return item_ && !item_.isCancelled(); }

private:
    WorkItem item_;
};

// Watching a file descriptor for read readiness. Destroying the handle stops
// it; the descriptor itself stays open (its owner closes it).
class [[nodiscard]] FdWatch {
public:
    FdWatch() = default;
    explicit FdWatch(WorkItem item) : item_(std::move(item)) {}
    FdWatch(FdWatch&&) noexcept = default;
    FdWatch& operator=(FdWatch&& other) noexcept {
        if (this != &other) {
            cancel();
            item_ = std::move(other.item_);
        }
        return *this;
    }
    FdWatch(const FdWatch&) = delete;
    FdWatch& operator=(const FdWatch&) = delete;
    ~FdWatch() { cancel(); }
    void cancel() {
        item_.cancel();
        item_ = WorkItem();
    }
    bool isActive() const { return item_ && !item_.isCancelled(); }

private:
    WorkItem item_;
};

class MainLoop;

// A way back onto a loop's main queue that a worker thread may keep for as
// long as it likes. Once the loop is gone its posts are dropped: a read that
// finishes after its owner and the loop were torn down (at quit, or at the end
// of a test) answers nobody instead of writing into freed memory.
class LoopPoster {
public:
    explicit LoopPoster(MainLoop* loop) : loop_(loop) {}
    // Any thread. False when the loop was already gone and `fn` was dropped.
    bool post(std::function<void()> fn);
    // Called by the loop before it tears down; waits for a post in progress.
    void close();

private:
    std::mutex mutex_;
    MainLoop* loop_;
};

class MainLoop {
public:
    using Fn = std::function<void()>;
    virtual ~MainLoop() = default;

    // The handle a worker thread takes with it to post its answer back.
    std::shared_ptr<LoopPoster> poster() const { return poster_; }

    virtual void post(Fn fn) = 0;
    virtual void postNextPass(Fn fn) = 0;
    virtual WorkItem after(Duration delay, Fn fn) = 0;
    virtual WorkItem afterWall(WallTime deadline, Fn fn) = 0;
    virtual Timer every(Duration interval, Fn fn, Duration tolerance = Duration::zero()) = 0;
    virtual FdWatch watch(int fd, Fn onReadable) = 0;
    virtual FdWatch watchWritable(int fd, Fn onWritable) = 0;

    virtual MonoTime now() const = 0;
    virtual WallTime wallNow() const = 0;

    // True on the thread that runs this loop.
    virtual bool isLoopThread() const = 0;

protected:
    // Every implementation calls this first in its destructor, while its
    // queue still exists.
    void closePoster() { poster_->close(); }

private:
    std::shared_ptr<LoopPoster> poster_ = std::make_shared<LoopPoster>(this);
};

}  // namespace rt
