#include "ui/hosting/x11/X11Surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ui/hosting/x11/X11Desktop.h"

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

// The rendering extension's formats for a window of `visual`: its own and
// that of 32-bit pixels with alpha in QImage's layout. None when the server
// has no such extension, one too old for solid fills, or other formats.
std::optional<std::pair<uint32_t, uint32_t>> renderFormats(xcb_connection_t* c, uint32_t visual) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_render_id);
    if (!ext || !ext->present) return std::nullopt;
    Freed<xcb_render_query_version_reply_t> version{xcb_render_query_version_reply(
        c, xcb_render_query_version(c, XCB_RENDER_MAJOR_VERSION, XCB_RENDER_MINOR_VERSION),
        nullptr)};
    if (!version || (version->major_version == 0 && version->minor_version < 10))
        return std::nullopt;
    Freed<xcb_render_query_pict_formats_reply_t> formats{
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr)};
    if (!formats) return std::nullopt;
    uint32_t argb = 0, own = 0;
    for (auto f = xcb_render_query_pict_formats_formats_iterator(formats.p); f.rem;
         xcb_render_pictforminfo_next(&f)) {
        const xcb_render_directformat_t& d = f.data->direct;
        if (f.data->type == XCB_RENDER_PICT_TYPE_DIRECT && f.data->depth == 32 &&
            d.alpha_mask == 0xff && d.alpha_shift == 24 && d.red_mask == 0xff &&
            d.red_shift == 16 && d.green_mask == 0xff && d.green_shift == 8 &&
            d.blue_mask == 0xff && d.blue_shift == 0)
            argb = f.data->id;
    }
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.p); s.rem;
         xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
             xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v))
                if (v.data->visual == visual) own = v.data->format;
    if (!argb || !own) return std::nullopt;
    return std::pair{argb, own};
}

xcb_rectangle_t xRect(const QRect& r) {
    return {static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
            static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height())};
}

}  // namespace

std::unique_ptr<X11Surface> X11Surface::create(xcb_connection_t* c, uint32_t window, const Log& log) {
    auto refuse = [&log](const std::string& why) {
        if (log) log(why);
        return nullptr;
    };
    if (!c || xcb_connection_has_error(c)) return refuse("X sunucusuna bağlantı yok");
    if (!window) return refuse("pencere yok");
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return refuse("X sunucusu paylaşılan bellek (MIT-SHM) sunmuyor");
    Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
    Freed<xcb_get_window_attributes_reply_t> attributes{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)};
    if (!geometry || !attributes) return refuse("pencere X sunucusunda bulunamadı");
    const uint8_t depth = geometry->depth;
    if ((depth != 24 && depth != 32) || !pixelsAreQImageWords(c, attributes->visual, depth))
        return refuse("pencerenin piksel biçimi (derinlik " + std::to_string(depth) +
                      ") bu makinenin 32 bitlik mavi, yeşil, kırmızı sözcükleri değil");
    std::unique_ptr<X11Surface> surface(new X11Surface(c, window, depth));
    if (depth == 32) {
        if (const auto formats = renderFormats(c, attributes->visual)) {
            Render render{formats->first, xcb_generate_id(c)};
            xcb_render_create_picture(c, render.picture, window, formats->second, 0, nullptr);
            surface->render_ = render;
        }
    }
    return surface;
}

std::unique_ptr<X11Surface> X11Surface::forWindow(const QWindow& window, const Log& log) {
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        if (log) log("araç takımı bir X ekranında değil");
        return nullptr;
    }
    if (!window.handle()) {
        if (log) log("pencere henüz yapılmadı");
        return nullptr;
    }
    // The window exists on the server before another connection names it.
    xcb_flush(x11->connection());
    xcb_connection_t* own = framesConnection();
    auto surface = create(own ? own : x11->connection(), static_cast<uint32_t>(window.winId()), log);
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
    releaseLayers();
    if (render_) xcb_render_free_picture(connection_, render_->picture);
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

void X11Surface::releaseAbove() {
    if (!abovePixmap_) return;
    for (const uint32_t picture : {abovePicture_, framePicture_})
        xcb_render_free_picture(connection_, picture);
    for (const uint32_t pixmap : {abovePixmap_, framePixmap_}) xcb_free_pixmap(connection_, pixmap);
    abovePixmap_ = abovePicture_ = framePixmap_ = framePicture_ = 0;
    aboveSize_ = QSize();
}

void X11Surface::releaseLayers() {
    for (const auto& [key, kept] : layers_) {
        xcb_render_free_picture(connection_, kept.picture);
        xcb_free_pixmap(connection_, kept.pixmap);
    }
    layers_.clear();
    layerBytes_ = 0;
}

void X11Surface::release() {
    releaseAbove();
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
    // What the toolkit asked of the window (a new size) goes first.
    if (toolkit_) xcb_flush(toolkit_);
    const bool shared = send(window_, region);
    finish(shared);
}

void X11Surface::finish(bool shared) {
    // Answered only after the images sent have been read.
    if (shared) fence_ = xcb_get_input_focus(connection_).sequence;
    xcb_flush(connection_);
    // Frames sent inline wait for no answer: now and then the socket is
    // read for errors all the same.
    if (!shared && ++unread_ % 64 == 0) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) std::free(e);
        drainEvents();
    }
}

bool X11Surface::send(uint32_t drawable, const QRegion& region) {
    const QRegion shown = region.intersected(image_.rect());
    if (shown.isEmpty()) return false;
    const auto w = static_cast<uint16_t>(image_.width());
    const auto h = static_cast<uint16_t>(image_.height());
    size_t total = 0;
    for (const QRect& r : shown) total += size_t(r.width()) * r.height() * 4;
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
            xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc_,
                          static_cast<uint16_t>(r.width()), static_cast<uint16_t>(r.height()),
                          static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()), 0, depth_,
                          static_cast<uint32_t>(bytes), inline_.data());
            continue;
        }
        xcb_shm_put_image(connection_, drawable, gc_, w, h, static_cast<uint16_t>(r.x()),
                          static_cast<uint16_t>(r.y()), static_cast<uint16_t>(r.width()),
                          static_cast<uint16_t>(r.height()), static_cast<int16_t>(r.x()),
                          static_cast<int16_t>(r.y()), depth_, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          segment_, 0);
    }
    return !sendInline;
}

void X11Surface::present(const QRegion& region, const std::vector<PictureLayer>& layers,
                         const QRegion& changed) {
    if (!memory_ || !render_) return;
    const QRegion shown = region.intersected(image_.rect());
    if (toolkit_) xcb_flush(toolkit_);
    QRegion sent = changed;
    if (!abovePixmap_ || aboveSize_ != image_.size()) {
        releaseAbove();
        for (auto [pixmap, picture] :
             {std::pair{&abovePixmap_, &abovePicture_}, std::pair{&framePixmap_, &framePicture_}}) {
            *pixmap = xcb_generate_id(connection_);
            xcb_create_pixmap(connection_, 32, *pixmap, window_,
                              static_cast<uint16_t>(image_.width()),
                              static_cast<uint16_t>(image_.height()));
            *picture = xcb_generate_id(connection_);
            xcb_render_create_picture(connection_, *picture, *pixmap, render_->argb, 0, nullptr);
        }
        aboveSize_ = image_.size();
        sent = image_.rect();
    }
    const bool shared = send(abovePixmap_, sent);
    if (!shown.isEmpty()) {
        ++layerFrames_;
        std::vector<xcb_rectangle_t> rects;
        for (const QRect& r : shown) rects.push_back(xRect(r));
        const auto count = static_cast<uint32_t>(rects.size());
        // Blended aside and then put in the window by one request: a
        // compositing manager never catches the window half blended.
        const uint32_t frame = framePicture_;
        // Only the region changes; the rest of the window keeps its pixels.
        for (const uint32_t picture : {frame, render_->picture})
            xcb_render_set_picture_clip_rectangles(connection_, picture, 0, 0, count, rects.data());
        xcb_render_fill_rectangles(connection_, XCB_RENDER_PICT_OP_CLEAR, frame,
                                   xcb_render_color_t{0, 0, 0, 0}, count, rects.data());
        const QRect bounds = shown.boundingRect();
        for (const PictureLayer& layer : layers) {
            const QRect at = QRect(layer.at, layer.image.size()).intersected(bounds);
            if (at.isEmpty() || layer.opacity <= 0) continue;
            const uint32_t picture = layerPicture(layer);
            uint32_t mask = XCB_NONE;
            if (layer.opacity < 1) {
                mask = xcb_generate_id(connection_);
                const auto alpha = static_cast<uint16_t>(std::lround(layer.opacity * 0xffff));
                xcb_render_create_solid_fill(connection_, mask,
                                             xcb_render_color_t{alpha, alpha, alpha, alpha});
            }
            xcb_render_composite(connection_, XCB_RENDER_PICT_OP_OVER, picture, mask, frame,
                                 static_cast<int16_t>(at.x() - layer.at.x()),
                                 static_cast<int16_t>(at.y() - layer.at.y()), 0, 0,
                                 static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()),
                                 static_cast<uint16_t>(at.width()),
                                 static_cast<uint16_t>(at.height()));
            if (mask != XCB_NONE) xcb_render_free_picture(connection_, mask);
        }
        const xcb_rectangle_t b = xRect(bounds);
        xcb_render_composite(connection_, XCB_RENDER_PICT_OP_OVER, abovePicture_, XCB_NONE, frame,
                             b.x, b.y, 0, 0, b.x, b.y, b.width, b.height);
        xcb_render_composite(connection_, XCB_RENDER_PICT_OP_SRC, frame, XCB_NONE, render_->picture,
                             b.x, b.y, 0, 0, b.x, b.y, b.width, b.height);
    }
    finish(shared);
}

uint32_t X11Surface::layerPicture(const PictureLayer& layer) {
    if (const auto it = layers_.find(layer.key); it != layers_.end()) {
        it->second.used = layerFrames_;
        return it->second.picture;
    }
    const QImage image = layer.image.format() == QImage::Format_ARGB32_Premultiplied
                             ? layer.image
                             : layer.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const size_t bytes = size_t(image.width()) * image.height() * 4;
    // The pictures shown longest ago make room; those of this frame stay.
    while (layerBytes_ + bytes > kLayerBytes) {
        auto oldest = layers_.end();
        for (auto it = layers_.begin(); it != layers_.end(); ++it)
            if (it->second.used < layerFrames_ &&
                (oldest == layers_.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == layers_.end()) break;
        xcb_render_free_picture(connection_, oldest->second.picture);
        xcb_free_pixmap(connection_, oldest->second.pixmap);
        layerBytes_ -= oldest->second.bytes;
        layers_.erase(oldest);
    }
    Kept kept{xcb_generate_id(connection_), xcb_generate_id(connection_), bytes, layerFrames_};
    const auto width = static_cast<uint16_t>(image.width());
    xcb_create_pixmap(connection_, 32, kept.pixmap, window_, width,
                      static_cast<uint16_t>(image.height()));
    // In bands of rows that each fit one request.
    const size_t row = size_t(image.width()) * 4;
    const size_t most = std::min<size_t>(
        size_t(256) << 10, size_t(xcb_get_maximum_request_length(connection_)) * 4 - 64);
    const int band = std::max<int>(1, static_cast<int>(most / row));
    for (int y = 0; y < image.height(); y += band) {
        const int rows = std::min(band, image.height() - y);
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, kept.pixmap, gc_, width,
                      static_cast<uint16_t>(rows), 0, static_cast<int16_t>(y), 0, 32,
                      static_cast<uint32_t>(row * rows), image.constScanLine(y));
    }
    xcb_render_create_picture(connection_, kept.picture, kept.pixmap, render_->argb, 0, nullptr);
    layerBytes_ += bytes;
    layers_.emplace(layer.key, kept);
    return kept.picture;
}

}  // namespace ui
