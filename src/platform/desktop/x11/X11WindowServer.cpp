/*
 * Keeps a record of each window the window manager lists on the root window and answers from these
 * records which windows show, which is in front on each monitor and which is active. Replies to
 * root properties set the lists; setClientList() begins watching new windows and reads them, and
 * later events reread just the property or geometry concerned. Replies note what differs in
 * pending_, and announce() sends that as one Change. The queries use stored state only and ask the
 * server nothing.
 */
#include "platform/desktop/x11/X11WindowServer.h"

#include <algorithm>
#include <cstring>

#include "platform/desktop/x11/X11Resources.h"
#include "rt/Text.h"

namespace platform {

namespace {

// More windows than any desktop holds; a longer list is cut.
constexpr uint32_t kMaxClients = 4096;
constexpr uint32_t kMaxStates = 64;
constexpr uint32_t kMaxTypes = 16;
// WM_CLASS is two short names: 256 bytes is plenty.
constexpr uint32_t kClassUnits = 64;
// The desktop value of a window that shows on every desktop.
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
// The type given to a monitor's space when its front window is fullscreen; other spaces get 0.
constexpr int64_t kFullscreenSpace = 4;
// A window that is both a dock and kept above is reported with this layer, as the dock is tested
// first.
constexpr int64_t kDockLayer = 20;
constexpr int64_t kAboveLayer = 3;

// The order is fixed: Atoms picks its members out of the answer by position, so a name added,
// removed or moved here needs the same done there.
const char* const kAtomNames[] = {
    "_NET_CLIENT_LIST",      "_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW",
    "_NET_CURRENT_DESKTOP",  "_NET_WM_PID",               "_NET_WM_STATE",
    "_NET_WM_WINDOW_TYPE",   "_NET_WM_DESKTOP",           "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_STATE_HIDDEN",  "_NET_WM_STATE_ABOVE",       "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
};

}  // namespace

// The thirteen atoms of kAtomNames, positions 0 to 12. The object exists only once the server has
// answered, so a null atoms_ also means that nothing has been read yet.
struct X11WindowServer::Atoms {
    xcb_atom_t clientList, stacking, active, currentDesktop, pid, state, type, desktop, fullscreen,
        hidden, above, dock, desktopType;
    explicit Atoms(const std::vector<xcb_atom_t>& a)
        : clientList(a[0]), stacking(a[1]), active(a[2]), currentDesktop(a[3]), pid(a[4]),
          state(a[5]), type(a[6]), desktop(a[7]), fullscreen(a[8]), hidden(a[9]), above(a[10]),
          dock(a[11]), desktopType(a[12]) {}
};

// `screens` may be null; then there are no front windows or spaces, and window bounds are given in
// plain pixels. Nothing is read until the atoms are in and start() runs.
X11WindowServer::X11WindowServer(X11Connection& x, const X11Screens* screens, int ownPID)
    : x_(x), screens_(screens), ownPID_(ownPID) {
    subscriptions_ += x_.events().sink(
        lifetime_.guard([this](const xcb_generic_event_t* const& event) { onEvent(event); }));
    // Whatever the replies and events noted in pending_ goes out here together, so a window that
    // changes in several ways does not cause a message for each.
    subscriptions_ += x_.afterBatch().sink(lifetime_.guard([this](const rt::Unit&) { announce(); }));
    // Another arrangement may put a fullscreen window on another screen.
    if (screens_)
        subscriptions_ += screens_->didChangeScreenParameters().sink(
            lifetime_.guard([this](const rt::Unit&) { pending_.windows = true; }));
    x_.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    x_.atoms(std::vector<std::string>(std::begin(kAtomNames), std::end(kAtomNames)),
             lifetime_.guard([this](const std::vector<xcb_atom_t>& atoms) { start(atoms); }));
}

X11WindowServer::~X11WindowServer() {
    // The windows stop telling this connection about themselves.
    if (x_.isLost()) return;
    // An empty event mask ends the selection made in setClientList(). The connection is only
    // referred to here and may outlive this object.
    const uint32_t none = 0;
    for (const auto& record : records_)
        xcb_change_window_attributes(x_.get(), record.client.window, XCB_CW_EVENT_MASK, &none);
    // xcb holds requests back in a buffer, so they are pushed out now, with nothing later here to
    // do it.
    xcb_flush(x_.get());
}

// The client list is read last, so the desktop and the active window are known before the first
// records are made.
void X11WindowServer::start(const std::vector<xcb_atom_t>& atoms) {
    atoms_ = std::make_unique<Atoms>(atoms);
    readRoot(atoms_->currentDesktop);
    readRoot(atoms_->active);
    // This answer comes before there are any records, so all its windows are filtered out. It
    // still settles hasStacking_, and setClientList() reads the order again once it knows the
    // windows.
    readRoot(atoms_->stacking);
    readRoot(atoms_->clientList);
}

// The pointer leads into records_ and is void as soon as that vector is rebuilt or erased from.
// Reply callbacks therefore keep the window's number and search again.
X11WindowServer::Record* X11WindowServer::find(uint32_t window) {
    for (auto& record : records_)
        if (record.client.window == window) return &record;
    return nullptr;
}

const X11WindowServer::Record* X11WindowServer::find(uint32_t window) const {
    for (const auto& record : records_)
        if (record.client.window == window) return &record;
    return nullptr;
}

void X11WindowServer::onEvent(const xcb_generic_event_t* event) {
    // Events before the atoms are known can be dropped, because start() reads the root properties
    // afterwards anyway.
    if (!atoms_) return;
    // Window managers also send made-up ConfigureNotify events, which carry the top bit; without
    // the mask they would be missed.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (e->window == x_.root()) {
            if (e->atom == atoms_->clientList || e->atom == atoms_->stacking ||
                e->atom == atoms_->active || e->atom == atoms_->currentDesktop)
                readRoot(e->atom);
        } else if (find(e->window)) {
            readClient(e->window, e->atom);
        }
    } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        // The position in the event may be relative to the manager's frame around the window, so
        // the event serves only as a signal and the place is read anew.
        if (e->window != x_.root() && find(e->window)) readGeometry(e->window);
    } else if (type == XCB_DESTROY_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (find(e->window)) {
            // Removed at once, without waiting for the manager to shorten its list. Answers still
            // on their way find no record and are dropped, and an active_ that still names the
            // window yields no client.
            std::erase_if(records_, [&](const Record& r) { return r.client.window == e->window; });
            std::erase(clientList_, e->window);
            std::erase(stacking_, e->window);
            pending_.clients = true;
        }
    }
}

// Reads one root property and compares the answer with the stored value, so a property rewritten
// with the same content is not reported.
void X11WindowServer::readRoot(xcb_atom_t property) {
    const bool list = property == atoms_->clientList || property == atoms_->stacking;
    // The server returns no values for a property of another type, so a mistyped one reads as
    // empty.
    const xcb_atom_t type = list ? XCB_ATOM_WINDOW : property == atoms_->active ? XCB_ATOM_WINDOW
                                                                                : XCB_ATOM_CARDINAL;
    const auto cookie =
        xcb_get_property(x_.get(), 0, x_.root(), property, type, 0, list ? kMaxClients : 1);
    x_.expect<xcb_get_property_reply_t>(
        cookie.sequence, lifetime_.guard([this, property](const xcb_get_property_reply_t* reply) {
            auto items = propertyItems(reply);
            if (property == atoms_->clientList) {
                // Tells a manager with no windows, where the property exists but is empty, from no
                // manager's list at all. The queries answer an empty list in the first case and
                // none in the second.
                managed_ = reply && reply->type == XCB_ATOM_WINDOW;
                setClientList(std::move(items));
            } else if (property == atoms_->stacking) {
                hasStacking_ = reply && reply->type == XCB_ATOM_WINDOW;
                // Only windows with a record stay. One that is stacked before it is listed comes
                // back through the reading at the end of setClientList().
                std::erase_if(items, [this](uint32_t w) { return !find(w); });
                if (items != stacking_) {
                    stacking_ = std::move(items);
                    pending_.windows = true;
                }
            } else if (property == atoms_->active) {
                // 0 stands for no active window. It never matches a record, since setClientList()
                // drops zeros.
                const uint32_t active = items.empty() ? 0 : items[0];
                if (active != active_) {
                    active_ = active;
                    pending_.active = true;
                }
            } else if (property == atoms_->currentDesktop) {
                // Left unset when the property is missing; visible() then does not sort windows by
                // desktop.
                std::optional<uint32_t> desktop;
                if (!items.empty()) desktop = items[0];
                if (desktop != currentDesktop_) {
                    currentDesktop_ = desktop;
                    // Other windows show there.
                    pending_.spaces = pending_.windows = true;
                }
            }
        }));
}

// Makes records_ follow the manager's list: known windows keep their record, new ones are watched
// and read, and those that left are no longer watched.
void X11WindowServer::setClientList(std::vector<uint32_t> windows) {
    // A window listed twice is one window.
    std::vector<uint32_t> unique;
    // Zeros and repetitions go, and the first place counts: 5, 0, 7, 5 becomes 5, 7.
    for (uint32_t w : windows)
        if (w != 0 && std::find(unique.begin(), unique.end(), w) == unique.end()) unique.push_back(w);
    // The order is compared as well, so a mere reordering passes on and is reported, though it
    // causes no new reads.
    if (unique == clientList_) return;
    std::vector<Record> kept;
    for (uint32_t w : unique) {
        if (Record* existing = find(w)) {
            // Moved whole, so answers still awaited and a geometry reading under way carry on with
            // the same counts and flags.
            kept.push_back(std::move(*existing));
            continue;
        }
        Record record;
        record.client.window = w;
        kept.push_back(std::move(record));
        // Its changes from now on, then everything about it: the answers
        // come after the selection took effect, so nothing falls between.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_.get(), w, XCB_CW_EVENT_MASK, &mask);
    }
    // Windows no longer listed are no longer watched.
    const uint32_t none = 0;
    for (const auto& record : records_)
        if (std::find(unique.begin(), unique.end(), record.client.window) == unique.end())
            xcb_change_window_attributes(x_.get(), record.client.window, XCB_CW_EVENT_MASK, &none);
    // Has to be worked out before clientList_ is replaced below, as it is the old list that tells
    // which windows are new.
    std::vector<uint32_t> added;
    for (uint32_t w : unique)
        if (std::find(clientList_.begin(), clientList_.end(), w) == clientList_.end()) added.push_back(w);
    // The new records must be in place before the reads further down: readGeometry() does nothing
    // for a window without one, and the stacking order is filtered against them.
    records_ = std::move(kept);
    clientList_ = std::move(unique);
    std::erase_if(stacking_, [this](uint32_t w) { return !find(w); });
    pending_.clients = true;
    x_.flushSoon();
    // Six answers per new window, five properties and the geometry, and each lowers its `unread`.
    // clients() shows the window only at zero, so a read added here has to be matched by the count
    // `unread` starts from.
    for (uint32_t w : added) {
        for (xcb_atom_t property : {atoms_->pid, atoms_->state, atoms_->type, atoms_->desktop,
                                    xcb_atom_t(XCB_ATOM_WM_CLASS)})
            readClient(w, property);
        readGeometry(w);
    }
    // The stacking order names the new windows too.
    if (!added.empty()) readRoot(atoms_->stacking);
}

// Reads one property of one window and, when the answer comes, updates the part of the record that
// belongs to it. Lengths are in 32-bit units.
void X11WindowServer::readClient(uint32_t window, xcb_atom_t property) {
    uint32_t length = 0;
    xcb_atom_t type = XCB_ATOM_CARDINAL;
    if (property == atoms_->pid || property == atoms_->desktop) {
        length = 1;
    } else if (property == atoms_->state) {
        length = kMaxStates;
        type = XCB_ATOM_ATOM;
    } else if (property == atoms_->type) {
        length = kMaxTypes;
        type = XCB_ATOM_ATOM;
    } else if (property == XCB_ATOM_WM_CLASS) {
        length = kClassUnits;
        type = XCB_ATOM_STRING;
    } else {
        // Properties that are not followed, such as a title, cost no request when they change.
        return;
    }
    const auto cookie = xcb_get_property(x_.get(), 0, window, property, type, 0, length);
    x_.expect<xcb_get_property_reply_t>(
        cookie.sequence,
        lifetime_.guard([this, window, property](const xcb_get_property_reply_t* reply) {
            // The list may have changed since the request, so the window can be gone or its record
            // moved.
            Record* record = find(window);
            if (!record) return;
            // The first reads' answers come before any later one's.
            const bool first = record->unread > 0;
            if (first) --record->unread;
            Client& c = record->client;
            // Kept to see whether the answer altered anything, whichever property it was.
            const Client before = c;
            const auto items = propertyItems(reply);
            if (property == atoms_->pid) {
                // Cleared first, so that a removed property or a number outside 1 to INT32_MAX
                // leaves no process id instead of the old one.
                c.pid.reset();
                if (!items.empty() && items[0] > 0 && items[0] <= INT32_MAX) c.pid = int32_t(items[0]);
            } else if (property == atoms_->desktop) {
                c.desktop.reset();
                if (!items.empty()) c.desktop = items[0];
            } else if (property == atoms_->state) {
                // The states are an unordered set, and one missing from it is off, so all three
                // flags are set anew from each answer.
                auto has = [&](xcb_atom_t a) {
                    return std::find(items.begin(), items.end(), a) != items.end();
                };
                c.fullscreen = has(atoms_->fullscreen);
                c.hidden = has(atoms_->hidden);
                c.above = has(atoms_->above);
            } else if (property == atoms_->type) {
                // The first type the window names is its own.
                c.dock = !items.empty() && items[0] == atoms_->dock;
                c.desktopWindow = !items.empty() && items[0] == atoms_->desktopType;
            } else if (property == XCB_ATOM_WM_CLASS) {
                auto names = windowClassNames(propertyText(reply));
                c.instance = std::move(names.instance);
                c.className = std::move(names.className);
            }
            // Stands before the comparison below, because the last of the first answers completes
            // the window even if it changed no value.
            if (first && record->unread == 0) pending_.clients = true;
            if (c == before) return;
            // The process id and the class say whose window it is and count as a change of
            // clients; the rest decides whether and how it shows.
            if (property == atoms_->pid || property == XCB_ATOM_WM_CLASS) pending_.clients = true;
            else pending_.windows = true;
            // A window going fullscreen or back is moved by the manager.
            if (property == atoms_->state) readGeometry(window);
        }));
}

// Needs two answers, size and place, and joins them when the second comes in.
void X11WindowServer::readGeometry(uint32_t window) {
    Record* record = find(window);
    if (!record) return;
    // One reading per window at a time. During a drag many events may arrive, and however many do,
    // a single further reading follows and gets the latest place.
    if (record->geometryBusy) {
        record->geometryAgain = true;
        return;
    }
    record->geometryBusy = true;
    // Shared by the two callbacks. The size is asked for first and so answered first, which lets
    // the second callback use it.
    auto size = std::make_shared<std::optional<std::pair<int32_t, int32_t>>>();
    const auto geometry = xcb_get_geometry(x_.get(), window);
    x_.expect<xcb_get_geometry_reply_t>(geometry.sequence,
                                        [size](const xcb_get_geometry_reply_t* reply) {
                                            if (reply) *size = {reply->width, reply->height};
                                        });
    // The geometry's own x and y are relative to the parent, often the manager's frame;
    // translating the window's corner 0,0 gives its place on the root.
    const auto place = xcb_translate_coordinates(x_.get(), window, x_.root(), 0, 0);
    x_.expect<xcb_translate_coordinates_reply_t>(
        place.sequence,
        lifetime_.guard([this, window, size](const xcb_translate_coordinates_reply_t* reply) {
            Record* record = find(window);
            if (!record) return;
            record->geometryBusy = false;
            // A failed answer counts as well, or a window that could not be measured would stay
            // incomplete for good.
            if (record->unread > 0 && --record->unread == 0) pending_.clients = true;
            // Stays empty if either answer is missing, and visible() then leaves the window out.
            std::optional<PixelRect> pixels;
            if (reply && *size)
                pixels = PixelRect{reply->dst_x, reply->dst_y, (*size)->first, (*size)->second};
            if (pixels != record->client.pixels) {
                record->client.pixels = pixels;
                pending_.windows = true;
            }
            if (record->geometryAgain) {
                // Cleared before the call, which finds geometryBusy already false and so really
                // starts a new reading.
                record->geometryAgain = false;
                readGeometry(window);
            }
        }));
}

bool X11WindowServer::visible(const Client& c) const {
    // Callers rely on this test of pixels: after visible() has said yes they use the rectangle
    // without checking it again.
    if (c.hidden || c.desktopWindow || !c.pixels) return false;
    // Hides a window only if both desktops are known and differ: one on desktop 1 is hidden while
    // 0 is current, but one on all desktops or with no desktop set shows.
    if (c.desktop && currentDesktop_ && *c.desktop != kAllDesktops && *c.desktop != *currentDesktop_)
        return false;
    return true;
}

// Gives one entry per monitor, in the order of monitors(). A window belongs to the monitor that
// holds its centre, and the topmost one that qualifies decides alone.
std::vector<X11WindowServer::FrontWindow> X11WindowServer::frontWindows() const {
    std::vector<FrontWindow> fronts;
    if (!screens_) return fronts;
    // Both lists are walked from the end, as the stacking order runs from bottom to top. Without a
    // stacking order the client list takes its place.
    const auto& order = hasStacking_ ? stacking_ : clientList_;
    for (const auto& monitor : screens_->monitors()) {
        FrontWindow front;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const Record* record = find(*it);
            if (!record) continue;
            const Client& c = record->client;
            // Panels and this process's own windows are passed over, so that they do not hide a
            // fullscreen window beneath them.
            if (!visible(c) || c.dock || (c.pid && *c.pid == ownPID_)) continue;
            // Added in 64 bits and checked before narrowing. A window at x 1900 and 400 wide has
            // its centre at 2100 and so belongs to a monitor starting at 1920, not to the one
            // where its corner lies.
            const int64_t cx = int64_t(c.pixels->x) + c.pixels->width / 2;
            const int64_t cy = int64_t(c.pixels->y) + c.pixels->height / 2;
            if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) continue;
            if (!monitor.pixels.contains(int32_t(cx), int32_t(cy))) continue;
            front.type = c.fullscreen ? kFullscreenSpace : 0;
            // Independent of the fullscreen state: a window that matches the monitor's rectangle
            // exactly covers it even with type 0.
            front.covers = *c.pixels == monitor.pixels;
            break;
        }
        // The areas from setNativeFullscreen() are matched by the monitor's own centre, and a
        // match replaces whatever the X windows gave.
        const int32_t cx = int32_t(int64_t(monitor.pixels.x) + monitor.pixels.width / 2);
        const int32_t cy = int32_t(int64_t(monitor.pixels.y) + monitor.pixels.height / 2);
        for (const auto& area : nativeFullscreen_)
            if (area.contains(cx, cy)) front = {kFullscreenSpace, true};
        fronts.push_back(front);
    }
    return fronts;
}

std::vector<int64_t> X11WindowServer::spaceTypes() const {
    std::vector<int64_t> types;
    for (const auto& front : frontWindows()) types.push_back(front.type);
    return types;
}

std::optional<std::vector<DisplaySpaces>> X11WindowServer::managedDisplaySpaces() const {
    // The compositor's own fullscreen windows count without an X window
    // manager's list: sway's X server has none until an X window maps.
    if (!screens_ || (!managed_ && nativeFullscreen_.empty())) return std::nullopt;
    const auto screens = screens_->screens();
    const auto types = spaceTypes();
    // Screens and types are paired by index, which works only while both lists have one entry per
    // monitor. If they differ in length there is no answer instead of a wrong pairing.
    if (screens.empty() || screens.size() != types.size()) return std::nullopt;
    std::vector<DisplaySpaces> spaces;
    for (size_t i = 0; i < screens.size(); ++i)
        spaces.push_back({screens[i].uuid, types[i]});
    return spaces;
}

// Lists the windows from front to back. Unlike frontWindows() it keeps panels and this process's
// own windows, and it gives none, not an empty list, when there is no manager's list.
std::optional<std::vector<WindowInfo>> X11WindowServer::onScreenWindows() const {
    if (!managed_) return std::nullopt;
    std::vector<WindowInfo> windows;
    const auto& order = hasStacking_ ? stacking_ : clientList_;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Record* record = find(*it);
        if (!record || !visible(record->client)) continue;
        const Client& c = record->client;
        WindowInfo info;
        info.number = c.window;
        info.ownerPID = c.pid;
        info.layer = c.dock ? kDockLayer : c.above ? kAboveLayer : 0;
        info.bounds = screens_ ? screens_->windowServerRect(*c.pixels)
                               : rt::Rect{double(c.pixels->x), double(c.pixels->y),
                                          double(c.pixels->width), double(c.pixels->height)};
        windows.push_back(info);
    }
    return windows;
}

// In the manager's order. Windows whose first answers are not all in are left out, so nobody sees
// one without the class or process id it does have.
std::vector<X11WindowServer::Client> X11WindowServer::clients() const {
    std::vector<Client> out;
    for (uint32_t w : clientList_)
        if (const Record* record = find(w); record && record->unread == 0) out.push_back(record->client);
    return out;
}

std::optional<X11WindowServer::Client> X11WindowServer::activeClient() const {
    if (const Record* record = find(active_); record && record->unread == 0) return record->client;
    return std::nullopt;
}

// In server pixels, not scaled. It needs only the rectangle, so it may answer while activeClient()
// still waits for the window's other properties.
std::optional<std::pair<int32_t, int32_t>> X11WindowServer::activeCentre() const {
    const Record* record = find(active_);
    if (!record || !record->client.pixels) return std::nullopt;
    const PixelRect& p = *record->client.pixels;
    return std::pair<int32_t, int32_t>{int32_t(int64_t(p.x) + p.width / 2),
                                       int32_t(int64_t(p.y) + p.height / 2)};
}

// True means that the request was queued, not that the window became active. That shows later,
// when the manager changes the active window property and readRoot() notes it.
bool X11WindowServer::activate(uint32_t window) {
    if (!atoms_ || x_.isLost() || !find(window)) return false;
    xcb_client_message_event_t message;
    // The unused data fields go out over the wire too and have to be zero.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atoms_->active;
    // Source 2: a pager, which window managers obey without weighing the
    // request against the user's focus.
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = active_;
    // Sent to the root with these masks so that it reaches the window manager, which is the client
    // that holds the root's substructure redirection.
    xcb_send_event(x_.get(), 0, x_.root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    x_.flushSoon();
    return true;
}

// Takes the fullscreen areas of windows the X server does not list, in its pixels. The same areas
// in the same order change nothing.
void X11WindowServer::setNativeFullscreen(std::vector<PixelRect> areas) {
    if (areas == nativeFullscreen_) return;
    nativeFullscreen_ = std::move(areas);
    pending_.windows = true;
    // Called directly, since no X event need follow that would bring the announcement about.
    announce();
}

// Sends what has gathered in pending_ as one change, and nothing if nothing has.
void X11WindowServer::announce() {
    Change change = pending_;
    // Emptied before sending, so that whatever a subscriber sets off during the call is kept for
    // the next announcement.
    pending_ = {};
    if (change.clients || change.windows) {
        auto spaces = frontWindows();
        // A moved window often leaves the front windows as they were. Comparing with the last ones
        // reports a change of spaces only when a type or a covering differs, or when the current
        // desktop changed and set the flag already.
        if (spaces != lastSpaces_) {
            lastSpaces_ = std::move(spaces);
            change.spaces = true;
        }
    }
    if (change.clients || change.active || change.spaces || change.windows) changes_.send(change);
}

}  // namespace platform
