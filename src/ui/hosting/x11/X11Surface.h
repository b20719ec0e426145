#pragma once
// A window's pixels in memory shared with the X server, put on screen
// without waiting for the server.
//
// Why not the toolkit's backing store: before each paint of a region it sent
// through shared memory it waits for the server to answer a round trip, so
// that the server is not reading what is being drawn. For a window drawn
// afresh 60 times a second (a glow breathing with the music) that wait, and
// the two thread switches around it, cost more than the drawing. Here the
// same safety comes from a request sent after each frame's pixels: the next
// frame looks, without blocking, whether its answer has come (the server
// answers in order, so it has then read the pixels); only when it has not
// does it wait. At 60 frames a second it always has.
//
// A window's surface sends through a connection of its own, which nobody
// reads but the frames: on the toolkit's, the answer to every frame woke the
// toolkit's reader thread.
//
// The pixels persist between frames, like a backing store: a frame draws
// only what changed and presents just that region. A frame of a few small
// pieces is copied into its requests instead, which needs no answer from
// the server.
#include <QImage>
#include <QRegion>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/drawing/Layers.h"

class QWindow;
struct xcb_connection_t;

namespace ui {

class X11Surface {
public:
    // A surface for `window` (an X window id) on `connection`; none when the
    // server has no shared memory for us (a remote display) or the window's
    // pixels are not 32 bits of 8-bit blue, green, red (and alpha for a
    // window of depth 32) in this machine's byte order; `log` hears which.
    using Log = std::function<void(const std::string&)>;
    static std::unique_ptr<X11Surface> create(xcb_connection_t* connection, uint32_t window,
                                              const Log& log = {});
    // The surface of a Qt window shown through the X server, sending on a
    // connection of the process's own (the toolkit's when that cannot be
    // opened); none on another platform or before the window exists.
    static std::unique_ptr<X11Surface> forWindow(const QWindow& window, const Log& log = {});
    ~X11Surface();
    X11Surface(const X11Surface&) = delete;
    X11Surface& operator=(const X11Surface&) = delete;

    // The window's pixels at `size` (device pixels), ready to be drawn into:
    // the server has finished reading the last frame. A new size starts from
    // transparent pixels (`fresh`). Null when shared memory runs out.
    QImage* pixels(QSize size);
    bool fresh() const { return fresh_; }
    // Sends `region` (device pixels) of the pixels to the window.
    void present(const QRegion& region);

    uint32_t window() const { return window_; }
    bool hasAlpha() const { return depth_ == 32; }

    // Whether the server can blend layers into this window: it has the
    // rendering extension, and the window has alpha (where no compositing
    // manager runs, nothing is drawn behind the views anyway).
    bool blendsLayers() const { return render_.has_value(); }
    // Whether the pixels are kept at `size` already: a frame that writes
    // none of them need not wait for the server.
    bool holds(QSize size) const { return memory_ && image_.size() == size; }
    // Sends `region` blended by the server: `layers` bottom first (their
    // pictures sent once and kept there), then the pixels over them, which
    // hold only what lies above the layers. Of the pixels only `changed`
    // was written since the last frame (all of them are sent when they are
    // new). Needs `blendsLayers()`.
    void present(const QRegion& region, const std::vector<PictureLayer>& layers,
                 const QRegion& changed);

private:
    X11Surface(xcb_connection_t* connection, uint32_t window, uint8_t depth);
    void waitForServer();
    // Copies `region` of the pixels to `drawable`; true when the server
    // reads them from the shared memory (an answer must then come).
    bool send(uint32_t drawable, const QRegion& region);
    // Ends a frame: asks for the answer when the server reads the shared
    // memory, and sends.
    void finish(bool shared);
    // The server's picture of a layer, sent when it has none.
    uint32_t layerPicture(const PictureLayer& layer);
    void releaseLayers();
    void releaseAbove();
    void drainEvents();
    void release();
    static xcb_connection_t* framesConnection();

    // The most a frame sends inside its requests: with their headers well
    // within the connection's output buffer (16 KiB), so that the frame
    // leaves in one write; a copy of that much costs less than the
    // server's answer to a frame in shared memory.
    static constexpr size_t kSentInline = 12 * 1024;

    xcb_connection_t* connection_;
    uint32_t window_;
    uint8_t depth_;
    uint32_t gc_ = 0;
    uint32_t segment_ = 0;  // the server's name of the shared memory
    void* memory_ = nullptr;
    QImage image_;
    std::vector<uint8_t> inline_;
    bool fresh_ = false;
    unsigned unread_ = 0;  // frames sent inline: every 64th reads the socket
    // The toolkit's connection, when the frames go through another.
    xcb_connection_t* toolkit_ = nullptr;
    std::optional<unsigned> fence_;  // the request answered once the last frame was read

    // The rendering extension's names for this window.
    struct Render {
        uint32_t argb = 0;     // 32-bit pixels with alpha
        uint32_t picture = 0;  // the window's
    };
    std::optional<Render> render_;
    // The pixels above the layers, kept on the server, and the frame
    // blended there.
    uint32_t abovePixmap_ = 0, abovePicture_ = 0;
    uint32_t framePixmap_ = 0, framePicture_ = 0;
    QSize aboveSize_;
    struct Kept {
        uint32_t pixmap, picture;
        size_t bytes;
        uint64_t used;  // the frame that last showed it
    };
    std::unordered_map<uint64_t, Kept> layers_;
    size_t layerBytes_ = 0;
    uint64_t layerFrames_ = 0;
    // Pictures of a glow's outlines at each step of their breathing: a few
    // dozen at most for one island size, each sent once.
    static constexpr size_t kLayerBytes = size_t(24) << 20;
};

}  // namespace ui
