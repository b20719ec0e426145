/*
 * Keeps up to three equally sized wl_shm buffers and hands them out in turn, each holding the last
 * picture, so a caller repaints only what changed. A frame goes through `pixels`, then drawing,
 * then `present`, which marks the buffer busy until the compositor's release event clears it. The
 * buffers are tied together by `last_`, the source of the newest picture, and by each buffer's
 * `behind` region, which `present` grows and `pixels` copies over and clears.
 */
#include "ui/hosting/wayland/ShmBuffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "ui/hosting/wayland/WaylandOutputs.h"

namespace ui {

// Lives on the heap at a fixed address because the release listener keeps a pointer to it; it is
// owned through either `buffers_` or `orphans_`, never both.
struct ShmBuffers::Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    size_t bytes = 0;
    QImage image;
    bool busy = false;    // the compositor holds it
    bool orphan = false;  // of a former size: destroyed once released
    ShmBuffers* owner = nullptr;
    // What was presented from the other buffers since this one was.
    QRegion behind;
};

namespace {

void destroyBuffer(ShmBuffers::Buffer* b) {
    if (b->buffer) wl_buffer_destroy(b->buffer);
    if (b->data) munmap(b->data, b->bytes);
    delete b;
}

}  // namespace

struct ShmBuffersListeners {
    static void released(void* data, wl_buffer*) {
        auto* b = static_cast<ShmBuffers::Buffer*>(data);
        b->busy = false;
        if (!b->orphan) return;
        // Taken off the list before it is deleted, or the destructor would destroy it a second
        // time.
        std::erase(b->owner->orphans_, b);
        destroyBuffer(b);
    }
    static constexpr wl_buffer_listener buffer{released};
};

ShmBuffers::~ShmBuffers() {
    // A buffer the compositor still held is never released once the
    // surface or the connection goes: its memory goes here.
    for (Buffer* b : buffers_) destroyBuffer(b);
    for (Buffer* b : orphans_) destroyBuffer(b);
}

void ShmBuffers::surfaceGone() {
    // With no `last_` the next `pixels` reports fresh, and marking the whole area behind makes it
    // wipe the old picture from a reused buffer.
    last_ = nullptr;
    for (Buffer* b : buffers_) b->behind = QRect(QPoint(), size_);
}

QImage* ShmBuffers::pixels(QSize size) {
    constexpr int kMost = WaylandOutputs::kMostPoints * WaylandOutputs::kMostScale;
    fresh_ = false;
    if (size.isEmpty() || size.width() > kMost || size.height() > kMost) return nullptr;
    if (size != size_) {
        for (Buffer* b : buffers_) {
            if (b->busy) {
                // The compositor may still be reading this memory, so unmapping waits for its
                // release event.
                b->orphan = true;
                orphans_.push_back(b);
            } else {
                destroyBuffer(b);
            }
        }
        buffers_.clear();
        last_ = nullptr;
        size_ = size;
    }
    Buffer* free = nullptr;
    // Takes the first idle buffer, but the last one wins if it is idle, since it already holds the
    // newest picture and needs no copy.
    for (Buffer* b : buffers_)
        if (!b->busy && (!free || b == last_)) free = b;
    if (!free) {
        if (buffers_.size() >= 3) return nullptr;
        // Four bytes a pixel with no padding: 300 by 40 gives a stride of 1200 and 48000 bytes.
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
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
        auto* b = new Buffer;
        b->data = data;
        b->bytes = bytes;
        b->buffer = wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), int32_t(stride),
                                              WL_SHM_FORMAT_ARGB8888);
        // The buffer keeps the pool's memory alive and the mapping outlasts the descriptor, so
        // both can go at once.
        wl_shm_pool_destroy(pool);
        close(fd);
        b->owner = this;
        wl_buffer_add_listener(b->buffer, &ShmBuffersListeners::buffer, b);
        // New memory is zero: transparent, the same as premultiplied ARGB
        // words in this machine's order, which is what ARGB8888 names.
        b->image = QImage(static_cast<uchar*>(data), size.width(), size.height(), int(stride),
                          QImage::Format_ARGB32_Premultiplied);
        // With an earlier picture the whole image is marked behind, so the copy below fills it;
        // without one the zeroed memory needs no wiping.
        b->behind = last_ ? QRegion(b->image.rect()) : QRegion();
        fresh_ = !last_;
        buffers_.push_back(b);
        free = b;
    }
    if (last_ && free != last_ && !free->behind.isEmpty()) {
        // Brought up to what was presented from the other buffer.
        const QImage& from = last_->image;
        // Copies row by row just the rectangles this buffer missed, clipped to the image because
        // damage comes from the caller.
        for (const QRect& r : free->behind.intersected(free->image.rect()))
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(free->image.scanLine(y) + size_t(r.x()) * 4,
                            from.constScanLine(y) + size_t(r.x()) * 4, size_t(r.width()) * 4);
    } else if (!last_) {
        fresh_ = true;
        if (!free->behind.isEmpty()) free->image.fill(Qt::transparent);
    }
    free->behind = QRegion();
    // Until `present` marks it busy, another `pixels` call at this size returns the same buffer,
    // no longer fresh.
    last_ = free;
    return &free->image;
}

wl_buffer* transparentBuffer(wl_shm* shm, QSize size) {
    if (size.isEmpty()) return nullptr;
    const size_t stride = size_t(size.width()) * 4;
    const size_t bytes = stride * size_t(size.height());
    const int fd = memfd_create("velkanotch-keys", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    // New memory is zero, which is transparent in ARGB8888.
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    // The memory is never mapped here, and the returned buffer is the caller's to destroy.
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, size.width(), size.height(), int32_t(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

wl_buffer* ShmBuffers::present(const QRegion& damage) {
    if (!last_) return nullptr;
    // If A is presented with damage D, B and C each add D to what they must copy before their next
    // use.
    for (Buffer* other : buffers_)
        if (other != last_) other->behind += damage;
    last_->busy = true;
    return last_->buffer;
}

}  // namespace ui
