#pragma once
// The teleprompter and the recorder together: the teleprompter as the
// recorder drives it, and the recorder as the teleprompter's views show it.
#include <functional>

#include "creator/CreatorRecorder.h"
#include "creator/PrompterModel.h"
#include "creator/PrompterView.h"

namespace platform {
class Workspace;
}

namespace creator {

// Held at the top while a recording counts down, scrolling from the top
// when it begins, paused when it ends.
class RecordedPrompterModel final : public RecordedPrompter {
public:
    explicit RecordedPrompterModel(PrompterModel& prompter) : prompter_(prompter) {}
    void holdAtTop() override { prompter_.holdAtTop(); }
    void start() override { prompter_.start(); }
    void pause() override { prompter_.pause(); }

private:
    PrompterModel& prompter_;
};

// The recorder's state, choices and controls for the hub's teleprompter
// page and the running teleprompter. `onMirrorPage` tells whether the hub
// has moved on to the mirror page, which keeps the camera running. Both
// must outlive the views.
PrompterRecordingSource recordingSource(CreatorRecorder& recorder, platform::Workspace& workspace,
                                        std::function<bool()> onMirrorPage);

}  // namespace creator
