#pragma once
// Screen capture on an X11 desktop: the root window's pixels of a display's
// rectangle, read through shared memory (MIT-SHM) on a connection of the
// stream's own, at the requested frame rate.
//
// - X pixels are screen points here (the desktop does not scale), so the
//   movie has the display's pixel size as the X server has it.
// - Windows cannot be left out (the X server captures what is on screen),
//   so `excludedWindows` is ignored; the pointer is not drawn in.
// - `open` gives no stream without an X display or without the shared-memory
//   extension; `start` fails when the first image cannot be read.
#include <string>

#include "platform/ScreenCapture.h"

namespace platform {

class X11ScreenCapture : public ScreenCapture {
public:
    // `displayName` empty: the DISPLAY of the environment.
    explicit X11ScreenCapture(std::string displayName = {});

    std::unique_ptr<ScreenCaptureStream> open(const Request& request, Capture::FrameSink sink,
                                              std::string* error) override;

private:
    std::string displayName_;
};

}  // namespace platform
