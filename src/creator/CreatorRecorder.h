#pragma once
// Records a teleprompter run: the camera (a movie of the mirror camera) or
// the screen the island is on (with the camera bubble floating on it), with
// or without the microphone. Every recording begins after a three-second
// countdown, during which the teleprompter is held at the top; it starts
// with the recording. The recorder names the files, reports failures as a
// short text, remembers the last saved file and shows or hides the bubble.
//
// A recording is reported saved only once its file is complete; a screen
// recording counts as recording only once capture has started.
//
// Main thread only; delayed steps and completions hold the recorder weakly.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "creator/CameraBubble.h"
#include "platform/Screens.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {
class Capture;
class DefaultsStore;
class Folders;
class ScreenCapture;
class SystemInfo;
}  // namespace platform

namespace creator {

class MirrorCamera;
class ScreenRecorder;

// What the recorder does to the teleprompter it accompanies.
class RecordedPrompter {
public:
    virtual ~RecordedPrompter() = default;
    // Back to the top of the script, held there.
    virtual void holdAtTop() = 0;
    // Scrolling from the top.
    virtual void start() = 0;
    virtual void pause() = 0;
};

class CreatorRecorder {
public:
    enum class Kind { camera, screen };
    static const char* rawValue(Kind kind) { return kind == Kind::screen ? "screen" : "velka"; }

    struct State {
        enum class Phase { idle, countdown, recording };
        Phase phase = Phase::idle;
        int secondsLeft = 0;  // countdown
        rt::WallTime since{};  // recording
        static State idle() { return {}; }
        static State countdown(int n) { return {Phase::countdown, n, {}}; }
        static State recording(rt::WallTime t) { return {Phase::recording, 0, t}; }
        bool operator==(const State&) const = default;
    };

    struct Services {
        rt::MainLoop& loop;
        platform::DefaultsStore& defaults;
        platform::Folders& folders;
        platform::Capture& capture;
        platform::ScreenCapture& screenCapture;
        // Screen recordings need system version 15 or later; none: the
        // system is taken to be new enough.
        platform::SystemInfo* system = nullptr;
    };

    CreatorRecorder(Services services, MirrorCamera& mirror, RecordedPrompter* prompter,
                    CameraBubble::WindowFactory bubbleWindows = CameraBubble::hostWindow());
    ~CreatorRecorder();
    CreatorRecorder(const CreatorRecorder&) = delete;
    CreatorRecorder& operator=(const CreatorRecorder&) = delete;

    rt::Published<Kind> kind{Kind::camera};
    rt::Published<State> state{State::idle()};
    rt::Published<bool> cameraOn{true};
    rt::Published<bool> microphoneOn{true};
    rt::Published<std::optional<std::filesystem::path>> lastFile;
    rt::Published<std::optional<std::string>> error;
    bool prompterOpen = false;
    bool previewing = false;

    std::function<void(const std::filesystem::path&)> onSaved = [](const std::filesystem::path&) {};
    // A recording that stopped by itself (a full disk) or ended without its
    // file; the text says why.
    std::function<void(const std::string&)> onFailed = [](const std::string&) {};
    std::function<std::optional<platform::Screen>()> screen = [] {
        return std::optional<platform::Screen>();
    };
    // The windows screen recordings leave out: asked when one starts and
    // every frame while it runs.
    std::function<std::vector<int64_t>()> excludedWindows = [] { return std::vector<int64_t>(); };

    void start();
    void stop();
    void updateBubble();
    // A view that wants the camera preview shows: the camera runs when it is
    // on, and the bubble floats.
    void startPreview();
    // That view goes: the bubble hides and the camera stops, unless the
    // running teleprompter still wants it (`prompterOpen`) or `keepCamera`
    // (the mirror page takes over).
    void endPreview(bool keepCamera);
    // Fires before any published property changes (views redraw on it).
    std::vector<rt::Publisher<rt::Unit>> changes() const;
    void setKind(Kind value);
    void setCameraOn(bool on);
    void setMicrophoneOn(bool on);
    // Attaches the teleprompter (it may come later than the recorder).
    void setPrompter(RecordedPrompter* prompter) { prompter_ = prompter; }

    // Screen recordings of this system can leave windows (the island) out.
    bool leavesWindowsOut() const;
    MirrorCamera& mirror() { return mirror_; }
    CameraBubble& bubble() { return bubble_; }
    ScreenRecorder* screenRecorder() { return screenRecorder_.get(); }
    // The file a recording beginning at `moment` gets (the folder is made).
    std::optional<std::filesystem::path> newFileURL(bool screen, rt::WallTime moment) const;

private:
    void countdown(int n);
    void begin();
    void fail(const char* text);
    void saved(std::optional<std::filesystem::path> file);
    void writeFailed(bool diskFull);
    // What a screen recording leaves out now.
    std::vector<int64_t> excludedNow() const;

    Services s_;
    MirrorCamera& mirror_;
    RecordedPrompter* prompter_;
    CameraBubble bubble_;
    std::unique_ptr<ScreenRecorder> screenRecorder_;
    // The screen capture is starting: the state turns to recording when it
    // has.
    bool screenStarting_ = false;
    rt::Timer followExcluded_;
    std::optional<std::string> stopReason_;
    // A stopped recording's file is being finished.
    bool saving_ = false;
    rt::Lifetime lifetime_;
    rt::Subscription mirrorState_;
};

}  // namespace creator
