#pragma once
// Screen capture on a Wayland desktop: the desktop's screen-cast portal
// (org.freedesktop.portal.ScreenCast on the session bus) chooses and opens a
// monitor's cast, and its frames come over PipeWire.
//
// - `start` (off the main thread, as every stream's) asks the portal through
//   the bus layer on the main loop and waits for it on the calling thread:
//   CreateSession, SelectSources (one monitor, the pointer drawn into the
//   frames), Start (where the desktop may ask the person which screen to
//   share) and OpenPipeWireRemote; then it waits for the first frame. Each
//   step has its own time limit (`Limits`); one the portal lets pass fails
//   the start, and so does a person who cancels the desktop's question.
// - Without a PipeWire server, without a portal on the bus or without its
//   screen casts, `start` fails at once with a failure that says this
//   session cannot record the screen (`unavailable`); nothing is asked.
// - Persistence: the portal's `restore_token` is kept under
//   `restoreTokenKey` in the application's settings and handed back the next
//   time, so the desktop asks the person once. Tokens serve once: each
//   successful start stores the new one (or removes it when none came).
// - A cast is the compositor's whole output, the application's own windows
//   with it. Each window in the excluded list is covered in every frame by
//   the picture around it: every column of its rectangle repeats the pixel
//   just below the rectangle (just above it for a window at the bottom edge);
//   a window as tall as the display cannot be covered and shows. Rectangles
//   are read on the main loop at the frame rate, and a window is covered
//   where it stood at any moment of the last `kTrail`, so a frame the
//   compositor made just before the window moved or grew does not show its
//   edge.
// - Once started, a stream that stops by itself (PipeWire gone, the cast's
//   node removed, the portal closing the session) calls `onInterrupted` once;
//   no frame is handed on after it.
// - A compositor that casts only what changes sends nothing while the screen
//   rests, and a producer that hangs while it stays connected sends nothing
//   either: the stream alone cannot tell them apart. After `Limits::stall`
//   without a frame (main-loop time) the desktop is asked whether it still
//   works (`Liveness`), and the PipeWire server for a round trip: where both
//   answer within `Limits::alive` the screen is still and the recording goes
//   on (asked again after each further `stall`); where one does not, or the
//   capture was given no way to ask, the stream ends as one that stopped.
// - Meanwhile the movie keeps its length: the last frame is handed on again,
//   stamped now, whenever none went out for `kHold`.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ScreenCapture.h"
#include "rt/MainLoop.h"

namespace platform {

class DefaultsStore;
namespace dbus {
class Bus;
}

class PortalScreenCapture : public ScreenCapture {
public:
    static constexpr const char* restoreTokenKey = "screenCastRestoreToken";
    static constexpr std::chrono::milliseconds kTrail{250};
    static constexpr std::chrono::milliseconds kHold{250};
    struct Limits {
        // A step the portal answers by itself.
        std::chrono::milliseconds answer{10'000};
        // Start, which may wait for the person to choose a screen.
        std::chrono::milliseconds choice{120'000};
        // From the opened remote to the first frame.
        std::chrono::milliseconds firstFrame{10'000};
        // Once started, the longest time without a frame before the desktop
        // is asked whether it still works.
        std::chrono::milliseconds stall{30'000};
        // The desktop's time to answer that.
        std::chrono::milliseconds alive{5'000};
    };
    // Asks whether the desktop that draws the screen still works; `answered`
    // runs on the main thread once it says so, never when it does not.
    // Main thread.
    using Liveness = std::function<void(std::function<void()> answered)>;
    // The frames of the application's own windows by number, in screen
    // points (the screens' coordinates, y up); a number it does not know is
    // left out. Main thread.
    using WindowFrames = std::function<std::vector<std::pair<int64_t, rt::Rect>>(
        const std::vector<int64_t>& windows)>;

    PortalScreenCapture(rt::MainLoop& loop, dbus::Bus& session, DefaultsStore& settings,
                        WindowFrames windowFrames, Limits limits, Liveness liveness = {});
    PortalScreenCapture(rt::MainLoop& loop, dbus::Bus& session, DefaultsStore& settings,
                        WindowFrames windowFrames)
        : PortalScreenCapture(loop, session, settings, std::move(windowFrames), Limits{}) {}
    ~PortalScreenCapture() override;

    // The island is covered in the frames, never recorded.
    bool excludesWindows() const override { return true; }
    std::unique_ptr<ScreenCaptureStream> open(const Request& request, Capture::FrameSink sink,
                                              std::string* error) override;

    // Covers `rects` (pixels, clipped here) of a B, G, R, A picture with the
    // picture around each, as the frames are.
    static void cover(uint8_t* pixels, int width, int height, int stride,
                      const std::vector<rt::Rect>& rects);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace platform
