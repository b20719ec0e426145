#pragma once
// Frames of one PipeWire video node (a screen cast a portal opened), read on
// a PipeWire thread loop of the stream's own. The code that speaks to
// libpipewire lives in the media module; `open` loads it on first use.
//
// Guarantees:
// - `open` answers at once: a stream connecting to `node` over the remote
//   `fd` (which it takes, open or not), or none with `error` set (no media
//   module, no PipeWire library, a remote that refuses the connection).
// - Frames are offered in shared memory only (never DMA-BUF, which a machine
//   without a GPU cannot read back), as 32-bit BGRx, BGRA, RGBx or RGBA, and
//   reach `frames` as opaque B, G, R, A pixels, after `retouch` has had them,
//   on the stream's thread, stamped with their capture time on the steady
//   clock (the producer's time where it gives a plausible one).
// - Sizes and strides the producer announces are outside data: a frame whose
//   size, stride or chunk does not fit its buffer, or that is larger than
//   `kMaxSide` either way, is dropped, never read past its end.
// - A producer that casts only what changes sends nothing while the screen
//   rests. With `holdEvery` set, the last frame is handed to `held` again,
//   stamped now, whenever no frame went out for that long, so that a movie
//   shows the still picture for as long as it stood; `frames` hears only
//   the producer's own.
// - `ended` runs at most once, on the stream's thread, when the stream stops
//   by itself (the producer went, the PipeWire connection broke, the stream
//   failed); no frame follows it.
// - Destroying the stream stops it and joins its thread; no callback runs
//   after that. Never destroy it from one of its own callbacks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Capture.h"

namespace platform {

class PipeWireFrames {
public:
    static constexpr int kMaxSide = 16384;
    struct Events {
        // B, G, R, A pixels, `stride` bytes a row, before they are handed on.
        std::function<void(uint8_t* pixels, int width, int height, int stride)> retouch;
        Capture::FrameSink frames;
        std::function<void(const std::string& reason)> ended;
        Capture::FrameSink held;
        std::chrono::milliseconds holdEvery{0};
    };
    using Opener = std::unique_ptr<PipeWireFrames> (*)(int fd, uint32_t node, int maxFrameRate,
                                                       Events events, std::string* error);

    virtual ~PipeWireFrames() = default;
    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    static std::unique_ptr<PipeWireFrames> open(int fd, uint32_t node, int maxFrameRate,
                                                Events events, std::string* error);
    // A round trip to the PipeWire server: `answered` runs on the stream's
    // thread once the server has handled everything this stream sent
    // before, never while it hangs nor after `ended`. Any thread; never
    // waits.
    virtual void ping(std::function<void()> answered) = 0;
    // The media module's implementation; set when the module is opened.
    static void provide(Opener opener);

    // Whether a PipeWire server answers on this session's socket (checked
    // without waiting: a local socket accepts or refuses at once).
    static bool serverRuns();

protected:
    PipeWireFrames() = default;
};

}  // namespace platform
