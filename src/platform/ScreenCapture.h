#pragma once
// Capturing what a display shows, for screen recordings.
//
// Guarantees:
// - `open` answers at once: a stream, or none with `error` set (no such
//   display, capture not allowed). Nothing is captured before `start`.
// - A stream's `start` may block while the capture is set up and throws
//   nothing: when capture cannot begin it returns false. Frames arrive on a
//   thread of the stream, at most `maxFrameRate` a second, between a
//   successful `start` and the return of `stop`. Call `start` and `stop`
//   off the main thread.
// - `setExcludedWindows` may be called from any thread at any time; the
//   frames whose capture begins after it returns leave out the windows it
//   names, in place of the request's `excludedWindows` (where the system
//   leaves windows out at all).
// - `abort` may be called from any thread: a `start` under way (one waiting
//   for the system, or for a person choosing what to share) gives up soon
//   and returns false; a later `start` does nothing.
// - After a failed `start`, `failure` says why, and whether this session
//   cannot record the screen at all (no capture service here) rather than
//   refused this time.
// - A capture that ends by itself once started (its stream stalled, the
//   system ended it) calls the request's `onInterrupted` once, on a thread of
//   the stream, and delivers no frame after it; `stop` is still needed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Capture.h"
#include "rt/Geometry.h"

namespace platform {

struct ScreenCaptureFailure {
    std::string description;
    // No capture service in this session (rather than a refusal).
    bool unavailable = false;
};

class ScreenCaptureStream {
public:
    virtual ~ScreenCaptureStream() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void setExcludedWindows(std::vector<int64_t> windows) = 0;
    virtual void abort() {}
    virtual std::optional<ScreenCaptureFailure> failure() const { return std::nullopt; }
};

class ScreenCapture {
public:
    struct Request {
        std::optional<uint32_t> displayID;
        rt::Rect frame;       // the display's frame in screen points
        double scale = 2;     // pixels per point
        int maxFrameRate = 60;
        bool showsCursor = true;
        // Windows left out where the system can leave windows out.
        std::vector<int64_t> excludedWindows;
        // The capture ended by itself, with the reason for the log.
        std::function<void(const std::string& reason)> onInterrupted;
    };

    virtual ~ScreenCapture() = default;
    // Whether `excludedWindows` is honoured: recordings of this system can
    // leave windows out.
    virtual bool excludesWindows() const { return true; }
    virtual std::unique_ptr<ScreenCaptureStream> open(const Request& request,
                                                      Capture::FrameSink sink,
                                                      std::string* error) = 0;
};

}  // namespace platform
