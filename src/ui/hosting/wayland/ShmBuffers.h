#pragma once
// A surface's pixels in shared memory, as a backing store: at most three
// buffers of one size, each brought up to what was presented last before
// it is drawn on again.
//
// - `pixels` hands out a buffer the compositor does not hold, with what was
//   presented last, or fresh transparent pixels when the size changed or
//   nothing was presented yet (`fresh`); none for a size beyond any output,
//   when three are held, or when shared memory runs out.
// - `present` marks that buffer held until the compositor releases it and
//   returns it to attach; buffers of a former size go once released, or
//   with the buffers when that never comes (a lost connection).
// - `surfaceGone`: a new surface shows nothing until it is given all of its
//   pixels.
// - Main thread only.
#include <QImage>
#include <QRegion>
#include <QSize>
#include <vector>

struct wl_shm;
struct wl_buffer;

namespace ui {

class ShmBuffers {
public:
    explicit ShmBuffers(wl_shm* shm) : shm_(shm) {}
    ~ShmBuffers();
    ShmBuffers(const ShmBuffers&) = delete;
    ShmBuffers& operator=(const ShmBuffers&) = delete;

    QImage* pixels(QSize deviceSize);
    bool fresh() const { return fresh_; }
    // Pixels were presented at the current size.
    bool holdsPixels() const { return last_ != nullptr; }
    // The buffer `pixels` handed out last; `damage` in device pixels. Null
    // when none was handed out.
    wl_buffer* present(const QRegion& damage);
    void surfaceGone();

    struct Buffer;

private:
    wl_shm* shm_;
    std::vector<Buffer*> buffers_;
    std::vector<Buffer*> orphans_;  // of a former size, still held
    Buffer* last_ = nullptr;  // the buffer presented last
    QSize size_;
    bool fresh_ = false;
    friend struct ShmBuffersListeners;
};

// A buffer of `size` transparent pixels that nothing draws on (a surface
// that only holds the keyboard); null when shared memory runs out.
wl_buffer* transparentBuffer(wl_shm* shm, QSize size);

}  // namespace ui
