#pragma once
// Screen capture on an X11 desktop: a display's rectangle at the requested
// frame rate, on a connection of the stream's own, read back through shared
// memory (MIT-SHM).
//
// - X pixels are the screen's pixels: a rectangle of screen points times the
//   screen's scale, so the movie has the screen's pixel size.
// - Where the X server has the Composite and Render extensions, every frame
//   is composed from the top-level windows' own pictures (the screen's
//   windows are redirected automatically, which keeps the screen as it is,
//   also under a compositing manager that redirects them already), in
//   stacking order over the root's background, with the windows' own alpha.
//   The windows in `excludedWindows` (or the top-level windows holding
//   them) are left out, the list followed as `setExcludedWindows` changes
//   it (the ids are looked up again then, and when windows map or go).
//   Elsewhere the root's pixels are read as they are on screen and nothing
//   can be left out (`excludesWindows` is false).
// - With `showsCursor` and the XFixes extension the pointer's cursor image
//   is drawn at the pointer, either way the frame was made.
// - `open` gives no stream without an X display or without the shared-memory
//   extension; `start` fails when the first image cannot be made.
#include <memory>
#include <optional>
#include <string>

#include "platform/ScreenCapture.h"

namespace platform {

class X11ScreenCapture : public ScreenCapture {
public:
    enum class Method {
        automatic,  // compose windows where the server can, else read the root
        rootRead,   // read the root's pixels (for comparison)
    };

    // `displayName` empty: the DISPLAY of the environment.
    explicit X11ScreenCapture(std::string displayName = {}, Method method = Method::automatic);

    std::unique_ptr<ScreenCaptureStream> open(const Request& request, Capture::FrameSink sink,
                                              std::string* error) override;
    // Asks the X server once (the answer is kept).
    bool excludesWindows() const override;

private:
    std::string displayName_;
    Method method_;
    mutable std::optional<bool> composes_;
};

}  // namespace platform
