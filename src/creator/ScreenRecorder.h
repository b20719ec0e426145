#pragma once
// Records one display to a movie file: the whole display that holds a given
// screen, at the screen's pixel size and at most 60 frames a second, with
// the pointer, optionally with one microphone. A new recorder is made for
// every screen recording.
//
// Capture starts on the recorder's serial queue; `started` runs on the main
// loop once capture has begun (or with the error that kept it from
// beginning). `cancel` before that stops the capture as soon as its start
// completes and removes the empty file, so no capture goes on unseen.
//
// Main thread only, apart from the frames, which go from the capture's
// thread straight to the movie writer.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Capture.h"
#include "platform/ScreenCapture.h"
#include "platform/Screens.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace creator {

class MovieWriter;

class ScreenRecorder {
public:
    static constexpr int maxFrameRate = 60;

    ScreenRecorder(rt::MainLoop& loop, platform::ScreenCapture& screens,
                   platform::Capture& capture);
    ~ScreenRecorder();
    ScreenRecorder(const ScreenRecorder&) = delete;
    ScreenRecorder& operator=(const ScreenRecorder&) = delete;

    void start(const std::filesystem::path& file, const platform::Screen& screen,
               const std::optional<std::string>& microphone,
               const std::vector<int64_t>& excluding,
               std::function<void(std::optional<std::string> error)> started);
    // Ends the capture and finishes the file: `done` gets its path once the
    // file is complete, or none. Without a running capture `done` runs at
    // once with none.
    void stop(std::function<void(std::optional<std::filesystem::path>)> done);
    void cancel();
    // The windows left out from now on, in place of those `start` was
    // given; the capture takes them from its next frame.
    void setExcluding(std::vector<int64_t> windows);
    // Capture has started and not yet been stopped.
    bool hasStream() const { return capturing_; }
    // A write error (a full disk) while recording.
    std::function<void(bool diskFull)> onWriteFailed = [](bool) {};
    // The capture ended by itself while recording (its stream stalled, the
    // desktop ended it), with the reason for the log; `stop` still saves
    // what was recorded.
    std::function<void(const std::string& reason)> onCaptureEnded = [](const std::string&) {};
    // The last start failed because this session cannot record the screen
    // at all (no capture service), not because capture was refused.
    bool cannotRecordHere() const { return cannotRecordHere_; }
    int64_t droppedFrames() const;

private:
    rt::MainLoop& loop_;
    platform::ScreenCapture& screens_;
    platform::Capture& capture_;
    std::shared_ptr<platform::ScreenCaptureStream> stream_;
    std::shared_ptr<platform::CaptureStream> microphone_;
    std::shared_ptr<MovieWriter> writer_;
    bool capturing_ = false;
    bool cancelled_ = false;
    bool cannotRecordHere_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    rt::SerialQueue queue_{"app.velkanotch.screen"};
};

}  // namespace creator
