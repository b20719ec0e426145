/*
 * Turns the compositor's outputs into a plain list of logical rectangles, scales and connector
 * names. Globals announced on the connection enter through `add`, which binds a proxy; the
 * listeners then collect its properties in an `Output`, and the output's done event makes `update`
 * rebuild the list and call `changed_`. The logical place comes from xdg_output when there is one,
 * otherwise it is worked out from the mode and scale.
 */
#include "ui/hosting/wayland/WaylandOutputs.h"

#include <wayland-client.h>

#include <algorithm>
#include <string>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace ui {

struct WaylandOutputs::Output {
    WaylandOutputs* owner = nullptr;
    uint32_t name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    QPoint position;  // wl_output's, for a compositor without xdg_output
    QSize mode;
    QPoint logicalPosition;
    QSize logicalSize;
    bool hasLogical = false;
    int scale = 1;
    std::string connector;
    // Set by the first done event and never cleared; until then `update` leaves the output out, as
    // its properties may be incomplete.
    bool done = false;
    ~Output() {
        if (xdg) zxdg_output_v1_destroy(xdg);
        if (!output) return;
        // The release request exists only from version 3; for an older output just the client's
        // proxy can be destroyed.
        if (wl_output_get_version(output) >= 3) wl_output_release(output);
        else wl_output_destroy(output);
    }
};

// The listeners: plain functions the connection calls while it is read.
struct WaylandOutputsListeners {
    using Output = WaylandOutputs::Output;
    static constexpr int kMostPoints = WaylandOutputs::kMostPoints;
    static constexpr int kMostScale = WaylandOutputs::kMostScale;

    static void geometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                         const char*, int32_t) {
        static_cast<Output*>(data)->position = {x, y};
    }
    static void mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        auto* o = static_cast<Output*>(data);
        // An output may list several modes and only the current one counts; a size out of range
        // leaves the former mode in place.
        if ((flags & WL_OUTPUT_MODE_CURRENT) && width > 0 && height > 0 && width <= kMostPoints * kMostScale &&
            height <= kMostPoints * kMostScale)
            o->mode = {width, height};
    }
    static void done(void* data, wl_output*) {
        auto* o = static_cast<Output*>(data);
        o->done = true;
        // Properties arrive one event at a time, so the list is rebuilt here rather than in each
        // handler, and nobody sees a new mode paired with an old scale.
        o->owner->update();
    }
    static void scale(void* data, wl_output*, int32_t factor) {
        // Never below 1, because `update` divides the mode by it.
        static_cast<Output*>(data)->scale = std::clamp(factor, 1, kMostScale);
    }
    // These four entries cover wl_output up to version 3, the number given to `bind` in `add`;
    // version 4 brings further events that would need handlers here.
    static constexpr wl_output_listener output{geometry, mode, done, scale};

    static void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        static_cast<Output*>(data)->logicalPosition = {x, y};
    }
    static void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* o = static_cast<Output*>(data);
        // A refused size leaves `hasLogical` as it was, so an output that never had a good one
        // falls back to its mode.
        if (width <= 0 || height <= 0 || width > kMostPoints || height > kMostPoints) return;
        o->logicalSize = {width, height};
        o->hasLogical = true;
    }
    static void xdgDone(void*, zxdg_output_v1*) {
        // Version 3 sends wl_output.done instead; older ones send both.
    }
    static void xdgName(void* data, zxdg_output_v1*, const char* name) {
        static_cast<Output*>(data)->connector = std::string(name ? name : "").substr(0, 64);
    }
    static void xdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener xdgOutput{logicalPosition, logicalSize, xdgDone, xdgName,
                                                      xdgDescription};
};

WaylandOutputs::WaylandOutputs(platform::WaylandConnection& connection, std::function<void()> changed)
    : connection_(connection), changed_(std::move(changed)) {
    // Looked up before the outputs are added, so that each can ask for its logical place straight
    // away, whatever order the globals come in.
    if (const auto* g = connection_.find(zxdg_output_manager_v1_interface.name); g && g->version >= 2)
        xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(
            connection_.bind(*g, &zxdg_output_manager_v1_interface, 3));
    for (const auto& g : connection_.globals()) add(g);
    subscriptions_ += connection_.globalAdded().sink(
        lifetime_.guard([this](const platform::WaylandConnection::Global& g) { add(g); }));
    subscriptions_ += connection_.globalRemoved().sink(lifetime_.guard([this](uint32_t name) { remove(name); }));
}

WaylandOutputs::~WaylandOutputs() {
    // The outputs destroy their own proxies, and do so before the manager that made the xdg ones
    // goes.
    all_.clear();
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
}

wl_output* WaylandOutputs::proxy(uint32_t name) const {
    for (const auto& o : all_)
        if (o->name == name) return o->output;
    return nullptr;
}

void WaylandOutputs::add(const platform::WaylandConnection::Global& g) {
    if (g.interface == zxdg_output_manager_v1_interface.name && !xdgOutputs_ && g.version >= 2) {
        xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(connection_.bind(g, &zxdg_output_manager_v1_interface, 3));
        // The manager turned up after these outputs, so they are given their logical listeners
        // now.
        for (auto& o : all_)
            if (!o->xdg) watchLogical(*o);
        return;
    }
    // Version 2 is the least that sends scale and done, without which an output would never be
    // listed; a name already held is ignored, so no output is bound twice.
    if (g.interface != wl_output_interface.name || g.version < 2 || proxy(g.name)) return;
    auto o = std::make_unique<Output>();
    o->owner = this;
    o->name = g.name;
    o->output = static_cast<wl_output*>(connection_.bind(g, &wl_output_interface, 3));
    if (!o->output) return;
    // The listener keeps the raw pointer, which stays good when the `unique_ptr` moves into
    // `all_`, since the `Output` itself does not move.
    wl_output_add_listener(o->output, &WaylandOutputsListeners::output, o.get());
    if (xdgOutputs_) watchLogical(*o);
    all_.push_back(std::move(o));
    connection_.flushSoon();
}

void WaylandOutputs::watchLogical(Output& o) {
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o.output);
    zxdg_output_v1_add_listener(o.xdg, &WaylandOutputsListeners::xdgOutput, &o);
}

void WaylandOutputs::remove(uint32_t name) {
    const auto it = std::find_if(all_.begin(), all_.end(), [&](const auto& o) { return o->name == name; });
    if (it == all_.end()) return;
    all_.erase(it);
    // Runs after the erase, so by the time `changed_` is called `proxy` gives null for the removed
    // name.
    update();
}

void WaylandOutputs::update() {
    outputs_.clear();
    for (const auto& o : all_) {
        if (!o->done) continue;
        WaylandOutput out;
        out.name = o->name;
        out.scale = o->scale;
        out.connector = o->connector;
        if (o->hasLogical) {
            out.logical = QRect(o->logicalPosition, o->logicalSize);
        } else if (o->mode.isValid()) {
            // A mode of 2560 by 1440 at scale 2 becomes 1280 by 720 points; a mode never received
            // is an invalid QSize, and the output is then skipped.
            out.logical = QRect(o->position, o->mode / o->scale);
        } else {
            continue;
        }
        outputs_.push_back(out);
    }
    // Called after every rebuild, even when the list came out the same, so the receiver has to
    // compare for itself.
    if (changed_) changed_();
}

}  // namespace ui
