#pragma once
// A main loop whose clocks move only when the test says so.
//
// `advance(d)` moves both clocks forward step by step, running everything
// that falls due in time order (ties in scheduling order) and draining the
// queues after each step, without sleeping. `jumpWall(d)` moves only the wall
// clock (a user changing the time, a wake from sleep) and runs wall deadlines
// that it passes. Watched file descriptors are polled for real, so tests can
// use real sockets and pipes with virtual time.
#include <memory>
#include <vector>

#include "rt/LoopCore.h"
#include "rt/MainLoop.h"

namespace rt {

class VirtualLoop : public MainLoop {
public:
    explicit VirtualLoop(WallTime wallStart = defaultWallStart());
    ~VirtualLoop() override;

    void post(Fn fn) override;
    void postNextPass(Fn fn) override;
    WorkItem after(Duration delay, Fn fn) override;
    WorkItem afterWall(WallTime deadline, Fn fn) override;
    Timer every(Duration interval, Fn fn, Duration tolerance = Duration::zero()) override;
    FdWatch watch(int fd, Fn onReadable) override;
    FdWatch watchWritable(int fd, Fn onWritable) override;
    MonoTime now() const override;
    WallTime wallNow() const override;
    bool isLoopThread() const override;

    // Runs everything that is due now (queues, due timers, readable fds)
    // until nothing is left. Returns the number of items run.
    size_t runPending();
    // Moves time forward by `d`, running what falls due on the way.
    void advance(Duration d);
    // Moves only the wall clock (forward or back).
    void jumpWall(Duration d);
    // Waits for real (up to `realTimeout`) until `done()` holds, polling the
    // watched descriptors and running queued work; virtual time does not
    // move. For tests that talk to real peers (sockets, child processes).
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds realTimeout = std::chrono::milliseconds(5000));

    // 2026-01-05 09:00:00 UTC, a Monday: a fixed, readable start.
    static WallTime defaultWallStart();

private:
    size_t pollWatches(int timeoutMs);

    struct Watch {
        int fd;
        short events;  // POLLIN or POLLOUT
        std::shared_ptr<WorkItem::State> state;
    };
    FdWatch addWatch(int fd, short events, Fn fn);
    LoopCore core_;
    std::vector<Watch> watches_;
    MonoTime mono_;
    WallTime wall_;
};

}  // namespace rt
