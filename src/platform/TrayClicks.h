#pragma once
// Where the desktop's tray says a person clicked the application's icon.
// A tray that draws the icon itself (a StatusNotifierItem host: swaybar,
// waybar, KDE Plasma's panel) gives the icon no window the application could
// place its menu by; the host tells the point of the click with it instead.
//
// - `clicks` sends each point in the compositor's global points (top-left
//   origin), on the main loop, as the host told it: a host guesses, and any
//   peer of the session can send one, so a reader keeps its menu on screen.
#include "rt/Geometry.h"
#include "rt/Published.h"

namespace platform {

class TrayClicks {
public:
    virtual ~TrayClicks() = default;
    virtual rt::Publisher<rt::Point> clicks() const = 0;
};

}  // namespace platform
