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

    static double slower(double speed) { return PrompterModel::speedWithin(speed - 6); }
    static double faster(double speed) { return PrompterModel::speedWithin(speed + 6); }
    static double smaller(double size) { return PrompterModel::fontSizeWithin(size - 2); }
    static double larger(double size) { return PrompterModel::fontSizeWithin(size + 2); }
};

}  // namespace creator
