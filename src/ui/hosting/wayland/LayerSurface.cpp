#include "ui/hosting/wayland/LayerSurface.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "ui/hosting/wayland/ShmBuffers.h"
#include "ui/hosting/wayland/WaylandOutputs.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace ui {

namespace {

// The choice between this surface and an X window is made before the panel
// shows, and a local compositor answers within milliseconds.
constexpr auto kConnectLimit = std::chrono::milliseconds(1000);

}  // namespace

struct LayerSurface::Wayland {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    std::unique_ptr<WaylandOutputs> outputs;
    std::unique_ptr<WaylandSeat> seat;
    std::unique_ptr<ShmBuffers> buffers;

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_callback* frame = nullptr;

    // The keyboard's own surface, while keys are wanted: a transparent
    // pixel that takes no presses.
    wl_surface* keySurface = nullptr;
    zwlr_layer_surface_v1* keyLayer = nullptr;
    wl_buffer* keyPixel = nullptr;
    bool keyMapped = false;

    ~Wayland() {
        if (keyLayer) zwlr_layer_surface_v1_destroy(keyLayer);
        if (keySurface) wl_surface_destroy(keySurface);
        if (keyPixel) wl_buffer_destroy(keyPixel);
        if (frame) wl_callback_destroy(frame);
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (surface) wl_surface_destroy(surface);
        buffers.reset();
        seat.reset();
        outputs.reset();
        if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
    }
};

// The listeners: plain functions the connection calls while it is read.
struct LayerSurfaceListeners {
    static void configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width,
                          uint32_t height) {
        static_cast<LayerSurface*>(data)->configured(serial, width, height);
    }
    static void closed(void* data, zwlr_layer_surface_v1*) {
        // The compositor took the surface away (its output went): one is
        // made again where the frame now lies.
        auto* s = static_cast<LayerSurface*>(data);
        s->dropSurface();
        if (s->visible_ && !s->frame_.isEmpty()) s->makeSurface();
    }
    static constexpr zwlr_layer_surface_v1_listener layerSurface{configure, closed};

    static void keysConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
        auto* s = static_cast<LayerSurface*>(data);
        LayerSurface::Wayland& w = *s->w_;
        if (layer != w.keyLayer) return;
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        if (!w.keyMapped) {
            w.keyMapped = true;
            wl_surface_attach(w.keySurface, w.keyPixel, 0, 0);
            wl_surface_damage_buffer(w.keySurface, 0, 0, 1, 1);
            wl_surface_commit(w.keySurface);
            // Asked for once mapped: KWin activates a layer surface when it
            // starts to want the keys, not when it maps already wanting them.
            zwlr_layer_surface_v1_set_keyboard_interactivity(
                layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        }
        wl_surface_commit(w.keySurface);
        s->flush();
    }
    static void keysClosed(void* data, zwlr_layer_surface_v1* layer) {
        auto* s = static_cast<LayerSurface*>(data);
        if (layer != s->w_->keyLayer) return;
        s->dropKeySurface();
        if (s->wantsKeyboard_ && s->w_->surface) s->makeKeySurface();
    }
    static constexpr zwlr_layer_surface_v1_listener keysSurface{keysConfigure, keysClosed};

    static void done(void* data, wl_callback* callback, uint32_t) {
        auto* s = static_cast<LayerSurface*>(data);
        if (s->w_->frame == callback) s->w_->frame = nullptr;
        wl_callback_destroy(callback);
        s->frameDone();
    }
    static constexpr wl_callback_listener frame{done};
};

std::unique_ptr<LayerSurface> LayerSurface::create(std::shared_ptr<platform::WaylandConnection> connection,
                                                   std::string nameSpace, Events events, const Log& log) {
    auto say = [&log](const std::string& why) {
        if (log) log("ada bir X penceresi: " + why);
    };
    if (!connection) {
        say("konuşulacak Wayland dizgicisi yok (WAYLAND_DISPLAY boş ya da bağlantı reddedildi)");
        return nullptr;
    }
    // Two exchanges: the globals, then what the outputs and the seat tell
    // once bound. The answer is waited for here, once, with a limit.
    if (!connection->isReady() && !connection->settle(kConnectLimit)) {
        say("Wayland dizgicisi bir saniye içinde yanıt vermedi");
        return nullptr;
    }
    std::unique_ptr<LayerSurface> s(
        new LayerSurface(std::move(connection), std::move(nameSpace), std::move(events), log));
    if (!s->bind(say)) return nullptr;
    if (!s->connection_->settle(kConnectLimit)) {
        say("Wayland dizgicisi çıkışlarını bir saniye içinde bildirmedi");
        return nullptr;
    }
    s->outputsChanged();
    return s;
}

LayerSurface::LayerSurface(std::shared_ptr<platform::WaylandConnection> connection, std::string nameSpace,
                           Events events, Log log)
    : connection_(std::move(connection)), nameSpace_(std::move(nameSpace)), events_(std::move(events)),
      log_(std::move(log)) {
    subscriptions_ += connection_->lost().sink(lifetime_.guard([this](const rt::Unit&) { lostConnection(); }));
    // Connected again: bound anew, and the surface made as its outputs come.
    subscriptions_ += connection_->ready().sink(lifetime_.guard([this](const rt::Unit&) {
        if (!w_) bind(log_);
    }));
}

LayerSurface::~LayerSurface() {
    w_.reset();
    if (!connection_->isLost()) connection_->flushSoon();
}

bool LayerSurface::bind(const Log& log) {
    platform::WaylandConnection& c = *connection_;
    auto w = std::make_unique<Wayland>();
    w->compositor = c.bind<wl_compositor>(&wl_compositor_interface, 4, 4);
    if (!w->compositor) {
        log("Wayland dizgicisi 4. sürüm wl_compositor sunmuyor");
        return false;
    }
    w->shm = c.bind<wl_shm>(&wl_shm_interface, 1, 1);
    if (!w->shm) {
        log("Wayland dizgicisi paylaşılan bellek (wl_shm) sunmuyor");
        return false;
    }
    w->layerShell = c.bind<zwlr_layer_shell_v1>(&zwlr_layer_shell_v1_interface, 1, 4);
    if (!w->layerShell) {
        log("Wayland dizgicisi katman kabuğu (zwlr_layer_shell_v1) sunmuyor");
        return false;
    }
    w->buffers = std::make_unique<ShmBuffers>(w->shm);
    w->outputs = std::make_unique<WaylandOutputs>(c, [this] { outputsChanged(); });
    w->seat = std::make_unique<WaylandSeat>(c, w->compositor, w->shm, events_);
    w_ = std::move(w);
    c.flushSoon();
    return true;
}

const std::vector<WaylandOutput>& LayerSurface::outputs() const {
    static const std::vector<WaylandOutput> none;
    return w_ ? w_->outputs->outputs() : none;
}

void LayerSurface::flush() {
    connection_->flushSoon();
}

void LayerSurface::outputsChanged() {
    if (!visible_) return;
    if (!w_->surface) {
        // On a new connection the surface is made once its outputs are in.
        if (!frame_.isEmpty()) makeSurface();
        return;
    }
    // Every batch about any output comes here. The surface is made again
    // only when its own output went (or it had none and one now holds the
    // frame), and placed again only when that output's place or scale
    // changed: a desktop of many outputs changing often would otherwise
    // cost a new surface each time.
    const WaylandOutput* own = nullptr;
    for (const WaylandOutput& o : w_->outputs->outputs())
        if (o.name == surfaceOutput_) own = &o;
    if (surfaceOutput_ ? !own : wantedOutput() != 0) {
        dropSurface();
        makeSurface();
        return;
    }
    if (!own) return;
    if (own->scale != scale_) {
        scale_ = own->scale;
        applyPlacement();
        if (configured_ && events_.frameWanted) events_.frameWanted();
    } else if (own->logical != placedOn_) {
        commitPlacement();
    }
}

void LayerSurface::lostConnection() {
    // What was made on the lost connection goes with it; the toolkit's
    // window keeps its state for the next.
    w_.reset();
    configured_ = false;
    waitingFrame_ = false;
    surfaceOutput_ = 0;
    placedOn_ = QRect();
    inputRegionSet_ = false;
}

void LayerSurface::setFrame(const QRect& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    if (!visible_ || !w_) return;
    // No place yet (the screens are not known): nothing is shown, rather
    // than a stray pixel that reports itself on screen.
    if (frame_.isEmpty()) {
        dropSurface();
        flush();
        return;
    }
    if (!w_->surface || wantedOutput() != surfaceOutput_) {
        dropSurface();
        makeSurface();
        return;
    }
    commitPlacement();
}

void LayerSurface::commitPlacement() {
    applyPlacement();
    wl_surface_commit(w_->surface);
    flush();
}

uint32_t LayerSurface::wantedOutput() const {
    const auto& outputs = w_->outputs->outputs();
    const auto i = outputForFrame(outputs, frame_);
    return i ? outputs[*i].name : 0;
}

void LayerSurface::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (!w_) return;
    if (visible) {
        if (!frame_.isEmpty()) makeSurface();
    } else {
        dropSurface();
        flush();
    }
}

void LayerSurface::makeSurface() {
    Wayland& w = *w_;
    const auto& outputs = w.outputs->outputs();
    const auto i = outputForFrame(outputs, frame_);
    wl_output* output = nullptr;
    surfaceOutput_ = 0;
    scale_ = 1;
    if (i) {
        surfaceOutput_ = outputs[*i].name;
        scale_ = outputs[*i].scale;
        output = w.outputs->proxy(surfaceOutput_);
    }
    // Said each time: a surface made again and again costs the compositor
    // and the application alike, and the log is where that shows.
    if (log_) log_("Wayland: katman yüzeyi yapıldı (ölçek " + std::to_string(scale_) + ")");
    w.surface = wl_compositor_create_surface(w.compositor);
    w.layer = zwlr_layer_shell_v1_get_layer_surface(w.layerShell, w.surface, output,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_TOP, nameSpace_.c_str());
    zwlr_layer_surface_v1_add_listener(w.layer, &LayerSurfaceListeners::layerSurface, this);
    zwlr_layer_surface_v1_set_exclusive_zone(w.layer, -1);
    w.seat->setSurface(w.surface);
    inputRegionSet_ = false;
    applyPlacement();
    // The first commit carries no buffer: the compositor answers it with
    // the configure that lets pixels come.
    wl_surface_commit(w.surface);
    if (wantsKeyboard_) makeKeySurface();
    flush();
}

void LayerSurface::makeKeySurface() {
    Wayland& w = *w_;
    if (w.keySurface) return;
    if (!w.keyPixel) w.keyPixel = transparentBuffer(w.shm, QSize(1, 1));
    if (!w.keyPixel) {
        if (log_) log_("klavye yüzeyi için paylaşılan bellek alınamadı");
        return;
    }
    w.keySurface = wl_compositor_create_surface(w.compositor);
    w.keyLayer = zwlr_layer_shell_v1_get_layer_surface(w.layerShell, w.keySurface,
                                                       w.outputs->proxy(surfaceOutput_),
                                                       ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                       (nameSpace_ + "-keys").c_str());
    zwlr_layer_surface_v1_add_listener(w.keyLayer, &LayerSurfaceListeners::keysSurface, this);
    zwlr_layer_surface_v1_set_size(w.keyLayer, 1, 1);
    zwlr_layer_surface_v1_set_anchor(w.keyLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP);
    zwlr_layer_surface_v1_set_exclusive_zone(w.keyLayer, -1);
    wl_region* none = wl_compositor_create_region(w.compositor);
    wl_surface_set_input_region(w.keySurface, none);
    wl_region_destroy(none);
    w.seat->setKeySurface(w.keySurface);
    wl_surface_commit(w.keySurface);
}

void LayerSurface::dropKeySurface() {
    Wayland& w = *w_;
    w.seat->setKeySurface(nullptr);
    if (w.keyLayer) zwlr_layer_surface_v1_destroy(w.keyLayer);
    if (w.keySurface) wl_surface_destroy(w.keySurface);
    w.keyLayer = nullptr;
    w.keySurface = nullptr;
    w.keyMapped = false;
}

void LayerSurface::dropSurface() {
    Wayland& w = *w_;
    configured_ = false;
    waitingFrame_ = false;
    if (w.frame) {
        wl_callback_destroy(w.frame);
        w.frame = nullptr;
    }
    dropKeySurface();
    w.seat->setSurface(nullptr);
    if (w.layer) zwlr_layer_surface_v1_destroy(w.layer);
    if (w.surface) wl_surface_destroy(w.surface);
    w.layer = nullptr;
    w.surface = nullptr;
    w.buffers->surfaceGone();
}

void LayerSurface::applyPlacement() {
    Wayland& w = *w_;
    if (!w.layer) return;
    QRect output = frame_;
    for (const WaylandOutput& o : w.outputs->outputs())
        if (o.name == surfaceOutput_) output = placedOn_ = o.logical;
    const LayerPlacement p = placeOnOutput(frame_, output);
    zwlr_layer_surface_v1_set_size(w.layer, uint32_t(std::clamp(p.size.width(), 1, WaylandOutputs::kMostPoints)),
                                   uint32_t(std::clamp(p.size.height(), 1, WaylandOutputs::kMostPoints)));
    zwlr_layer_surface_v1_set_anchor(w.layer, p.anchor);
    zwlr_layer_surface_v1_set_margin(w.layer, p.marginTop, 0, 0, p.marginLeft);
    zwlr_layer_surface_v1_set_keyboard_interactivity(w.layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    if (!inputRegionSet_) {
        wl_region* region = wl_compositor_create_region(w.compositor);
        for (const QRect& r : inputRegion_) wl_region_add(region, r.x(), r.y(), r.width(), r.height());
        wl_surface_set_input_region(w.surface, region);
        wl_region_destroy(region);
        inputRegionSet_ = true;
    }
}

void LayerSurface::configured(uint32_t serial, uint32_t, uint32_t) {
    if (!w_->layer) return;
    zwlr_layer_surface_v1_ack_configure(w_->layer, serial);
    const bool first = !configured_;
    configured_ = true;
    if (first && events_.frameWanted) events_.frameWanted();
    // A configure that changes nothing still wants its acknowledgement on
    // the surface.
    if (!first) wl_surface_commit(w_->surface);
    flush();
}

bool LayerSurface::ready() const {
    return visible_ && configured_ && w_ && w_->surface;
}

bool LayerSurface::holdsPixels() const {
    return w_ && w_->buffers->holdsPixels();
}

bool LayerSurface::canPresent() const {
    return ready() && !waitingFrame_;
}

void LayerSurface::frameDone() {
    waitingFrame_ = false;
    if (events_.frameWanted) events_.frameWanted();
}

QImage* LayerSurface::pixels(QSize size) {
    return w_ ? w_->buffers->pixels(size) : nullptr;
}

bool LayerSurface::fresh() const {
    return w_ && w_->buffers->fresh();
}

void LayerSurface::present(const QRegion& damage) {
    Wayland& w = *w_;
    if (!ready() || !w.buffers->holdsPixels()) return;
    wl_buffer* buffer = w.buffers->present(damage);
    wl_surface_set_buffer_scale(w.surface, scale_);
    wl_surface_attach(w.surface, buffer, 0, 0);
    for (const QRect& r : damage) wl_surface_damage_buffer(w.surface, r.x(), r.y(), r.width(), r.height());
    w.frame = wl_surface_frame(w.surface);
    wl_callback_add_listener(w.frame, &LayerSurfaceListeners::frame, this);
    waitingFrame_ = true;
    wl_surface_commit(w.surface);
    ++commits_;
    flush();
}

void LayerSurface::setInputRegion(const std::vector<QRect>& rects) {
    if (inputRegionSet_ && rects == inputRegion_) return;
    inputRegion_ = rects;
    inputRegionSet_ = false;
    if (!w_ || !w_->surface) return;
    commitPlacement();
}

void LayerSurface::setWantsKeyboard(bool wants) {
    if (wants == wantsKeyboard_) return;
    wantsKeyboard_ = wants;
    if (!w_ || !w_->surface) return;
    // The keys are taken by a surface of their own, and given back by
    // destroying it: a compositor gives the keyboard to the window that
    // had it when the surface holding it goes, where KWin keeps it on a
    // surface that only stops wanting it, until the person clicks.
    if (wants) makeKeySurface();
    else dropKeySurface();
    flush();
}

}  // namespace ui
