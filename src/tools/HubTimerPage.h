#pragma once
// The hub's timer page: ten preset countdowns and a custom one set in
// five-minute steps. Every start closes the hub, so the island shows the
// running countdown.
#include <array>
#include <functional>

#include "rt/Published.h"
#include "tools/TimerController.h"
#include "ui/core/View.h"

namespace tools {

struct HubTimerPage {
    static constexpr std::array<std::array<int, 5>, 2> presets{
        {{1, 3, 5, 10, 15}, {20, 25, 30, 45, 60}}};
    static constexpr int minCustom = 1;
    static constexpr int maxCustom = 240;

    // `customMinutes` is the hub state's (20 at first); `back` goes to the
    // hub's home page, `close` closes the hub.
    static ui::View body(TimerController& timers, rt::Published<int>& customMinutes,
                         std::function<void()> back, std::function<void()> close);
    static std::string presetLabel(int minutes);
    static int minus(int minutes) { return std::max(minutes - 5, minCustom); }
    static int plus(int minutes) { return std::min(minutes + 5, maxCustom); }
};

}  // namespace tools
