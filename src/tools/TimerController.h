#pragma once
// The one countdown timer and the one stopwatch. The model stores instants
// and never ticks: remaining time, progress, elapsed time and the current lap
// are computed for the instant the caller passes.
//
// Guarantees (main thread only):
// - At most two delayed work items exist: the countdown's end (a wall-clock
//   deadline, so time asleep counts) and the alarm's own stop 60 s after it
//   began (monotonic). Both do nothing once the model is gone.
// - Every assignment of `timer`, `stopwatch` or `laps` is published at
//   once; transitions that do not apply publish nothing.
// - The stopwatch never counts a span below zero, also when the wall clock
//   is set back while it runs.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {
class Sounds;
}

namespace tools {

class TimerController {
public:
    struct TimerRunning {
        rt::WallTime end;
        double total = 0;
        bool operator==(const TimerRunning&) const = default;
    };
    struct TimerPaused {
        double remaining = 0;
        double total = 0;
        bool operator==(const TimerPaused&) const = default;
    };
    struct TimerFinished {
        double total = 0;
        bool operator==(const TimerFinished&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using TimerState = std::variant<TimerRunning, TimerPaused, TimerFinished, Idle>;

    struct StopwatchRunning {
        rt::WallTime start;
        double accumulated = 0;
        bool operator==(const StopwatchRunning&) const = default;
    };
    struct StopwatchPaused {
        double accumulated = 0;
        bool operator==(const StopwatchPaused&) const = default;
    };
    using StopwatchState = std::variant<StopwatchRunning, StopwatchPaused, Idle>;

    static constexpr double alarmSeconds = 60;

    TimerController(rt::MainLoop& loop, platform::Sounds& sounds);
    ~TimerController();
    TimerController(const TimerController&) = delete;
    TimerController& operator=(const TimerController&) = delete;

    const rt::Published<TimerState>& timer() const { return timer_; }
    const rt::Published<StopwatchState>& stopwatch() const { return stopwatch_; }
    const rt::Published<std::vector<double>>& laps() const { return laps_; }
    // The alarm's sound name, asked each time the alarm starts.
    std::function<std::string()> soundName = [] { return std::string("Glass"); };

    double remaining(rt::WallTime at) const;
    double progress(rt::WallTime at) const;
    double elapsed(rt::WallTime at) const;
    // A moment at which the elapsed time is a whole number of seconds: a
    // display of whole seconds that ticks every second from it turns over
    // when the elapsed time does, in step with one that shows hundredths.
    rt::WallTime stopwatchSecondsOrigin() const;
    double currentLap(rt::WallTime at) const;
    bool alarmPlaying() const { return alarm_.has_value(); }

    void start(double seconds);
    void toggleTimer();
    void addMinute();
    void cancelTimer();
    void dismissFinished();

    void startStopwatch();
    void toggleStopwatch();
    void lap();
    void resetStopwatch();

    // Sample states for the demo and the previews: schedules nothing.
    void override(std::optional<TimerState> timer, std::optional<StopwatchState> stopwatch,
                  std::vector<double> laps);

private:
    void schedule(rt::WallTime end, double total);
    void finish();
    void playAlarm();
    void stopAlarm();

    rt::MainLoop& loop_;
    platform::Sounds& sounds_;
    rt::Published<TimerState> timer_{TimerState(Idle{})};
    rt::Published<StopwatchState> stopwatch_{StopwatchState(Idle{})};
    rt::Published<std::vector<double>> laps_{std::vector<double>()};
    rt::WorkItem endWork_;
    std::optional<uint64_t> alarm_;
    rt::WorkItem alarmWork_;
    rt::Lifetime lifetime_;
};

// The clock and spoken texts of the timer and stopwatch views.
struct TimeFormat {
    // Rounded up to the whole second: "1:15", "1:02:05".
    static std::string countdown(double seconds);
    // Cut down to the whole second, optionally with the locale's decimal
    // separator and two digits of hundredths.
    static std::string stopwatch(double seconds, bool hundredths);
    // "1 sa 2 dk 5 sn" (translated), rounded to the nearest second.
    static std::string spoken(double seconds);
};

}  // namespace tools
