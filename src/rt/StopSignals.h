#pragma once
// The requests to stop that arrive as signals (SIGTERM at logout or from
// `kill`, SIGINT from a terminal), turned into main-loop work.
//
// Guarantees:
// - While an instance lives, SIGTERM and SIGINT no longer end the process at
//   once: the handler only writes the signal's number into a pipe (safe in a
//   signal handler), and `onSignal` runs later on the main thread, once per
//   signal read, never inside the handler. `onSignal` must not destroy the
//   instance (quitting the loop, which ends it later, is the usual answer).
// - Signals that arrive faster than the loop reads them may be merged when
//   the pipe is full; at least one is delivered.
// - Destroying the instance restores the previous handlers and closes the
//   pipe. One instance at a time per process (a second one is refused:
//   `isActive()` is false and it does nothing).
// - Child processes started through `rt::Process` get the default handlers
//   back before they run.
#include <functional>

#include "rt/MainLoop.h"

namespace rt {

class StopSignals {
public:
    StopSignals(MainLoop& loop, std::function<void(int signal)> onSignal);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool isActive() const { return readFd_ >= 0; }

private:
    void drain();

    std::function<void(int)> onSignal_;
    int readFd_ = -1;
    int writeFd_ = -1;
    FdWatch watch_;
};

}  // namespace rt
