#include "ui/hosting/X11Surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>

#include "ui/hosting/X11Desktop.h"

namespace ui {

namespace {

template <class T>
struct Freed {
    T* p;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Whether pixels of `visual` at `depth` are 32-bit words of 8-bit blue,
// green, red (and alpha) as this machine lays them out: what QImage's
// 32-bit formats hold.
bool pixelsAreQImageWords(xcb_connection_t* c, uint32_t visual, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool wordPixels = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth) wordPixels = f.data->bits_per_pixel == 32;
    if (!wordPixels) return false;
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual)
                    return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                           v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                           v.data->blue_mask == 0xff;
    return false;
}

}  // namespace

std::unique_ptr<X11Surface> X11Surface::create(xcb_connection_t* c, uint32_t window) {
    if (!c || !window || xcb_connection_has_error(c)) return nullptr;
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return nullptr;
    Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
    Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)};
    if (!geometry || !attributes) return nullptr;
    const uint8_t depth = geometry->depth;
    if ((depth != 24 && depth != 32) || !pixelsAreQImageWords(c, attributes->visual, depth))
        return nullptr;
    return std::unique_ptr<X11Surface>(new X11Surface(c, window, depth));
}

std::unique_ptr<X11Surface> X11Surface::forWindow(const QWindow& window) {
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window.handle()) return nullptr;
    // The window exists on the server before another connection names it.
    xcb_flush(x11->connection());
    xcb_connection_t* own = framesConnection();
    auto surface = create(own ? own : x11->connection(), static_cast<uint32_t>(window.winId()));
    if (surface && own) surface->toolkit_ = x11->connection();
    return surface;
}

xcb_connection_t* X11Surface::framesConnection() {
    // Of the whole process, never closed: every surface sends through it.
    static xcb_connection_t* const connection = []() -> xcb_connection_t* {
        xcb_connection_t* c = xcb_connect(qtDisplayName(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        return c;
    }();
    return connection;
}

X11Surface::X11Surface(xcb_connection_t* c, uint32_t window, uint8_t depth)
    : connection_(c), window_(window), depth_(depth) {
    gc_ = xcb_generate_id(c);
    const uint32_t noExposures = 0;
    xcb_create_gc(c, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
}

X11Surface::~X11Surface() {
    release();
    xcb_free_gc(connection_, gc_);
    xcb_flush(connection_);
}

void X11Surface::waitForServer() {
    if (!fence_) return;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!xcb_poll_for_reply(connection_, *fence_, &reply, &error))
        reply = xcb_wait_for_reply(connection_, *fence_, &error);
    std::free(reply);
    std::free(error);
    fence_.reset();
    drainEvents();
}

void X11Surface::drainEvents() {
    // Nothing is asked to be told on this connection; what comes is an
    // error (a window gone under a frame): read and let go, so that it
    // never piles up.
    while (xcb_generic_event_t* e = xcb_poll_for_queued_event(connection_)) std::free(e);
}

void X11Surface::release() {
    if (!memory_) return;
    // The server may still be reading the last frame.
    waitForServer();
    xcb_shm_detach(connection_, segment_);
    shmdt(memory_);
    memory_ = nullptr;
    image_ = QImage();
}

QImage* X11Surface::pixels(QSize size) {
    waitForServer();
    fresh_ = false;
    if (memory_ && image_.size() == size) return &image_;
    release();
    if (size.isEmpty()) return nullptr;
    const size_t bytes = size_t(size.width()) * size.height() * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return nullptr;
    void* memory = shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    const uint32_t segment = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, id, 0));
    // Marked for removal at once: it goes when both sides have let go, even
    // if this process does not live to detach it.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(memory);
        return nullptr;
    }
    memory_ = memory;
    segment_ = segment;
    // New shared memory is zero: transparent.
    image_ = QImage(static_cast<uchar*>(memory), size.width(), size.height(), size.width() * 4,
                    hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    fresh_ = true;
    return &image_;
}

void X11Surface::present(const QRegion& region) {
    if (!memory_) return;
    const QRegion shown = region.intersected(image_.rect());
    if (shown.isEmpty()) return;
    const auto w = static_cast<uint16_t>(image_.width());
    const auto h = static_cast<uint16_t>(image_.height());
    size_t total = 0;
    for (const QRect& r : shown) total += size_t(r.width()) * r.height() * 4;
    // What the toolkit asked of the window (a new size) goes first.
    if (toolkit_) xcb_flush(toolkit_);
    // A frame goes one way as a whole. Patches copied into their requests
    // leave in one write while they fit the connection's output buffer;
    // past that, every piece is named by a request of forty bytes instead:
    // a glow's ring of pieces round the island then costs one small write
    // and the server's answer, not two writes of its pixels through the
    // socket and the answer for the piece that was too large anyway.
    const bool sendInline = total <= kSentInline;
    for (const QRect& r : shown) {
        if (sendInline) {
            // A small patch (a spinner's step) goes in the request itself:
            // the server then never reads our memory for it, and no answer
            // has to come back and wake the toolkit's reader thread.
            const size_t bytes = size_t(r.width()) * r.height() * 4;
            inline_.resize(bytes);
            for (int y = 0; y < r.height(); ++y)
                std::memcpy(inline_.data() + size_t(y) * r.width() * 4,
                            image_.constScanLine(r.y() + y) + size_t(r.x()) * 4,
                            size_t(r.width()) * 4);
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                          static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height()),
                          static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), 0, depth_,
                          static_cast<uint32_t>(bytes), inline_.data());
            continue;
        }
        xcb_shm_put_image(connection_, window_, gc_, w, h, static_cast<uint16_t>(r.x()),
                          static_cast<uint16_t>(r.y()), static_cast<uint16_t>(r.width()),
                          static_cast<uint16_t>(r.height()), static_cast<int16_t>(r.x()),
                          static_cast<int16_t>(r.y()), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          segment_, 0);
    }
    // Answered only after the images above have been read.
    if (!sendInline) fence_ = xcb_get_input_focus(connection_).sequence;
    xcb_flush(connection_);
    // Frames sent inline wait for no answer: now and then the socket is
    // read for errors all the same.
    if (sendInline && ++unread_ % 64 == 0) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) std::free(e);
        drainEvents();
    }
}

}  // namespace ui
