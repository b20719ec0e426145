#include "ui/hosting/wayland/LayerSurface.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <QChar>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace ui {

namespace {

// The compositor's keymap is text of a few tens of kilobytes; more than this
// is not a keymap.
constexpr uint32_t kKeymapBytes = 4u << 20;
// Sizes beyond any output: a panel is a strip of the screen's top.
constexpr int kMostPoints = 16384;
constexpr int kMostScale = 8;
constexpr auto kConnectLimit = std::chrono::milliseconds(1000);

struct Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    size_t bytes = 0;
    QImage image;
    bool busy = false;    // the compositor holds it
    bool orphan = false;  // of a former size: destroyed once released
    // What was presented from the other buffers since this one was.
    QRegion behind;
};

void destroyBuffer(Buffer* b) {
    if (b->buffer) wl_buffer_destroy(b->buffer);
    if (b->data) munmap(b->data, b->bytes);
    delete b;
}

int toQtKey(xkb_keysym_t sym) {
    switch (sym) {
        case XKB_KEY_Escape: return Qt::Key_Escape;
        case XKB_KEY_Return: return Qt::Key_Return;
        case XKB_KEY_KP_Enter: return Qt::Key_Enter;
        case XKB_KEY_Tab: return Qt::Key_Tab;
        case XKB_KEY_ISO_Left_Tab: return Qt::Key_Backtab;
        case XKB_KEY_BackSpace: return Qt::Key_Backspace;
        case XKB_KEY_Delete: case XKB_KEY_KP_Delete: return Qt::Key_Delete;
        case XKB_KEY_Insert: return Qt::Key_Insert;
        case XKB_KEY_Home: case XKB_KEY_KP_Home: return Qt::Key_Home;
        case XKB_KEY_End: case XKB_KEY_KP_End: return Qt::Key_End;
        case XKB_KEY_Left: case XKB_KEY_KP_Left: return Qt::Key_Left;
        case XKB_KEY_Right: case XKB_KEY_KP_Right: return Qt::Key_Right;
        case XKB_KEY_Up: case XKB_KEY_KP_Up: return Qt::Key_Up;
        case XKB_KEY_Down: case XKB_KEY_KP_Down: return Qt::Key_Down;
        case XKB_KEY_Page_Up: case XKB_KEY_KP_Page_Up: return Qt::Key_PageUp;
        case XKB_KEY_Page_Down: case XKB_KEY_KP_Page_Down: return Qt::Key_PageDown;
        case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: return Qt::Key_Shift;
        case XKB_KEY_Control_L: case XKB_KEY_Control_R: return Qt::Key_Control;
        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: return Qt::Key_Alt;
        case XKB_KEY_Super_L: case XKB_KEY_Super_R: return Qt::Key_Meta;
        default: break;
    }
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F35) return Qt::Key_F1 + int(sym - XKB_KEY_F1);
    // Characters are named by their upper case, as the toolkit names them.
    const uint32_t c = xkb_keysym_to_utf32(sym);
    if (c >= 0x20 && c < 0x10000) return QChar(char16_t(c)).toUpper().unicode();
    return 0;
}

}  // namespace

struct LayerSurface::Wayland {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    uint32_t layerShellVersion = 0;
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;

    struct Output {
        LayerSurface::Wayland* owner = nullptr;
        uint32_t name = 0;
        wl_output* output = nullptr;
        zxdg_output_v1* xdg = nullptr;
        QPoint position;      // wl_output's, for a compositor without xdg_output
        QSize mode;
        QPoint logicalPosition;
        QSize logicalSize;
        bool hasLogical = false;
        int scale = 1;
        std::string connector;
        bool done = false;
    };
    std::vector<std::unique_ptr<Output>> outputs;

    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_callback* frame = nullptr;
    std::vector<Buffer*> buffers;
    Buffer* last = nullptr;  // the buffer presented last
    QSize bufferSize;

    wl_cursor_theme* cursorTheme = nullptr;
    wl_surface* cursorSurface = nullptr;
    wl_cursor_image* cursorImage = nullptr;
    bool pointerOn = false;
    QPointF pointerAt;

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    int32_t repeatRate = 25;  // keys a second; 0: none
    int32_t repeatDelay = 600;
    uint32_t repeatKey = 0;
    bool keyboardOn = false;

    ~Wayland() {
        for (Buffer* b : buffers) destroyBuffer(b);
        if (frame) wl_callback_destroy(frame);
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (surface) wl_surface_destroy(surface);
        if (cursorSurface) wl_surface_destroy(cursorSurface);
        if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (xkb) xkb_context_unref(xkb);
        if (pointer) wl_pointer_destroy(pointer);
        if (keyboard) wl_keyboard_destroy(keyboard);
        if (seat) wl_seat_destroy(seat);
        for (auto& o : outputs) {
            if (o->xdg) zxdg_output_v1_destroy(o->xdg);
            if (o->output) wl_output_destroy(o->output);
        }
        if (xdgOutputs) zxdg_output_manager_v1_destroy(xdgOutputs);
        if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        if (display) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }
};

// The listeners: plain functions the connection calls while it is read.
struct LayerSurfaceListeners {
    using W = LayerSurface::Wayland;

    static void bindOutput(LayerSurface* s, uint32_t name, uint32_t version) {
        auto o = std::make_unique<W::Output>();
        o->owner = s->w_.get();
        o->name = name;
        o->output = static_cast<wl_output*>(
            wl_registry_bind(s->w_->registry, name, &wl_output_interface, std::min(version, 3u)));
        wl_output_add_listener(o->output, &output, s);
        if (s->w_->xdgOutputs) watchLogical(s, *o);
        s->w_->outputs.push_back(std::move(o));
    }
    static void watchLogical(LayerSurface* s, W::Output& o) {
        o.xdg = zxdg_output_manager_v1_get_xdg_output(s->w_->xdgOutputs, o.output);
        zxdg_output_v1_add_listener(o.xdg, &xdgOutput, &o);
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                       uint32_t version) {
        auto* s = static_cast<LayerSurface*>(data);
        W& w = *s->w_;
        const std::string_view i(interface);
        if (i == wl_compositor_interface.name && !w.compositor && version >= 4) {
            w.compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        } else if (i == wl_shm_interface.name && !w.shm) {
            w.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (i == zwlr_layer_shell_v1_interface.name && !w.layerShell) {
            w.layerShellVersion = std::min(version, 4u);
            w.layerShell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(
                registry, name, &zwlr_layer_shell_v1_interface, w.layerShellVersion));
        } else if (i == zxdg_output_manager_v1_interface.name && !w.xdgOutputs && version >= 2) {
            w.xdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
                registry, name, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
            for (auto& o : w.outputs)
                if (!o->xdg) watchLogical(s, *o);
        } else if (i == wl_output_interface.name && version >= 2) {
            bindOutput(s, name, version);
        } else if (i == wl_seat_interface.name && !w.seat) {
            w.seat = static_cast<wl_seat*>(
                wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(w.seat, &seat, s);
        }
    }
    static void globalRemove(void* data, wl_registry*, uint32_t name) {
        auto* s = static_cast<LayerSurface*>(data);
        auto& outputs = s->w_->outputs;
        const auto it = std::find_if(outputs.begin(), outputs.end(),
                                     [&](const auto& o) { return o->name == name; });
        if (it == outputs.end()) return;
        if ((*it)->xdg) zxdg_output_v1_destroy((*it)->xdg);
        if (wl_output_get_version((*it)->output) >= 3) wl_output_release((*it)->output);
        else wl_output_destroy((*it)->output);
        outputs.erase(it);
        s->outputsChanged();
    }
    static constexpr wl_registry_listener registry{global, globalRemove};

    // --- Outputs

    static W::Output* find(LayerSurface* s, wl_output* output) {
        for (auto& o : s->w_->outputs)
            if (o->output == output) return o.get();
        return nullptr;
    }
    static void geometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t, int32_t,
                         int32_t, const char*, const char*, int32_t) {
        if (auto* o = find(static_cast<LayerSurface*>(data), output)) o->position = {x, y};
    }
    static void mode(void* data, wl_output* output, uint32_t flags, int32_t width, int32_t height,
                     int32_t) {
        auto* o = find(static_cast<LayerSurface*>(data), output);
        if (o && (flags & WL_OUTPUT_MODE_CURRENT) && width > 0 && height > 0 &&
            width <= kMostPoints * kMostScale && height <= kMostPoints * kMostScale)
            o->mode = {width, height};
    }
    static void outputDone(void* data, wl_output* output) {
        auto* s = static_cast<LayerSurface*>(data);
        if (auto* o = find(s, output)) o->done = true;
        s->outputsChanged();
    }
    static void outputScale(void* data, wl_output* output, int32_t factor) {
        if (auto* o = find(static_cast<LayerSurface*>(data), output))
            o->scale = std::clamp(factor, 1, kMostScale);
    }
    static constexpr wl_output_listener output{geometry, mode, outputDone, outputScale};

    static void logicalPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
        static_cast<W::Output*>(data)->logicalPosition = {x, y};
    }
    static void logicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
        auto* o = static_cast<W::Output*>(data);
        if (width <= 0 || height <= 0 || width > kMostPoints || height > kMostPoints) return;
        o->logicalSize = {width, height};
        o->hasLogical = true;
    }
    static void xdgDone(void*, zxdg_output_v1*) {
        // Version 3 sends wl_output.done instead; older ones send both.
    }
    static void xdgName(void* data, zxdg_output_v1*, const char* name) {
        static_cast<W::Output*>(data)->connector = std::string(name ? name : "").substr(0, 64);
    }
    static void xdgDescription(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener xdgOutput{logicalPosition, logicalSize, xdgDone, xdgName,
                                                      xdgDescription};

    // --- The layer surface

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

    static void done(void* data, wl_callback* callback, uint32_t) {
        auto* s = static_cast<LayerSurface*>(data);
        if (s->w_->frame == callback) s->w_->frame = nullptr;
        wl_callback_destroy(callback);
        s->frameDone();
    }
    static constexpr wl_callback_listener frame{done};

    static void release(void* data, wl_buffer*) {
        auto* b = static_cast<Buffer*>(data);
        b->busy = false;
        if (b->orphan) destroyBuffer(b);
    }
    static constexpr wl_buffer_listener buffer{release};

    // --- The seat

    static void capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* s = static_cast<LayerSurface*>(data);
        W& w = *s->w_;
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !w.pointer) {
            w.pointer = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(w.pointer, &pointer, s);
        } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && w.pointer) {
            wl_pointer_release(w.pointer);
            w.pointer = nullptr;
            w.pointerOn = false;
        }
        if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !w.keyboard) {
            w.keyboard = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(w.keyboard, &keyboard, s);
        } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && w.keyboard) {
            wl_keyboard_release(w.keyboard);
            w.keyboard = nullptr;
            s->stopRepeat();
        }
    }
    static void seatName(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener seat{capabilities, seatName};

    static QPointF at(wl_fixed_t x, wl_fixed_t y) {
        return {std::clamp(wl_fixed_to_double(x), -1.0 * kMostPoints, 1.0 * kMostPoints),
                std::clamp(wl_fixed_to_double(y), -1.0 * kMostPoints, 1.0 * kMostPoints)};
    }
    static void enter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface,
                      wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<LayerSurface*>(data);
        W& w = *s->w_;
        if (surface != w.surface || !surface) return;
        w.pointerOn = true;
        w.pointerAt = at(x, y);
        // Without a cursor of its own the surface would show none, or
        // whatever the window left last had.
        if (w.cursorImage && w.cursorSurface)
            wl_pointer_set_cursor(pointer, serial, w.cursorSurface,
                                  int32_t(w.cursorImage->hotspot_x), int32_t(w.cursorImage->hotspot_y));
        if (s->events_.pointerMoved) s->events_.pointerMoved(w.pointerAt);
    }
    static void leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
        auto* s = static_cast<LayerSurface*>(data);
        if (!s->w_->pointerOn) return;
        s->w_->pointerOn = false;
        if (s->events_.pointerLeft) s->events_.pointerLeft();
    }
    static void motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
        auto* s = static_cast<LayerSurface*>(data);
        if (!s->w_->pointerOn) return;
        s->w_->pointerAt = at(x, y);
        if (s->events_.pointerMoved) s->events_.pointerMoved(s->w_->pointerAt);
    }
    static void button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t code, uint32_t state) {
        auto* s = static_cast<LayerSurface*>(data);
        if (!s->w_->pointerOn || !s->events_.button) return;
        LayerSurface::Button b;
        if (code == BTN_LEFT) b = LayerSurface::Button::left;
        else if (code == BTN_RIGHT) b = LayerSurface::Button::right;
        else if (code == BTN_MIDDLE) b = LayerSurface::Button::middle;
        else return;
        s->events_.button(b, state == WL_POINTER_BUTTON_STATE_PRESSED, s->w_->pointerAt);
    }
    // Scrolling arrives in pieces (source, discrete steps, values, stop)
    // that one frame event closes.
    struct PendingScroll {
        double dx = 0, dy = 0;
        int steps[2] = {0, 0};
        bool precise = false, stopped = false, any = false;
    };
    static PendingScroll& pending() {
        static PendingScroll p;
        return p;
    }
    static void axis(void*, wl_pointer*, uint32_t, uint32_t which, wl_fixed_t value) {
        const double v = std::clamp(wl_fixed_to_double(value), -1e4, 1e4);
        (which == WL_POINTER_AXIS_VERTICAL_SCROLL ? pending().dy : pending().dx) += v;
        pending().any = true;
    }
    static void pointerFrame(void* data, wl_pointer*) {
        auto* s = static_cast<LayerSurface*>(data);
        PendingScroll p = pending();
        pending() = {};
        if (!p.any || !s->w_->pointerOn || !s->events_.scrolled) return;
        LayerSurface::Scroll scroll;
        scroll.precise = p.precise;
        scroll.ended = p.stopped;
        if (p.precise) {
            scroll.dx = p.dx;
            scroll.dy = p.dy;
        } else {
            // A wheel's notch moves ten units on every compositor here; its
            // discrete steps, where sent, say it exactly.
            scroll.dx = p.steps[1] ? p.steps[1] : p.dx / 10;
            scroll.dy = p.steps[0] ? p.steps[0] : p.dy / 10;
        }
        s->events_.scrolled(scroll, s->w_->pointerAt);
    }
    static void axisSource(void*, wl_pointer*, uint32_t source) {
        pending().precise = source == WL_POINTER_AXIS_SOURCE_FINGER ||
                            source == WL_POINTER_AXIS_SOURCE_CONTINUOUS;
    }
    static void axisStop(void*, wl_pointer*, uint32_t, uint32_t) {
        pending().stopped = true;
        pending().any = true;
    }
    static void axisDiscrete(void*, wl_pointer*, uint32_t which, int32_t steps) {
        pending().steps[which == WL_POINTER_AXIS_VERTICAL_SCROLL ? 0 : 1] += std::clamp(steps, -100, 100);
    }
    static constexpr wl_pointer_listener pointer{enter,      leave,    motion,      button, axis,
                                                 pointerFrame, axisSource, axisStop, axisDiscrete,
                                                 nullptr};

    static void keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
        auto* s = static_cast<LayerSurface*>(data);
        W& w = *s->w_;
        if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0 || size > kKeymapBytes) {
            close(fd);
            return;
        }
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (text == MAP_FAILED) return;
        xkb_keymap* map = xkb_keymap_new_from_buffer(
            w.xkb, static_cast<const char*>(text),
            strnlen(static_cast<const char*>(text), size), XKB_KEYMAP_FORMAT_TEXT_V1,
            XKB_KEYMAP_COMPILE_NO_FLAGS);
        munmap(text, size);
        if (!map) return;
        s->stopRepeat();
        if (w.state) xkb_state_unref(w.state);
        if (w.keymap) xkb_keymap_unref(w.keymap);
        w.keymap = map;
        w.state = xkb_state_new(map);
    }
    static void keyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
        auto* s = static_cast<LayerSurface*>(data);
        s->w_->keyboardOn = surface && surface == s->w_->surface;
    }
    static void keyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
        auto* s = static_cast<LayerSurface*>(data);
        s->w_->keyboardOn = false;
        s->stopRepeat();
        if (s->events_.keyboardLeft) s->events_.keyboardLeft();
    }
    static void key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
        auto* s = static_cast<LayerSurface*>(data);
        W& w = *s->w_;
        if (!w.state || !w.keyboardOn) return;
        const uint32_t code = key + 8;  // evdev to XKB
        if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
            if (code == w.repeatKey) s->stopRepeat();
            return;
        }
        s->stopRepeat();
        if (w.repeatRate > 0 && xkb_keymap_key_repeats(w.keymap, code)) {
            w.repeatKey = code;
            std::weak_ptr<bool> alive = s->alive_;
            s->repeat_ = s->loop_.after(std::chrono::milliseconds(w.repeatDelay), [s, alive] {
                if (!alive.expired()) s->keyRepeat();
            });
        }
        s->sendKey(code);
    }
    static void modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                          uint32_t locked, uint32_t group) {
        auto* s = static_cast<LayerSurface*>(data);
        if (s->w_->state) xkb_state_update_mask(s->w_->state, depressed, latched, locked, 0, 0, group);
    }
    static void repeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
        auto* s = static_cast<LayerSurface*>(data);
        s->w_->repeatRate = std::clamp(rate, 0, 100);
        s->w_->repeatDelay = std::clamp(delay, 50, 5000);
    }
    static constexpr wl_keyboard_listener keyboard{keymap,    keyboardEnter, keyboardLeave,
                                                   key,       modifiers,     repeatInfo};
};

// --- LayerSurface

std::unique_ptr<LayerSurface> LayerSurface::create(rt::MainLoop& loop, std::string nameSpace,
                                                   Events events) {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    // Without it the library would try "wayland-0", which may be another
    // user's desktop or none.
    if (!display || !*display) return nullptr;
    std::unique_ptr<LayerSurface> s(new LayerSurface(loop, std::move(nameSpace), std::move(events)));
    if (!s->connect()) return nullptr;
    return s;
}

LayerSurface::LayerSurface(rt::MainLoop& loop, std::string nameSpace, Events events)
    : loop_(loop), nameSpace_(std::move(nameSpace)), events_(std::move(events)) {}

LayerSurface::~LayerSurface() {
    *alive_ = false;
    repeat_.cancel();
    watch_.cancel();
}

bool LayerSurface::connect() {
    w_ = std::make_unique<Wayland>();
    w_->display = wl_display_connect(nullptr);
    if (!w_->display) return false;
    w_->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    w_->registry = wl_display_get_registry(w_->display);
    wl_registry_add_listener(w_->registry, &LayerSurfaceListeners::registry, this);
    // Two exchanges: the globals, then what the outputs and the seat tell
    // once bound. The answer is waited for here, once, with a limit: the
    // choice between this surface and an X window is made before the panel
    // shows, and a local compositor answers within milliseconds.
    const int fd = wl_display_get_fd(w_->display);
    const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
    for (int exchange = 0; exchange < 2; ++exchange) {
        bool answered = false;
        wl_callback* sync = wl_display_sync(w_->display);
        static constexpr wl_callback_listener syncDone{
            [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
        wl_callback_add_listener(sync, &syncDone, &answered);
        while (!answered) {
            while (wl_display_prepare_read(w_->display) != 0) wl_display_dispatch_pending(w_->display);
            wl_display_flush(w_->display);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
                wl_display_cancel_read(w_->display);
                wl_callback_destroy(sync);
                return false;
            }
            if (wl_display_read_events(w_->display) < 0 || wl_display_dispatch_pending(w_->display) < 0) {
                wl_callback_destroy(sync);
                return false;
            }
        }
        wl_callback_destroy(sync);
        if (exchange == 0 && (!w_->compositor || !w_->shm || !w_->layerShell)) return false;
    }
    if (const char* size = std::getenv("XCURSOR_SIZE"); size) {
        const int n = std::atoi(size);
        w_->cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), n > 0 && n < 256 ? n : 24, w_->shm);
    } else {
        w_->cursorTheme = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), 24, w_->shm);
    }
    if (w_->cursorTheme) {
        wl_cursor* cursor = wl_cursor_theme_get_cursor(w_->cursorTheme, "left_ptr");
        if (!cursor) cursor = wl_cursor_theme_get_cursor(w_->cursorTheme, "default");
        if (cursor && cursor->image_count > 0) {
            w_->cursorImage = cursor->images[0];
            w_->cursorSurface = wl_compositor_create_surface(w_->compositor);
            wl_surface_attach(w_->cursorSurface, wl_cursor_image_get_buffer(w_->cursorImage), 0, 0);
            wl_surface_damage(w_->cursorSurface, 0, 0, int32_t(w_->cursorImage->width),
                              int32_t(w_->cursorImage->height));
            wl_surface_commit(w_->cursorSurface);
        }
    }
    std::weak_ptr<bool> alive = alive_;
    watch_ = loop_.watch(fd, [this, alive] {
        if (!alive.expired()) read();
    });
    outputsChanged();
    flush();
    return true;
}

void LayerSurface::read() {
    wl_display* d = w_->display;
    while (wl_display_prepare_read(d) != 0) {
        if (wl_display_dispatch_pending(d) < 0) break;
    }
    // The descriptor is readable: this read does not wait.
    if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0) {
        // The compositor is gone or refused us: nothing more comes.
        watch_.cancel();
        return;
    }
    flush();
}

void LayerSurface::flush() {
    // A full socket keeps the rest for the next flush, which every read and
    // every frame makes.
    wl_display_flush(w_->display);
}

void LayerSurface::outputsChanged() {
    outputs_.clear();
    for (const auto& o : w_->outputs) {
        if (!o->done) continue;
        WaylandOutput out;
        out.name = o->name;
        out.scale = o->scale;
        out.connector = o->connector;
        if (o->hasLogical) {
            out.logical = QRect(o->logicalPosition, o->logicalSize);
        } else if (o->mode.isValid()) {
            out.logical = QRect(o->position, o->mode / o->scale);
        } else {
            continue;
        }
        outputs_.push_back(out);
    }
    if (!visible_) return;
    const auto i = outputForFrame(outputs_, frame_);
    const uint32_t wanted = i ? outputs_[*i].name : 0;
    if (w_->surface && wanted != surfaceOutput_) {
        dropSurface();
        makeSurface();
        return;
    }
    const int scale = i ? outputs_[*i].scale : 1;
    if (scale != scale_) {
        scale_ = scale;
        if (w_->surface) applyPlacement();
        if (configured_ && events_.frameWanted) events_.frameWanted();
    }
}

void LayerSurface::setFrame(const QRect& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    if (!visible_) return;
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
    const auto i = outputForFrame(outputs_, frame_);
    return i ? outputs_[*i].name : 0;
}

void LayerSurface::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (visible) {
        if (!frame_.isEmpty()) makeSurface();
    } else {
        dropSurface();
        flush();
    }
}

void LayerSurface::makeSurface() {
    Wayland& w = *w_;
    const auto i = outputForFrame(outputs_, frame_);
    wl_output* output = nullptr;
    surfaceOutput_ = 0;
    scale_ = 1;
    if (i) {
        surfaceOutput_ = outputs_[*i].name;
        scale_ = outputs_[*i].scale;
        for (const auto& o : w.outputs)
            if (o->name == surfaceOutput_) output = o->output;
    }
    w.surface = wl_compositor_create_surface(w.compositor);
    w.layer = zwlr_layer_shell_v1_get_layer_surface(w.layerShell, w.surface, output,
                                                    ZWLR_LAYER_SHELL_V1_LAYER_TOP, nameSpace_.c_str());
    zwlr_layer_surface_v1_add_listener(w.layer, &LayerSurfaceListeners::layerSurface, this);
    zwlr_layer_surface_v1_set_exclusive_zone(w.layer, -1);
    inputRegionSet_ = false;
    applyPlacement();
    // The first commit carries no buffer: the compositor answers it with
    // the configure that lets pixels come.
    wl_surface_commit(w.surface);
    flush();
}

void LayerSurface::dropSurface() {
    Wayland& w = *w_;
    configured_ = false;
    waitingFrame_ = false;
    if (w.frame) {
        wl_callback_destroy(w.frame);
        w.frame = nullptr;
    }
    if (w.layer) zwlr_layer_surface_v1_destroy(w.layer);
    if (w.surface) wl_surface_destroy(w.surface);
    w.layer = nullptr;
    w.surface = nullptr;
    if (w.pointerOn) {
        w.pointerOn = false;
        if (events_.pointerLeft) events_.pointerLeft();
    }
    if (w.keyboardOn) {
        w.keyboardOn = false;
        stopRepeat();
    }
    // A new surface shows nothing until it is given all of its pixels.
    w.last = nullptr;
    for (Buffer* b : w.buffers) b->behind = QRect(QPoint(), w.bufferSize);
}

void LayerSurface::applyPlacement() {
    Wayland& w = *w_;
    if (!w.layer) return;
    QRect output = frame_;
    for (const WaylandOutput& o : outputs_)
        if (o.name == surfaceOutput_) output = o.logical;
    const LayerPlacement p = placeOnOutput(frame_, output);
    zwlr_layer_surface_v1_set_size(w.layer, uint32_t(std::clamp(p.size.width(), 1, kMostPoints)),
                                   uint32_t(std::clamp(p.size.height(), 1, kMostPoints)));
    zwlr_layer_surface_v1_set_anchor(w.layer, p.anchor);
    zwlr_layer_surface_v1_set_margin(w.layer, p.marginTop, 0, 0, p.marginLeft);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        w.layer, wantsKeyboard_ ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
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
    return visible_ && configured_ && w_->surface;
}

bool LayerSurface::holdsPixels() const {
    return w_->last != nullptr;
}

bool LayerSurface::canPresent() const {
    return ready() && !waitingFrame_;
}

void LayerSurface::frameDone() {
    waitingFrame_ = false;
    if (events_.frameWanted) events_.frameWanted();
}

QImage* LayerSurface::pixels(QSize size) {
    Wayland& w = *w_;
    fresh_ = false;
    if (size.isEmpty() || size.width() > kMostPoints * kMostScale ||
        size.height() > kMostPoints * kMostScale)
        return nullptr;
    if (size != w.bufferSize) {
        for (Buffer* b : w.buffers) {
            if (b->busy) b->orphan = true;
            else destroyBuffer(b);
        }
        w.buffers.clear();
        w.last = nullptr;
        w.bufferSize = size;
    }
    Buffer* free = nullptr;
    for (Buffer* b : w.buffers)
        if (!b->busy && (!free || b == w.last)) free = b;
    if (!free) {
        if (w.buffers.size() >= 3) return nullptr;
        const size_t stride = size_t(size.width()) * 4;
        const size_t bytes = stride * size_t(size.height());
        const int fd = memfd_create("velkanotch-panel", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        if (ftruncate(fd, off_t(bytes)) != 0) {
            close(fd);
            return nullptr;
        }
        void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, int32_t(bytes));
        auto* b = new Buffer;
        b->data = data;
        b->bytes = bytes;
        b->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), int32_t(stride),
                                              WL_SHM_FORMAT_ARGB8888);
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_buffer_add_listener(b->buffer, &LayerSurfaceListeners::buffer, b);
        // New memory is zero: transparent, the same as premultiplied ARGB
        // words in this machine's order, which is what ARGB8888 names.
        b->image = QImage(static_cast<uchar*>(data), size.width(), size.height(), int(stride),
                          QImage::Format_ARGB32_Premultiplied);
        b->behind = w.last ? QRegion(b->image.rect()) : QRegion();
        fresh_ = !w.last;
        w.buffers.push_back(b);
        free = b;
    }
    if (w.last && free != w.last && !free->behind.isEmpty()) {
        // Brought up to what was presented from the other buffer.
        const QImage& from = w.last->image;
        for (const QRect& r : free->behind.intersected(free->image.rect()))
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(free->image.scanLine(y) + size_t(r.x()) * 4,
                            from.constScanLine(y) + size_t(r.x()) * 4, size_t(r.width()) * 4);
    } else if (!w.last) {
        fresh_ = true;
        if (!free->behind.isEmpty()) free->image.fill(Qt::transparent);
    }
    free->behind = QRegion();
    w.last = free;
    return &free->image;
}

void LayerSurface::present(const QRegion& damage) {
    Wayland& w = *w_;
    if (!ready() || !w.last) return;
    Buffer* b = w.last;
    for (Buffer* other : w.buffers)
        if (other != b) other->behind += damage;
    wl_surface_set_buffer_scale(w.surface, scale_);
    wl_surface_attach(w.surface, b->buffer, 0, 0);
    for (const QRect& r : damage) wl_surface_damage_buffer(w.surface, r.x(), r.y(), r.width(), r.height());
    w.frame = wl_surface_frame(w.surface);
    wl_callback_add_listener(w.frame, &LayerSurfaceListeners::frame, this);
    b->busy = true;
    waitingFrame_ = true;
    wl_surface_commit(w.surface);
    ++commits_;
    flush();
}

void LayerSurface::setInputRegion(const std::vector<QRect>& rects) {
    if (inputRegionSet_ && rects == inputRegion_) return;
    inputRegion_ = rects;
    inputRegionSet_ = false;
    if (!w_->surface) return;
    commitPlacement();
}

void LayerSurface::setWantsKeyboard(bool wants) {
    if (wants == wantsKeyboard_) return;
    wantsKeyboard_ = wants;
    if (!w_->surface) return;
    commitPlacement();
}

void LayerSurface::sendKey(uint32_t code) {
    Wayland& w = *w_;
    if (!w.state || !events_.keyPressed) return;
    KeyEvent k;
    k.key = toQtKey(xkb_state_key_get_one_sym(w.state, code));
    k.shift = xkb_state_mod_name_is_active(w.state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0;
    k.control = xkb_state_mod_name_is_active(w.state, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0;
    k.alt = xkb_state_mod_name_is_active(w.state, XKB_MOD_NAME_ALT, XKB_STATE_MODS_EFFECTIVE) > 0;
    char text[64] = {};
    if (xkb_state_key_get_utf8(w.state, code, text, sizeof text) > 0) k.text = text;
    if (!k.key && k.text.empty()) return;
    events_.keyPressed(k);
}

void LayerSurface::keyRepeat() {
    Wayland& w = *w_;
    if (!w.repeatKey || w.repeatRate <= 0) return;
    std::weak_ptr<bool> alive = alive_;
    repeat_ = loop_.after(std::chrono::microseconds(1000000 / w.repeatRate), [this, alive] {
        if (!alive.expired()) keyRepeat();
    });
    sendKey(w.repeatKey);
}

void LayerSurface::stopRepeat() {
    repeat_.cancel();
    w_->repeatKey = 0;
}

}  // namespace ui
