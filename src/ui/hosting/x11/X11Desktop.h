#pragma once
// What our borderless panels need of the X server beyond what the toolkit
// does, through a display connection of our own whose descriptor is watched
// on the main loop (nothing runs while nothing happens):
//
// - Window-manager hints: no decoration, not in task bars or pagers, on
//   every workspace, above ordinary windows. The panels are override-redirect
//   (a manager never places them, so they are where we put them under any
//   manager, a Wayland compositor's X server included), and they carry the
//   freedesktop type and state hints for managers and compositors that read
//   them anyway. A manager that raises an ordinary window over them is
//   answered by raising them again. The exception is GNOME's manager on
//   XWayland (`managerLowersDocksUnderFullscreen`): there the island's panel
//   is a managed dock, which that manager alone can keep below the native
//   fullscreen windows no X client sees.
// - Whether a compositing manager runs (someone owns the screen's
//   `_NET_WM_CM_S<n>` selection), followed as it starts and stops. Without
//   one, a window's transparent pixels show as black: the window is shaped
//   to what it draws instead (`setShape`).
// - Windows destroyed by another client: the watcher is told, so the window
//   can be made again.
//
// Absent (`shared` returns null) without an X display.
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rt/MainLoop.h"

struct xcb_connection_t;

namespace ui {

// The display Qt shows its windows on (its -display argument or $DISPLAY);
// null when Qt is not on an X display.
const char* qtDisplayName();

class X11Desktop {
public:
    // The process's one instance while any holder keeps it; null when Qt is
    // not on an X display or the display cannot be opened.
    static std::shared_ptr<X11Desktop> shared(rt::MainLoop& loop);
    ~X11Desktop();
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    bool compositing() const { return compositing_; }
    // The X server of a Wayland compositor: it hands the compositor a whole
    // window as its surface, so presses anywhere on a panel reach the panel
    // whatever its input shape says.
    bool xwayland() const { return xwayland_; }

    // Whether the X window manager is GNOME's (mutter), which stacks a dock
    // below a fullscreen window on the dock's monitor, native windows
    // included, and above the others otherwise. Asked of the manager's own
    // name; where no manager has named itself yet (an X server started on
    // demand for our own connection), of the session's desktop.
    bool managerLowersDocksUnderFullscreen();
    // The rule above: `managerName` decides when given, else a "GNOME" entry
    // in `currentDesktop` (XDG_CURRENT_DESKTOP's colon-separated list).
    static bool lowersDocksUnderFullscreen(std::string_view managerName,
                                           std::string_view currentDesktop);
    // The name the running window manager gives itself (the `_NET_WM_NAME`
    // of the window `root`'s `_NET_SUPPORTING_WM_CHECK` names, which must
    // name itself too, else it was a manager's that is gone); empty when
    // none does. Capped at 256 bytes.
    static std::string windowManagerName(xcb_connection_t* c, uint32_t root);

    // A panel of ours, shown by the toolkit as `window`: given the hints
    // (call before it is mapped), kept above ordinary windows while mapped,
    // and `onChange` runs when a compositing manager starts or stops and
    // `onDestroyed` when the window is destroyed by someone else.
    struct Watch {
        // Stacked by the window manager in its layer (a dock): never raised
        // past it, which the manager would undo or refuse.
        bool managed = false;
        std::function<void()> onCompositingChanged;
        std::function<void()> onDestroyed;
        // The window manager has taken the window over (it set the
        // window's `WM_STATE`).
        std::function<void()> onManaged;
    };
    void addPanel(uint32_t window, Watch watch);
    // Forgets the window (the toolkit is about to destroy it itself).
    void removePanel(uint32_t window);

    // A managed panel's kind for the window manager: a dock, which GNOME's
    // puts below a fullscreen window on its monitor, or an ordinary window
    // kept above the others, which stays over it.
    void setDock(uint32_t window, bool dock);

    // The window's visible (and pointer-taking) part: `rects` in device
    // pixels, or the whole window when `none`.
    void setShape(uint32_t window, const std::vector<QRect>& rects);
    void clearShape(uint32_t window);
    // Requests sent so far reach the server.
    void flush();

    // Reads what the server has sent (normally done when the descriptor
    // becomes readable).
    void readEvents();

    // The X input focus for `window`, one of ours the toolkit shows, sent
    // through the toolkit's own connection so that it follows the window's
    // map request. `time` is the server time of the press that asked for it
    // (0: the current time): a request older than the focus's last change
    // is refused by the server. Answers the window that held the focus
    // before (0: none, 1: the pointer's root).
    static uint32_t takeInputFocus(uint32_t window, uint32_t time);
    static constexpr uint32_t kPointerRoot = 1;
    // Gives the focus back to `to` (as answered above) when `window` still
    // holds it.
    static void returnInputFocus(uint32_t window, uint32_t to);
    // The pointer-taking part of `window`, one of ours the toolkit shows,
    // made its whole `size` (device pixels) again, through the toolkit's
    // connection so that it follows the resize the toolkit just requested.
    // The toolkit sets that part only when the window stops letting the
    // pointer through, at the size it had then: a window grown afterwards
    // took presses only in its old rectangle, and the server gave the rest
    // to whatever lay below (on XWayland, the native window under it).
    // An empty `size` takes none of it.
    static void takePointerAcross(uint32_t window, QSize size);

    // The server's present time: the time of a property change on a window
    // of our own (one round trip to the server).
    uint32_t serverTime();
    // Asks the window manager to activate `window`, a managed window of
    // ours, as of the server's `time`: a manager that guards the focus
    // grants it only when no later input went elsewhere.
    void activate(uint32_t window, uint32_t time);

private:
    struct X;
    X11Desktop(rt::MainLoop& loop, std::unique_ptr<X> x);
    bool readCompositing();
    void raisePanels();
    void readQueuedSoon();
    void flushAndCatchUp();

    rt::MainLoop& loop_;
    std::unique_ptr<X> x_;
    bool compositing_ = false;
    bool xwayland_ = false;
    std::map<uint32_t, Watch> panels_;
    rt::FdWatch watch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui
