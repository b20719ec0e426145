#pragma once
// The application's main loop on Qt's event loop. Create it on the main
// thread after the Q(Core|Gui)Application; it runs while that application's
// `exec()` runs. Same ordering guarantees as every `MainLoop`.
#include <memory>

#include "rt/MainLoop.h"

namespace rt {

class QtMainLoop : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;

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

    // Runs the Qt event loop until `done()` holds or `timeout` passes (for
    // integration tests and the command-line modes that wait for a result).
    bool runUntil(const std::function<bool()>& done, Duration timeout);

private:
    FdWatch addWatch(int fd, int type, Fn fn);  // type: a QSocketNotifier::Type

    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace rt
