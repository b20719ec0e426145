#pragma once
// The countdown and stopwatch on the island: the running countdown (ring and
// remaining time, with its controls expanded), the finished countdown's
// alert card, and the stopwatch.
#include <functional>
#include <string>

#include "island/IslandActivity.h"
#include "tools/TimerController.h"
#include "ui/core/View.h"

namespace tools {

struct TimerIsland {
    static const ui::Color tint;

    static island::IslandActivity timerActivity(TimerController& timers);
    static island::IslandActivity finishedActivity(TimerController& timers);
    static island::IslandActivity stopwatchActivity(TimerController& timers);
};

// A 34-point round button of the timer controls.
ui::View CircleButton(std::string symbol, ui::Color background, ui::Color foreground,
                      std::string help, std::function<void()> action);
// A 30-point capsule button with a title.
ui::View CapsuleButton(std::string title, ui::Color background, ui::Color foreground,
                       std::function<void()> action);

}  // namespace tools
