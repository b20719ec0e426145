/*
 * Turns the compositor's output and window events into the list of output places covered by a
 * fullscreen front window. Listener callbacks gather details in an Output or a Toplevel, and the
 * end of a batch hands them to NativeWindowStates, which works on plain values and decides which
 * window is in front. Changes then go through `updated`, which recomputes once on a posted pass of
 * the loop and fires `changes` if the result differs. `start` binds everything when the connection
 * is ready and `stop` undoes it when the connection is lost, so the cycle can repeat.
 */
#include "platform/desktop/wayland/WaylandWindows.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace platform {

namespace {

// More windows and outputs than any desktop shows; later ones are not read.
constexpr size_t kMaxWindows = 4096;
constexpr size_t kMaxOutputs = 64;
// More outputs than one window spans.
constexpr size_t kMaxWindowOutputs = 16;
// Window management is read at the version whose events are all handled
// here; later versions only add events of their own.
constexpr uint32_t kManagementVersion = 9;
// Outputs are read with their scale and their end-of-batch event.
constexpr uint32_t kOutputVersion = 3;

// A logical size from pixels and a scale, for compositors without xdg_output.
int32_t logical(int32_t pixels, int32_t scale) {
    // Whole division: 3840 pixels at scale 2 give 1920. A scale of 1 or less leaves the pixels as
    // they are, so zero is never divided by.
    return scale > 1 ? pixels / scale : pixels;
}

}  // namespace

// An output without a place stays in the map but is skipped by `fullscreenAreas` until a usable
// place is set.
void NativeWindowStates::setOutput(uint32_t output, std::optional<PixelRect> place) {
    outputs_[output] = place;
}

void NativeWindowStates::removeOutput(uint32_t output) {
    outputs_.erase(output);
}

// Stamps come from one counter that is raised before use, so the first is 1 and `activatedAt` 0
// can mean never activated. A new window that is already active gets created 1 and activated 2.
void NativeWindowStates::setWindow(uint64_t window, Window state) {
    auto [it, added] = windows_.try_emplace(window);
    Entry& entry = it->second;
    if (added) entry.created = ++clock_;
    // Stamps the change from inactive to active: a window that is told again as active, say after
    // a move, keeps its place in the order. This compares with the old state, so it must run
    // before `entry.state` is replaced.
    if (state.activated && (!entry.state.activated || entry.activatedAt == 0)) entry.activatedAt = ++clock_;
    entry.state = std::move(state);
}

void NativeWindowStates::removeWindow(uint64_t window) {
    windows_.erase(window);
}

// Named outputs decide alone when there are any; the place is consulted only if the list is empty.
// A window with neither, or with an empty place, is on no output.
bool NativeWindowStates::isOn(const Entry& entry, uint32_t output, const PixelRect& place) const {
    const Window& w = entry.state;
    if (!w.outputs.empty()) return std::find(w.outputs.begin(), w.outputs.end(), output) != w.outputs.end();
    if (!w.place || w.place->width <= 0 || w.place->height <= 0) return false;
    // Summed in 64 bits, as x plus half the width can pass the 32-bit range. A window at x 1900,
    // 200 wide, has its centre at 2000 and so counts for an output that starts at 1920, not for
    // the one it begins on.
    const int64_t cx = int64_t(w.place->x) + w.place->width / 2;
    const int64_t cy = int64_t(w.place->y) + w.place->height / 2;
    if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return false;
    return place.contains(int32_t(cx), int32_t(cy));
}

// Picks a front window per output, then looks at whether that one is fullscreen; a fullscreen
// window behind another does not count. A window that names two outputs can be in front on both
// and yield both places.
std::vector<PixelRect> NativeWindowStates::fullscreenAreas() const {
    std::vector<PixelRect> areas;
    for (const auto& [output, place] : outputs_) {
        if (!place) continue;
        const Entry* front = nullptr;
        for (const auto& [id, entry] : windows_) {
            if (entry.state.minimized || !isOn(entry, output, *place)) continue;
            // Pairs compare by activation first and by creation only on a tie. A window created at
            // 1 and activated at 2 beats one created at 3 and never activated: (2, 1) is greater
            // than (0, 3).
            if (!front || std::pair(entry.activatedAt, entry.created) > std::pair(front->activatedAt, front->created))
                front = &entry;
        }
        if (front && front->state.fullscreen) areas.push_back(*place);
    }
    return areas;
}

// One bound output, owning its proxies. The listeners fill the fields piece by piece, and `done`
// publishes them together, so a half-told change of mode or scale is not used. The address is the
// listeners' data pointer and must stay fixed while the proxies live.
struct WaylandWindows::Output {
    WaylandWindows* owner = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0, scale = 1;
    std::optional<PixelRect> logicalPlace;
    ~Output() {
        // The xdg_output extends the wl_output, so it goes first.
        if (xdg) zxdg_output_v1_destroy(xdg);
        if (output) {
            // The release request exists from version 3 on; below that only the client's side of
            // the proxy can be freed.
            if (wl_output_get_version(output) >= 3) wl_output_release(output);
            else wl_output_destroy(output);
        }
    }
    void done() {
        // The logical place wins as a whole over position, mode and scale. If its size or the
        // current mode has not come yet, the width and height are 0 and the output is stored
        // without a place.
        PixelRect place = logicalPlace.value_or(PixelRect{x, y, logical(width, scale), logical(height, scale)});
        owner->states_.setOutput(name, place.width > 0 && place.height > 0 ? std::optional(place) : std::nullopt);
        owner->updated();
    }
};

// One listed window, holding either a `handle` or a `window` proxy depending on the listing in
// use. `pending` survives from batch to batch, since an event may tell only what changed; `commit`
// therefore copies it rather than moving it out.
struct WaylandWindows::Toplevel {
    WaylandWindows* owner = nullptr;
    uint64_t id = 0;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    org_kde_plasma_window* window = nullptr;
    NativeWindowStates::Window pending;
    bool own = false;
    // Its first state is in: each change counts from then on.
    bool live = false;
    ~Toplevel() {
        if (handle) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        if (window) org_kde_plasma_window_destroy(window);
    }
    void commit() {
        live = true;
        // Removes rather than skips, because the window may have been counted before its process
        // id was known.
        if (own) owner->states_.removeWindow(id);
        else owner->states_.setWindow(id, pending);
        owner->updated();
    }
};

// The listeners, which reach the windows' private parts.
struct WaylandWindowsListeners {
    using Output = WaylandWindows::Output;
    using Toplevel = WaylandWindows::Toplevel;

    // Handles the end of a window for both protocols. The erase frees `t` and destroys the proxy
    // whose event is being handled, so the owner is read first and nothing may touch `t`
    // afterwards.
    static void closeWindow(Toplevel* t) {
        WaylandWindows* owner = t->owner;
        owner->states_.removeWindow(t->id);
        owner->updated();
        std::erase_if(owner->windows_, [t](const auto& w) { return w.get() == t; });
    }

    static constexpr wl_output_listener output = {
        [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*, const char*,
           int32_t) {
            auto* o = static_cast<Output*>(data);
            o->x = x;
            o->y = y;
        },
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
            // A compositor may list modes that are not in use; those must not overwrite the size.
            if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
            auto* o = static_cast<Output*>(data);
            o->width = width;
            o->height = height;
        },
        [](void* data, wl_output*) { static_cast<Output*>(data)->done(); },
        [](void* data, wl_output*, int32_t factor) {
            // The lower bound keeps a zero or negative factor out of `logical`.
            static_cast<Output*>(data)->scale = std::clamp(factor, 1, 16);
        },
        [](void*, wl_output*, const char*) {},
        [](void*, wl_output*, const char*) {},
    };

    static constexpr zxdg_output_v1_listener xdgOutput = {
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            auto* o = static_cast<Output*>(data);
            // Position and size come as separate events, so each handler keeps the half the other
            // one set.
            PixelRect place = o->logicalPlace.value_or(PixelRect{});
            place.x = x;
            place.y = y;
            o->logicalPlace = place;
        },
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
            auto* o = static_cast<Output*>(data);
            PixelRect place = o->logicalPlace.value_or(PixelRect{});
            place.width = width;
            place.height = height;
            o->logicalPlace = place;
        },
        // Before version 3 the logical place ends its own batch.
        [](void* data, zxdg_output_v1* xdg) {
            // From version 3 on, the wl_output's own done event ends the batch and reaches the
            // same `done`.
            if (zxdg_output_v1_get_version(xdg) < 3) static_cast<Output*>(data)->done();
        },
        [](void*, zxdg_output_v1*, const char*) {},
        [](void*, zxdg_output_v1*, const char*) {},
    };

    // Maps the proxy in a window's event back to the global name that keys the states. 0 means an
    // output that is not held here: the enter handler drops it, and the leave handler then erases
    // a value that is never in the list.
    static uint32_t outputName(WaylandWindows* owner, wl_output* output) {
        for (const auto& o : owner->outputs_)
            if (o->output == output) return o->name;
        return 0;
    }

    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle = {
        [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
            auto* t = static_cast<Toplevel*>(data);
            const uint32_t name = outputName(t->owner, output);
            auto& outputs = t->pending.outputs;
            if (name && outputs.size() < kMaxWindowOutputs &&
                std::find(outputs.begin(), outputs.end(), name) == outputs.end())
                outputs.push_back(name);
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_output* output) {
            auto* t = static_cast<Toplevel*>(data);
            std::erase(t->pending.outputs, outputName(t->owner, output));
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
            auto* t = static_cast<Toplevel*>(data);
            auto& p = t->pending;
            // The array holds the full set of states, so one that is absent is off and all three
            // must be cleared first.
            p.fullscreen = p.minimized = p.activated = false;
            if (!states) return;
            // Rounds down, so stray bytes at the end are ignored: 10 bytes give 2 states.
            const size_t count = states->size / sizeof(uint32_t);
            for (size_t i = 0; i < count; ++i) {
                uint32_t state;
                std::memcpy(&state, static_cast<const char*>(states->data) + i * sizeof state, sizeof state);
                if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) p.fullscreen = true;
                else if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED) p.minimized = true;
                else if (state == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) p.activated = true;
            }
        },
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Toplevel*>(data)->commit(); },
        [](void* data, zwlr_foreign_toplevel_handle_v1*) { closeWindow(static_cast<Toplevel*>(data)); },
        [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
    };

    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager = {
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
            auto* owner = static_cast<WaylandWindows*>(data);
            if (owner->windows_.size() >= kMaxWindows) {
                // The event has already created this proxy, so a window over the limit must be
                // destroyed here or it would leak.
                zwlr_foreign_toplevel_handle_v1_destroy(handle);
                return;
            }
            auto t = std::make_unique<Toplevel>();
            t->owner = owner;
            t->id = owner->nextWindow_++;
            t->handle = handle;
            // The pointer stays valid after the move below, which moves the owner and not the
            // Toplevel itself.
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &WaylandWindowsListeners::handle, t.get());
            owner->windows_.push_back(std::move(t));
        },
        [](void* data, zwlr_foreign_toplevel_manager_v1* manager) {
            auto* owner = static_cast<WaylandWindows*>(data);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            // Cleared so that `stop` does not destroy the manager a second time. Windows already
            // listed keep their own handles.
            owner->toplevels_ = nullptr;
        },
    };

    // `flags` is the whole state as a bit mask, so each field is set or cleared by its bit and
    // other bits are ignored.
    static void setFlags(Toplevel* t, uint32_t flags) {
        t->pending.fullscreen = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_FULLSCREEN;
        t->pending.minimized = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_MINIMIZED;
        t->pending.activated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    }

    // Window management has no end-of-batch event after the initial
    // state: each change stands on its own from then on.
    static void changed(Toplevel* t) {
        // Before the initial state the details just gather in `pending`. If the process id is
        // among them, an own window is never counted, not even briefly.
        if (t->live) t->commit();
    }

    static constexpr org_kde_plasma_window_listener window = {
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void* data, org_kde_plasma_window*, uint32_t flags) {
            auto* t = static_cast<Toplevel*>(data);
            setFlags(t, flags);
            changed(t);
        },
        [](void*, org_kde_plasma_window*, int32_t) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void* data, org_kde_plasma_window*) { closeWindow(static_cast<Toplevel*>(data)); },
        [](void* data, org_kde_plasma_window*) { static_cast<Toplevel*>(data)->commit(); },
        [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
        [](void* data, org_kde_plasma_window*, int32_t x, int32_t y, uint32_t width, uint32_t height) {
            auto* t = static_cast<Toplevel*>(data);
            // The size is unsigned on the wire. Without the limit, 3000000000 would turn into a
            // negative width and `isOn` would take the window for empty.
            t->pending.place = PixelRect{x, y, int32_t(std::min<uint32_t>(width, INT32_MAX)),
                                         int32_t(std::min<uint32_t>(height, INT32_MAX))};
            changed(t);
        },
        [](void*, org_kde_plasma_window*) {},
        [](void* data, org_kde_plasma_window*, uint32_t pid) {
            auto* t = static_cast<Toplevel*>(data);
            // This process's own windows do not hide its island.
            t->own = pid == uint32_t(::getpid());
            changed(t);
        },
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
        [](void*, org_kde_plasma_window*, const char*) {},
    };

    static constexpr org_kde_plasma_window_management_listener management = {
        [](void*, org_kde_plasma_window_management*, uint32_t) {},
        [](void* data, org_kde_plasma_window_management* management, uint32_t id) {
            auto* owner = static_cast<WaylandWindows*>(data);
            // No proxy exists yet at this point, so a window over the limit is simply not asked
            // for.
            if (owner->windows_.size() >= kMaxWindows) return;
            auto t = std::make_unique<Toplevel>();
            t->owner = owner;
            t->id = owner->nextWindow_++;
            t->window = org_kde_plasma_window_management_get_window(management, id);
            org_kde_plasma_window_add_listener(t->window, &WaylandWindowsListeners::window, t.get());
            owner->windows_.push_back(std::move(t));
            // Asking for the window is a request, and its events come only once that request has
            // been sent.
            owner->connection_.flushSoon();
        },
        [](void*, org_kde_plasma_window_management*, wl_array*) {},
        [](void*, org_kde_plasma_window_management*, const char*) {},
        [](void*, org_kde_plasma_window_management*, uint32_t, const char*) {},
    };
};

// Covers a connection that is ready already as well as one that becomes ready later; `started_`
// keeps the two paths from binding twice.
WaylandWindows::WaylandWindows(WaylandConnection& connection) : connection_(connection) {
    // Made again on each connection, as the compositor tells its windows
    // anew.
    subscriptions_ += connection_.ready().sink(lifetime_.guard([this](const rt::Unit&) { start(); }));
    subscriptions_ += connection_.lost().sink(lifetime_.guard([this](const rt::Unit&) {
        // The proxies have to go within this handler. The states are then emptied, so the posted
        // update reports no fullscreen areas until a new connection lists windows again.
        stop();
        states_ = NativeWindowStates();
        updated();
    }));
    if (connection_.isReady()) start();
    subscriptions_ += connection_.globalAdded().sink(lifetime_.guard([this](const WaylandConnection::Global& g) {
        if (g.interface == wl_output_interface.name) addOutput(g.name);
    }));
    subscriptions_ += connection_.globalRemoved().sink(lifetime_.guard([this](const uint32_t& name) {
        // Withdrawals of every kind of global arrive here; an unchanged count means the name was
        // not one of the outputs held.
        const auto before = outputs_.size();
        std::erase_if(outputs_, [name](const auto& o) { return o->name == name; });
        if (outputs_.size() == before) return;
        states_.removeOutput(name);
        updated();
    }));
}

WaylandWindows::~WaylandWindows() {
    stop();
    // Destroying the proxies queued requests that still have to be sent, unless the connection is
    // gone.
    if (!connection_.isLost()) connection_.flushSoon();
}

// Destroys what was made from the managers before the managers themselves. Nulling the pointers
// makes a second call harmless and lets `start` bind anew. The states are left to the caller.
void WaylandWindows::stop() {
    windows_.clear();
    outputs_.clear();
    if (toplevels_) zwlr_foreign_toplevel_manager_v1_destroy(toplevels_);
    if (management_) org_kde_plasma_window_management_destroy(management_);
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    toplevels_ = nullptr;
    management_ = nullptr;
    xdgOutputs_ = nullptr;
    source_ = Source::none;
    started_ = false;
}

void WaylandWindows::start() {
    if (started_) return;
    started_ = true;
    // Bound before the outputs, as `addOutput` asks for a logical place only if this manager is
    // there. The outputs in turn come before the window listing, whose events refer to them by
    // proxy.
    xdgOutputs_ = connection_.bind<zxdg_output_manager_v1>(&zxdg_output_manager_v1_interface, 1, 3);
    for (const auto& g : connection_.globals())
        if (g.interface == wl_output_interface.name) addOutput(g.name);
    // Version 2 is the first that tells the fullscreen state. Window management is tried only if
    // this fails, so a compositor that offers both does not have its windows listed twice.
    toplevels_ = connection_.bind<zwlr_foreign_toplevel_manager_v1>(&zwlr_foreign_toplevel_manager_v1_interface, 2, 3);
    if (toplevels_) {
        source_ = Source::foreignToplevels;
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevels_, &WaylandWindowsListeners::manager, this);
    } else if ((management_ = connection_.bind<org_kde_plasma_window_management>(
                    &org_kde_plasma_window_management_interface, 6, kManagementVersion))) {
        source_ = Source::windowManagement;
        org_kde_plasma_window_management_add_listener(management_, &WaylandWindowsListeners::management, this);
    }
    connection_.flushSoon();
}

// Reached from `start` and from `globalAdded`, so a name that is already held is ignored.
void WaylandWindows::addOutput(uint32_t name) {
    if (outputs_.size() >= kMaxOutputs) return;
    for (const auto& o : outputs_)
        if (o->name == name) return;
    const WaylandConnection::Global* global = nullptr;
    for (const auto& g : connection_.globals())
        if (g.name == name) global = &g;
    // Version 1 has no scale and no done event, so nothing would end its batch.
    if (!global || global->version < 2) return;
    auto o = std::make_unique<Output>();
    o->owner = this;
    o->name = name;
    // Binds at the lower version: a global at 4 is bound at 3, and one at 2 stays at 2 and is
    // later destroyed without a release.
    o->output = static_cast<wl_output*>(connection_.bind(*global, &wl_output_interface, kOutputVersion));
    if (!o->output) return;
    wl_output_add_listener(o->output, &WaylandWindowsListeners::output, o.get());
    if (xdgOutputs_) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o->output);
        zxdg_output_v1_add_listener(o->xdg, &WaylandWindowsListeners::xdgOutput, o.get());
    }
    outputs_.push_back(std::move(o));
    connection_.flushSoon();
}

// Gathers the changes of one pass: three windows committed together cause one computation. The
// guard drops the posted call if this object is gone by then.
void WaylandWindows::updated() {
    if (updatePosted_) return;
    updatePosted_ = true;
    connection_.loop().post(lifetime_.guard([this] {
        // Cleared first, so that a change made by a `changes` handler posts another update.
        updatePosted_ = false;
        auto areas = states_.fullscreenAreas();
        if (areas == areas_) return;
        // Stored before the send, since handlers read the new areas through `fullscreenAreas`.
        areas_ = std::move(areas);
        changes_.send(rt::Unit{});
    }));
}

}  // namespace platform
