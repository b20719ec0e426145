#pragma once
// The monitors of the X server as screens: RandR's monitors (RandR 1.5),
// the root window as one screen on a server without them, followed through
// RandR's notifications, the root window's changes and its properties.
//
// - The global space is the one the application's windows are placed in:
//   the toolkit's coordinates (device-independent pixels, y down) turned y
//   up about the primary screen's height. The toolkit keeps each screen's
//   top-left corner where the server has it and divides its size by the
//   scale, so a screen's frame is its top-left pixel, size / scale. With
//   the primary screen at the top-left of the root window (the usual
//   arrangement) the origin is its bottom-left corner.
// - The primary screen is RandR's primary monitor, else the first the server
//   lists; it comes first, the others follow in the server's order.
// - The scale is the desktop's font resolution ("Xft.dpi" of the root
//   window's resources) over 96, times QT_SCALE_FACTOR when that is set, for
//   every screen, as the toolkit scales them; QT_ENABLE_HIGHDPI_SCALING=0
//   leaves only QT_SCALE_FACTOR.
// - No screen has a notch. The visible frame leaves out what the window
//   manager's work area leaves out (its panels); the menu bar is the band
//   the work area leaves free at the top of the primary screen, 24 points
//   where it leaves none.
// - A display's id is its first output's (or, without outputs, its name's)
//   id in the server; its UUID is made from its name, so it stays the same
//   while the monitor is connected. Panels named eDP, LVDS or DSI are built
//   in.
// - Until the server's first answers are in (one pass of the main loop),
//   there are no screens; the arrival of the first arrangement is a change
//   like any other. Nothing is read synchronously.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Screens.h"
#include "platform/desktop/x11/X11Connection.h"

namespace platform {

// A rectangle in the server's pixels: origin at the root window's top-left,
// y down.
struct PixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool contains(int32_t px, int32_t py) const {
        return px >= x && px < x + width && py >= y && py < y + height;
    }
    bool operator==(const PixelRect&) const = default;
};

class X11Screens : public Screens {
public:
    static constexpr double defaultStatusBarThickness = 24;

    struct Monitor {
        std::string name;
        bool primary = false;
        PixelRect pixels;
        uint32_t id = 0;
        bool operator==(const Monitor&) const = default;
    };

    using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

    // `environment` gives QT_SCALE_FACTOR and QT_ENABLE_HIGHDPI_SCALING (the
    // process's own by default).
    explicit X11Screens(X11Connection& x, EnvironmentLookup environment = {});
    X11Screens(const X11Screens&) = delete;
    X11Screens& operator=(const X11Screens&) = delete;

    std::vector<Screen> screens() const override { return screens_; }
    std::optional<Screen> mainScreen() const override;
    double statusBarThickness() const override;
    rt::Publisher<rt::Unit> didChangeScreenParameters() const override {
        return changes_.publisher();
    }

    // The key window's centre in pixels, for `mainScreen` (the window
    // manager's active window); none: the primary screen.
    std::function<std::optional<std::pair<int32_t, int32_t>>()> keyWindowCentre;

    // The monitors as the server last gave them, primary first.
    const std::vector<Monitor>& monitors() const { return monitors_; }
    double scale() const { return scale_; }
    // A rectangle of pixels in window-server coordinates (points, y down,
    // as the toolkit places windows), measured on the monitor holding its
    // top-left corner.
    rt::Rect windowServerRect(const PixelRect& pixels) const;

    // --- The arithmetic, for tests.
    // The screens of these monitors (primary first) at this scale, each
    // visible frame cut by the work area when there is one.
    static std::vector<Screen> arrange(const std::vector<Monitor>& monitors, double scale,
                                       const std::optional<PixelRect>& workArea);
    // The monitors in the order the screens list them: the primary (the
    // flagged one, else the first) first.
    static std::vector<Monitor> primaryFirst(std::vector<Monitor> monitors);
    // The "Xft.dpi" of a resource-manager text; none when it is missing or
    // not a resolution between 24 and 960.
    static std::optional<double> fontResolution(std::string_view resources);
    static double scaleFor(std::optional<double> fontResolution, const EnvironmentLookup& environment);
    // A UUID-shaped identifier made from the monitor's name.
    static std::string monitorUUID(std::string_view name);

private:
    void start(const std::vector<xcb_atom_t>& atoms);
    void onEvent(const xcb_generic_event_t* event);
    void refresh();
    struct Reading;
    void readMonitors(const std::shared_ptr<Reading>& reading);
    void finish(const std::shared_ptr<Reading>& reading);

    X11Connection& x_;
    EnvironmentLookup environment_;
    bool started_ = false;
    bool randr_ = false;
    bool monitorsSupported_ = false;
    uint8_t randrFirstEvent_ = 0;
    xcb_atom_t workAreaAtom_ = XCB_ATOM_NONE;
    xcb_atom_t currentDesktopAtom_ = XCB_ATOM_NONE;
    bool busy_ = false;
    bool again_ = false;
    std::vector<std::pair<xcb_atom_t, std::string>> atomNames_;
    std::vector<Monitor> monitors_;
    std::vector<Screen> screens_;
    double scale_ = 1;
    rt::Subject<rt::Unit> changes_;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
