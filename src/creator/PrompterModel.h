#pragma once
// The teleprompter: the script, how fast and how large it scrolls, and where
// the scroll stands at any moment. It scrolls by time (`speed` points per
// second from where it started) or, with `followsVoice`, by the speaker's
// voice: each transcript is matched to a word of the script and the scroll
// glides to keep that word's line near the top. When voice following fails
// the run goes on by time from the point reached, with a note saying why.
//
// Guarantees (main thread only):
// - `offset(at:)` only does arithmetic; finishing by time is published on
//   the next turn of the main queue, never inside the call.
// - The voice target never moves back within a run.
// - Finishing 1.5 s after the last word applies only to the run that heard
//   it, and only while that run still listens unpaused.
// - The script, speed, size and voice choice are stored on every change.
// - Speed and size are read within their steppers' ranges (10...90 points
//   per second, 14...28 points; a stored number outside is moved to the
//   nearer end, one that is not a number keeps the default) and the steps
//   keep them there.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "creator/ScriptFollower.h"
#include "creator/VoiceFollower.h"
#include "rt/MainLoop.h"
#include "rt/Numbers.h"
#include "rt/Published.h"

namespace platform {
class DefaultsStore;
}

namespace creator {

class PrompterModel {
public:
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };

    static constexpr double minSpeed = 10;
    static constexpr double maxSpeed = 90;
    static constexpr double minFontSize = 14;
    static constexpr double maxFontSize = 28;
    static constexpr double defaultSpeed = 28;
    static constexpr double defaultFontSize = 18;
    // A speed or text size within its stepper's range: what the steps and
    // the settings file's values go through, so none is ever outside it or
    // not a number.
    static double speedWithin(double value) {
        return rt::withinRange(value, minSpeed, maxSpeed, defaultSpeed);
    }
    static double fontSizeWithin(double value) {
        return rt::withinRange(value, minFontSize, maxFontSize, defaultFontSize);
    }

    PrompterModel(rt::MainLoop& loop, platform::DefaultsStore& defaults,
                  VoiceFollower::Services voice);
    ~PrompterModel();
    PrompterModel(const PrompterModel&) = delete;
    PrompterModel& operator=(const PrompterModel&) = delete;

    rt::Published<std::string> text;
    std::function<void(bool)> keyboard = [](bool) {};
    rt::Published<double> speed{defaultSpeed};
    rt::Published<double> fontSize{defaultFontSize};
    rt::Published<bool> paused{false};
    rt::Published<bool> finished{false};
    rt::Published<bool> hovering{false};
    rt::Published<bool> followsVoice{false};
    rt::Published<bool> listening{false};
    rt::Published<std::optional<std::string>> voiceNote;
    // Listening, while the recogniser is still being made ready.
    rt::Published<bool> gettingReady{false};
    std::function<std::optional<std::string>()> microphoneID = [] {
        return std::optional<std::string>();
    };
    Size viewSize;
    double contentHeight = 0;
    // Device pixels per point where the view shows (the panel's scale).
    double pixelsPerPoint = 2;

    VoiceFollower& voice() { return voice_; }
    const ScriptFollower& follower() const { return follower_; }
    double target() const { return target_; }

    // Fires before any published property changes (views redraw on it).
    std::vector<rt::Publisher<rt::Unit>> changes() const;

    void start();
    // Back to the top of the script and held there (a recording counting
    // down); `start()` lets it go.
    void holdAtTop();
    void pause();
    void togglePause();
    void changeSpeed(double delta);
    bool isEmpty() const;
    double offset(rt::WallTime date);
    // The least time between two frames of the running view: scrolling by
    // time, one for each device pixel the script moves (a frame between
    // them would show the same pixels); following the voice, every display
    // frame, as the scroll glides at changing speed.
    double frameInterval() const;
    void hear(const std::string& transcript, bool final = true);
    void voiceFailed(VoiceFollower::Failure failure);
    double lineOffset(int word);
    double lineTop(int character);

    // Voice following stops when the teleprompter is left.
    void stopVoice();

    static std::string note(VoiceFollower::Failure failure);

private:
    void follow();

    rt::MainLoop& loop_;
    platform::DefaultsStore& defaults_;
    rt::WallTime startedAt_;
    double startOffset_ = 0;
    VoiceFollower voice_;
    ScriptFollower follower_;
    double target_ = 0;
    double current_ = 0;
    std::optional<rt::WallTime> lastFrame_;
    // Counts runs, so a delayed finish knows whether its run is still on.
    unsigned run_ = 0;
    struct Layout {
        std::string key;
        std::vector<int> lineStarts;  // UTF-16 index of each line's first character
        double lineAdvance = 0;
    };
    std::optional<Layout> layout_;
    bool finishing_ = false;
    std::vector<rt::Subscription> stores_;
    rt::Lifetime lifetime_;
};

}  // namespace creator
