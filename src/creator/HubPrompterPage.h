#pragma once
// The hub's teleprompter page: the script editor, what a recording captures
// (camera or screen) and whether the camera and the microphone are used,
// voice following, the scroll speed and text size, and the start button.
// The page keeps nothing of its own: it reads the model and the recording
// each time it is drawn.
#include <functional>

#include "creator/PrompterModel.h"
#include "creator/PrompterView.h"
#include "ui/core/View.h"

namespace creator {

struct HubPrompterPage {
    // `back` returns to the mirror page; `start(record)` starts the
    // teleprompter (recording at once when asked).
    static ui::View body(PrompterModel& prompter, PrompterRecordingSource recording,
                         std::function<void()> back, std::function<void(bool)> start);

    static double slower(double speed) { return std::max(speed - 6, PrompterModel::minSpeed); }
    static double faster(double speed) { return std::min(speed + 6, PrompterModel::maxSpeed); }
    static double smaller(double size) { return std::max(size - 2, PrompterModel::minFontSize); }
    static double larger(double size) { return std::min(size + 2, PrompterModel::maxFontSize); }
};

}  // namespace creator
