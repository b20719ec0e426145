#include "ui/hosting/x11/X11Desktop.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as
// names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

namespace ui {

struct X11Desktop::X {
    Display* display = nullptr;
    Window root = 0;
    Atom cmSelection = 0;  // _NET_WM_CM_S<screen>
    Atom wmState = 0;
    int fixesEvent = 0;
    bool fixes = false;
    bool shape = false;
    Window clock = 0;  // serverTime's, never mapped

    ~X() {
        if (display) XCloseDisplay(display);
    }
};

namespace {

std::weak_ptr<X11Desktop>& x11DesktopShared() {
    static std::weak_ptr<X11Desktop> shared;
    return shared;
}

// The toolkit's X connection, when it runs on X.
QNativeInterface::QX11Application* qtX11() {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

}  // namespace

const char* qtDisplayName() {
    auto* native = qtX11();
    return native && native->display() ? DisplayString(native->display()) : nullptr;
}

namespace {

xcb_connection_t* qtConnection() {
    auto* native = qtX11();
    return native ? native->connection() : nullptr;
}

uint32_t inputFocus(xcb_connection_t* c) {
    uint32_t focus = 0;
    if (auto* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
        focus = reply->focus;
        std::free(reply);
    }
    return focus;
}

xcb_atom_t internedAtom(xcb_connection_t* c, std::string_view name) {
    xcb_atom_t atom = XCB_ATOM_NONE;
    if (auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr)) {
        atom = reply->atom;
        std::free(reply);
    }
    return atom;
}

// `window`'s property of `type`, at most `words` 32-bit units of it; empty
// when the window or the property is not there (an error comes back in the
// reply instead of reaching the toolkit's handler).
std::string propertyValue(xcb_connection_t* c, uint32_t window, xcb_atom_t property,
                          xcb_atom_t type, uint32_t words) {
    std::string value;
    if (auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, type, 0, words), nullptr)) {
        if (reply->type == type)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(std::max(0, xcb_get_property_value_length(reply))));
        std::free(reply);
    }
    return value;
}

std::optional<uint32_t> windowIn(const std::string& value) {
    if (value.size() != sizeof(uint32_t)) return std::nullopt;
    uint32_t window = 0;
    std::memcpy(&window, value.data(), sizeof window);
    return window;
}

}  // namespace

std::string X11Desktop::windowManagerName(xcb_connection_t* c, uint32_t root) {
    if (!c || !root) return {};
    const xcb_atom_t check = internedAtom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto manager = windowIn(propertyValue(c, root, check, XCB_ATOM_WINDOW, 1));
    if (!manager || !*manager ||
        windowIn(propertyValue(c, *manager, check, XCB_ATOM_WINDOW, 1)) != manager)
        return {};
    return propertyValue(c, *manager, internedAtom(c, "_NET_WM_NAME"),
                         internedAtom(c, "UTF8_STRING"), 64);
}

bool X11Desktop::lowersDocksUnderFullscreen(std::string_view managerName,
                                            std::string_view currentDesktop) {
    // The name mutter gives itself, or the shell built on it gives it.
    if (!managerName.empty())
        return managerName.starts_with("Mutter") || managerName == "GNOME Shell";
    while (!currentDesktop.empty()) {
        const size_t colon = currentDesktop.find(':');
        if (currentDesktop.substr(0, colon) == "GNOME") return true;
        if (colon == std::string_view::npos) break;
        currentDesktop.remove_prefix(colon + 1);
    }
    return false;
}

bool X11Desktop::managerLowersDocksUnderFullscreen() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return lowersDocksUnderFullscreen(
        windowManagerName(qtConnection(), static_cast<uint32_t>(x_->root)), desktop ? desktop : "");
}

uint32_t X11Desktop::takeInputFocus(uint32_t window, uint32_t time) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window) return 0;
    const uint32_t before = inputFocus(c);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, time ? time : XCB_CURRENT_TIME);
    xcb_flush(c);
    return before;
}

void X11Desktop::returnInputFocus(uint32_t window, uint32_t to) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window || inputFocus(c) != window) return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, to, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void X11Desktop::takePointerAcross(uint32_t window, QSize size) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window) return;
    // The toolkit's connection has asked for the extension's version, which
    // the server needs before it takes its requests.
    const xcb_rectangle_t whole{0, 0, static_cast<uint16_t>(std::clamp(size.width(), 0, 32767)),
                                static_cast<uint16_t>(std::clamp(size.height(), 0, 32767))};
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region(c, region, size.isEmpty() ? 0 : 1, &whole);
    xcb_xfixes_set_window_shape_region(c, window, XCB_SHAPE_SK_INPUT, 0, 0, region);
    xcb_xfixes_destroy_region(c, region);
    xcb_flush(c);
}

std::shared_ptr<X11Desktop> X11Desktop::shared(rt::MainLoop& loop) {
    if (auto existing = x11DesktopShared().lock()) return existing;
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto x = std::make_unique<X>();
    x->display = XOpenDisplay(qtDisplayName());
    if (!x->display) return nullptr;
    const int screen = DefaultScreen(x->display);
    x->root = RootWindow(x->display, screen);
    x->cmSelection =
        XInternAtom(x->display, ("_NET_WM_CM_S" + std::to_string(screen)).c_str(), False);
    int error = 0, major = 0, minor = 0;
    x->fixes = XFixesQueryExtension(x->display, &x->fixesEvent, &error) != 0;
    if (x->fixes) {
        XFixesQueryVersion(x->display, &major, &minor);
        XFixesSelectSelectionInput(x->display, x->root, x->cmSelection,
                                   XFixesSetSelectionOwnerNotifyMask |
                                       XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    }
    int shapeEvent = 0;
    x->shape = XShapeQueryExtension(x->display, &shapeEvent, &error) != 0;
    // Top-level windows restacked, mapped or destroyed.
    XSelectInput(x->display, x->root, SubstructureNotifyMask);
    x->wmState = XInternAtom(x->display, "WM_STATE", False);
    std::shared_ptr<X11Desktop> made(new X11Desktop(loop, std::move(x)));
    x11DesktopShared() = made;
    return made;
}

X11Desktop::X11Desktop(rt::MainLoop& loop, std::unique_ptr<X> x) : loop_(loop), x_(std::move(x)) {
    compositing_ = readCompositing();
    // Newer servers name themselves by an extension; every one makes the
    // atom of its commit switch as it starts (another server has it only if
    // a client made it).
    int opcode = 0, event = 0, error = 0;
    xwayland_ = XQueryExtension(x_->display, "XWAYLAND", &opcode, &event, &error) ||
                XInternAtom(x_->display, "_XWAYLAND_ALLOW_COMMITS", True) != None;
    XFlush(x_->display);
    watch_ = loop_.watch(ConnectionNumber(x_->display), [this] { readEvents(); });
}

X11Desktop::~X11Desktop() {
    watch_.cancel();
}

bool X11Desktop::readCompositing() {
    return XGetSelectionOwner(x_->display, x_->cmSelection) != 0;
}

void X11Desktop::addPanel(uint32_t window, Watch watch) {
    Display* d = x_->display;
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    // Kept by the toolkit, which adds its own states to these before it maps
    // the window.
    const Atom states[] = {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                           atom("_NET_WM_STATE_SKIP_PAGER"), atom("_NET_WM_STATE_ABOVE")};
    XChangeProperty(d, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states), 4);
    const long allDesktops = 0xFFFFFFFF;
    XChangeProperty(d, window, atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    // A manager taking the window over marks it so (one that bypasses the
    // manager never is).
    if (watch.managed) XSelectInput(d, window, PropertyChangeMask);
    // Before the toolkit reads the states back.
    XSync(d, False);
    panels_[window] = std::move(watch);
    readQueuedSoon();
}

void X11Desktop::readQueuedSoon() {
    // A round trip reads whatever events had arrived into the library's
    // queue, where the connection's watch no longer sees them: a window
    // mapped over the panels just then would stay above them until some
    // later event.
    if (XQLength(x_->display) == 0) return;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (!alive.expired()) readEvents();
    });
}

void X11Desktop::flushAndCatchUp() {
    // A flush that cannot write at once reads what the server sent
    // meanwhile into the library's queue (a busy server, a large shape):
    // a window mapped just then would stay above the panels.
    XFlush(x_->display);
    readQueuedSoon();
}

void X11Desktop::removePanel(uint32_t window) {
    panels_.erase(window);
}

void X11Desktop::setShape(uint32_t window, const std::vector<QRect>& rects) {
    if (!x_->shape) return;
    std::vector<XRectangle> xr;
    xr.reserve(rects.size());
    for (const QRect& r : rects)
        xr.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()),
                      static_cast<unsigned short>(r.width()),
                      static_cast<unsigned short>(r.height())});
    XShapeCombineRectangles(x_->display, window, ShapeBounding, 0, 0, xr.data(),
                            static_cast<int>(xr.size()), ShapeSet, Unsorted);
    flushAndCatchUp();
}

void X11Desktop::clearShape(uint32_t window) {
    if (!x_->shape) return;
    XShapeCombineMask(x_->display, window, ShapeBounding, 0, 0, 0, ShapeSet);
    flushAndCatchUp();
}

void X11Desktop::setDock(uint32_t window, bool dock) {
    Display* d = x_->display;
    const Atom type =
        XInternAtom(d, dock ? "_NET_WM_WINDOW_TYPE_DOCK" : "_NET_WM_WINDOW_TYPE_NORMAL", False);
    XChangeProperty(d, window, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
    flushAndCatchUp();
}

void X11Desktop::flush() {
    flushAndCatchUp();
}

uint32_t X11Desktop::serverTime() {
    Display* d = x_->display;
    if (!x_->clock) {
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        x_->clock = XCreateWindow(d, x_->root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                  &attributes);
    }
    // Appending nothing changes nothing but still tells of a change, with
    // the server's time.
    XChangeProperty(d, x_->clock, XInternAtom(d, "_VELKA_SERVER_TIME", False), XA_CARDINAL, 32, PropModeAppend,
                    nullptr, 0);
    XEvent e;
    XWindowEvent(d, x_->clock, PropertyChangeMask, &e);
    readQueuedSoon();
    return static_cast<uint32_t>(e.xproperty.time);
}

void X11Desktop::activate(uint32_t window, uint32_t time) {
    Display* d = x_->display;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // an application asking for its own window
    e.xclient.data.l[1] = static_cast<long>(time);
    XSendEvent(d, x_->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    flushAndCatchUp();
}

void X11Desktop::raisePanels() {
    for (const auto& [window, watch] : panels_)
        if (!watch.managed) XRaiseWindow(x_->display, window);
    flushAndCatchUp();
}

void X11Desktop::readEvents() {
    Display* d = x_->display;
    bool restacked = false;
    bool cmChanged = false;
    std::vector<uint32_t> destroyed, managed;
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (x_->fixes && e.type == x_->fixesEvent + XFixesSelectionNotify) {
            cmChanged = true;
            continue;
        }
        switch (e.type) {
            case ConfigureNotify:
                // A manager restacking one of its windows (ours never are).
                if (!e.xconfigure.override_redirect && !panels_.contains(e.xconfigure.window))
                    restacked = true;
                break;
            case MapNotify:
                if (!e.xmap.override_redirect) restacked = true;
                break;
            case DestroyNotify:
                if (panels_.contains(e.xdestroywindow.window))
                    destroyed.push_back(e.xdestroywindow.window);
                break;
            case PropertyNotify:
                if (e.xproperty.atom == x_->wmState && e.xproperty.state == PropertyNewValue &&
                    panels_.contains(e.xproperty.window))
                    managed.push_back(e.xproperty.window);
                break;
            default:
                break;
        }
    }
    if (restacked) raisePanels();
    for (uint32_t window : managed) {
        auto it = panels_.find(window);
        if (it == panels_.end() || !it->second.onManaged) continue;
        auto handler = it->second.onManaged;
        handler();
    }
    for (uint32_t window : destroyed) {
        auto it = panels_.find(window);
        if (it == panels_.end()) continue;
        auto gone = it->second.onDestroyed;
        panels_.erase(it);
        if (gone) gone();
    }
    if (cmChanged) {
        const bool now = readCompositing();
        readQueuedSoon();
        if (now != compositing_) {
            compositing_ = now;
            // A copy: a handler may add or remove panels.
            std::vector<std::function<void()>> handlers;
            for (const auto& [window, watch] : panels_)
                if (watch.onCompositingChanged) handlers.push_back(watch.onCompositingChanged);
            for (auto& h : handlers) h();
        }
    }
}

}  // namespace ui
