#pragma once
// The running teleprompter under the notch: the script in large white text
// moving up at the position the model gives for each frame, fading out
// towards the bottom; a click pauses or resumes it. Playback controls show
// at the lower left while the pointer is over it or the run is held; the
// recording controls (notes, errors, elapsed time, record button) at the
// lower right; the countdown's seconds large in the middle.
//
// The view writes the model's `hovering`, `viewSize` and `contentHeight`
// (the last two only when they change) and asks it for one number per
// frame; it holds no state of its own.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "creator/PrompterModel.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/View.h"
#include "ui/drawing/Paint.h"

namespace creator {

// What the teleprompter shows of a recording and what its controls ask of
// the recorder.
struct PrompterRecording {
    enum class Phase { idle, countdown, recording };
    Phase phase = Phase::idle;
    int secondsLeft = 0;    // countdown
    rt::WallTime since{};   // recording
    bool screenKind = false;
    bool cameraOn = true;
    bool microphoneOn = true;
    // Screen recordings leave the running teleprompter's island out.
    bool hidesIsland = true;
    std::optional<std::string> lastFile;
    std::optional<std::string> error;
    std::function<void()> start = [] {};
    std::function<void()> stop = [] {};
    // Shows the saved file and forgets it.
    std::function<void()> revealLastFile = [] {};
    std::function<void(bool screen)> setKind = [](bool) {};
    std::function<void()> toggleCamera = [] {};
    std::function<void()> toggleMicrophone = [] {};
    // The camera or microphone menu (only the chevron's label when absent).
    std::function<ui::View(bool cameras, ui::View label)> deviceMenu;
};

// Where the teleprompter's views get the recording from: `read` each time
// they are built, again whenever one of `changes` fires. The hub page calls
// `pageShown` and `pageGone` as it appears and goes (the camera preview).
struct PrompterRecordingSource {
    std::function<PrompterRecording()> read = [] { return PrompterRecording(); };
    std::vector<rt::Publisher<rt::Unit>> changes;
    std::function<void()> pageShown = [] {};
    std::function<void()> pageGone = [] {};
};

struct PrompterView {
    static ui::View body(PrompterModel& prompter, PrompterRecordingSource recording);

    // The running script alone, drawn at `date` (also what each frame draws).
    static ui::View script(PrompterModel& prompter, rt::WallTime date);
    // How the script fades from the top to the bottom of the view.
    static ui::Gradient fade();
    static ui::View controls(PrompterModel& prompter);
    static ui::View camera(PrompterModel& prompter, const PrompterRecording& recording);
    static ui::View recordButton(const PrompterRecording& recording);
    static ui::View button(std::string symbol, std::string help, std::function<void()> action);
    static std::string recordHelp(const PrompterRecording& recording);
};

struct RecordingTime {
    static ui::View body(rt::WallTime since);
    // "m:ss" of whole seconds since `since` (below zero shows 0:00).
    static std::string text(rt::WallTime since, rt::WallTime date);
};

}  // namespace creator
