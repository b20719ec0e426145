#pragma once
// The time a simulated command-line tool takes, shared by the stand-ins for
// the system's tools: a run waits as long as the real tool would, unless
// the stand-in closes meanwhile or the caller's time-out comes first.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "rt/MainLoop.h"
#include "rt/Process.h"

namespace platform {

struct SimToolPace {
    std::condition_variable closing;
    bool closed = false;
    bool paced = true;  // false: runs take no time (tests)

    // Under the stand-in's lock. True when the tool's time passed and it is
    // still open; `cut` tells a time-out from a close.
    bool take(std::unique_lock<std::mutex>& lock, double seconds,
              std::optional<rt::Duration> timeout, bool& cut) {
        cut = false;
        if (!paced) return !closed;
        const auto wanted =
            std::chrono::duration_cast<rt::Duration>(std::chrono::duration<double>(seconds));
        cut = timeout && *timeout < wanted;
        closing.wait_for(lock, cut ? *timeout : wanted, [&] { return closed; });
        return !closed && !cut;
    }
    // Under the stand-in's lock: runs in progress end at once.
    void close() {
        closed = true;
        closing.notify_all();
    }
};

// What a run stopped before its end reports: ended by a signal, as the
// tool would be, and whether the caller's time-out did it.
inline rt::RunResult toolStopped(bool timedOut) {
    rt::RunResult r;
    r.launched = true;
    r.timedOut = timedOut;
    r.status.signal = 15;
    return r;
}

}  // namespace platform
