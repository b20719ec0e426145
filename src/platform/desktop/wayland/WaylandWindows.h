#pragma once
// The compositor's own windows (native Wayland ones, and on wlroots also the
// X windows it shows), as far as it lists them to a client: whether the
// window in front on each output is fullscreen.
//
// - wlroots compositors list windows through the foreign-toplevel manager
//   (each window names its outputs); KWin through its window management
//   interface (each window gives its place), which it offers only to
//   clients its desktop files trust. A compositor that offers neither lists
//   nothing, and no output ever reads as fullscreen.
// - An output's front window is, among the windows on it that are not
//   minimized, the one activated last (a window never activated counts as
//   older than every activated one; among those the newest is in front):
//   a compositor raises the window it activates.
// - Output places are the compositor's logical coordinates (`xdg_output`'s
//   logical position and size, else the output's position and mode divided
//   by its scale), which are XWayland's screen coordinates.
// - `changes` fires on the loop's pass after a batch of the compositor's
//   events changed the fullscreen areas; `fullscreenAreas` then answers with
//   the new ones.
// - Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/wayland/WaylandConnection.h"
#include "platform/desktop/x11/X11Screens.h"

struct wl_output;
struct zxdg_output_manager_v1;
struct zwlr_foreign_toplevel_manager_v1;
struct org_kde_plasma_window_management;

namespace platform {

// The windows' states as the compositor last told them; no protocol here.
class NativeWindowStates {
public:
    struct Window {
        bool fullscreen = false;
        bool minimized = false;
        bool activated = false;
        // The outputs it is on (foreign toplevels) ...
        std::vector<uint32_t> outputs;
        // ... or its place, whose centre picks the output (window management).
        std::optional<PixelRect> place;
    };

    void setOutput(uint32_t output, std::optional<PixelRect> place);
    void removeOutput(uint32_t output);
    // A new window is the newest; a window given again keeps its age.
    void setWindow(uint64_t window, Window state);
    void removeWindow(uint64_t window);

    // The places of the outputs whose front window is fullscreen, in the
    // outputs' order.
    std::vector<PixelRect> fullscreenAreas() const;

private:
    struct Entry {
        Window state;
        uint64_t created = 0;
        uint64_t activatedAt = 0;
    };
    bool isOn(const Entry& entry, uint32_t output, const PixelRect& place) const;
    std::map<uint32_t, std::optional<PixelRect>> outputs_;
    std::map<uint64_t, Entry> windows_;
    uint64_t clock_ = 0;
};

class WaylandWindows {
public:
    explicit WaylandWindows(WaylandConnection& connection);
    ~WaylandWindows();
    WaylandWindows(const WaylandWindows&) = delete;
    WaylandWindows& operator=(const WaylandWindows&) = delete;

    // Which listing the compositor gave: none, wlroots', KWin's.
    enum class Source { none, foreignToplevels, windowManagement };
    Source source() const { return source_; }
    const std::vector<PixelRect>& fullscreenAreas() const { return areas_; }
    rt::Publisher<rt::Unit> changes() const { return changes_.publisher(); }

    struct Output;
    struct Toplevel;

private:
    void start();
    void stop();
    void addOutput(uint32_t name);
    void updated();
    friend struct WaylandWindowsListeners;

    WaylandConnection& connection_;
    Source source_ = Source::none;
    bool started_ = false;
    zxdg_output_manager_v1* xdgOutputs_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevels_ = nullptr;
    org_kde_plasma_window_management* management_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::unique_ptr<Toplevel>> windows_;
    uint64_t nextWindow_ = 1;
    NativeWindowStates states_;
    std::vector<PixelRect> areas_;
    bool updatePosted_ = false;
    rt::Subject<rt::Unit> changes_;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
