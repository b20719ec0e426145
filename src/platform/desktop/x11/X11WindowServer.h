#pragma once
// The window manager's view of the windows, as the window server's: the
// managed windows the window manager lists on the root window
// (`_NET_CLIENT_LIST`, its stacking order, `_NET_ACTIVE_WINDOW`,
// `_NET_CURRENT_DESKTOP`) and each window's owner, state, kind, desktop,
// class and place, followed through the property and structure changes
// of the root and of every listed window. Nothing is read synchronously:
// the answers reflect what the server last said.
//
// - Each screen's space is a fullscreen space (type 4) while the window
//   nearest the front among those on that screen (the window's centre lies
//   on it) is fullscreen (`_NET_WM_STATE_FULLSCREEN`); this process's own
//   windows do not count. Other spaces are ordinary ones (type 0). Without
//   screens there are no spaces.
// - The on-screen windows are the listed windows on the current desktop (or
//   on all desktops) that are not hidden, front to back; desktop windows
//   are left out. A panel (dock) is at layer 20, a window kept above the
//   others at 3, every other at 0. Bounds are in window-server points.
// - The session's lock is not the window manager's to tell: it is set from
//   outside (the login manager's). No lock-screen space functions exist here.
// - On a Wayland desktop X windows are only some of the windows: the
//   compositor's own report of fullscreen areas (`setNativeFullscreen`)
//   makes each screen whose centre lies in one a fullscreen space too.
// - `changes` fires once per batch of the server's answers that changed
//   something, after the reads above already answer with it.
// - Main thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowServer.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11Screens.h"

namespace platform {

class X11WindowServer : public WindowServer {
public:
    struct Client {
        uint32_t window = 0;
        std::optional<int32_t> pid;
        // WM_CLASS: the instance and the class name.
        std::string instance;
        std::string className;
        bool fullscreen = false;
        bool hidden = false;
        bool above = false;
        bool dock = false;
        bool desktopWindow = false;
        // The desktop it is on; all desktops: 0xFFFFFFFF.
        std::optional<uint32_t> desktop;
        std::optional<PixelRect> pixels;
        bool operator==(const Client&) const = default;
    };

    struct Change {
        bool clients = false;     // windows came or went, or their owners changed
        bool active = false;      // another window is active
        // The desktop or a screen's fullscreen space changed, or a screen's
        // front window started or stopped covering it whole (the end of a
        // fullscreen window's resize, as a system's space change comes once
        // the window is in place).
        bool spaces = false;
        bool windows = false;     // anything else about the windows
    };

    // `screens` (may be null) gives the monitors and the scale; `ownPID` is
    // this process.
    X11WindowServer(X11Connection& x, const X11Screens* screens, int ownPID);
    ~X11WindowServer() override;
    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    std::optional<std::vector<DisplaySpaces>> managedDisplaySpaces() const override;
    std::optional<std::vector<WindowInfo>> onScreenWindows() const override;
    // The session's lock is the login manager's to tell; the composition
    // root passes on what it says (none: unknown).
    std::optional<bool> sessionScreenIsLocked() const override { return sessionLocked_; }
    void setSessionScreenIsLocked(std::optional<bool> locked) { sessionLocked_ = locked; }
    LockScreenSpaceFunctions lockScreenSpaceFunctions() override { return {}; }

    // The listed windows in the window manager's order (oldest first), each
    // once everything about it has been read.
    std::vector<Client> clients() const;
    std::optional<Client> activeClient() const;
    // The active window's centre in pixels.
    std::optional<std::pair<int32_t, int32_t>> activeCentre() const;
    // Asks the window manager to bring the window to the front (as a pager
    // does); false when it is not listed.
    bool activate(uint32_t window);
    // The places (in pixels) the compositor's own windows cover fullscreen;
    // the spaces change at once when this changes what they are.
    void setNativeFullscreen(std::vector<PixelRect> areas);
    // A window manager that lists its windows runs.
    bool managed() const { return managed_; }

    rt::Publisher<Change> changes() const { return changes_.publisher(); }

private:
    std::optional<bool> sessionLocked_;
    struct Atoms;
    struct Record {
        Client client;
        // The first answers still to come; a window is listed once all are in.
        int unread = 6;
        bool geometryBusy = false;
        bool geometryAgain = false;
    };
    void start(const std::vector<xcb_atom_t>& atoms);
    void onEvent(const xcb_generic_event_t* event);
    void readRoot(xcb_atom_t property);
    void setClientList(std::vector<uint32_t> windows);
    void readClient(uint32_t window, xcb_atom_t property);
    void readGeometry(uint32_t window);
    Record* find(uint32_t window);
    const Record* find(uint32_t window) const;
    bool visible(const Client& client) const;
    // Each monitor's front window (nearest the front, centred on it): its
    // space type, and whether it covers the monitor whole. A window leaving
    // fullscreen drops the flag before the manager resizes it, so the
    // spaces change again once it no longer covers its monitor.
    struct FrontWindow {
        int64_t type = 0;
        bool covers = false;
        bool operator==(const FrontWindow&) const = default;
    };
    std::vector<FrontWindow> frontWindows() const;
    std::vector<int64_t> spaceTypes() const;
    void announce();

    X11Connection& x_;
    const X11Screens* screens_;
    int ownPID_;
    std::unique_ptr<Atoms> atoms_;
    bool managed_ = false;
    std::vector<uint32_t> clientList_;
    std::vector<PixelRect> nativeFullscreen_;
    std::vector<uint32_t> stacking_;
    bool hasStacking_ = false;
    std::vector<Record> records_;
    uint32_t active_ = 0;
    std::optional<uint32_t> currentDesktop_;
    Change pending_;
    std::vector<FrontWindow> lastSpaces_;
    rt::Subject<Change> changes_;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
