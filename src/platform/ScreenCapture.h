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
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Capture.h"
#include "rt/Geometry.h"

namespace platform {

class ScreenCaptureStream {
public:
    virtual ~ScreenCaptureStream() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void setExcludedWindows(std::vector<int64_t> windows) = 0;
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
