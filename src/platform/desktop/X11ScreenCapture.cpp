/*
 * Streams a rectangle of an X11 root window as opaque 32-bit frames. `open` connects, checks the
 * server and turns the requested rectangle into X coordinates, then hands the connection to a
 * stream that owns it from there on. `start` maps a shared segment, takes one image on the
 * caller's thread and then lets a thread repeat `grab` at the frame rate. `mutex_` guards
 * `stopping_` and `thread_`; the sink runs under it for the first frame and on the stream's thread
 * after that, so a sink must not call `start` or `stop`.
 */
#include "platform/desktop/X11ScreenCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Steady time since the clock's own epoch: good for intervals between frames, not for a date.
int64_t screenClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class X11ScreenStream : public ScreenCaptureStream {
public:
    X11ScreenStream(xcb_connection_t* c, xcb_window_t root, int x, int y, int w, int h, int fps,
                    Capture::FrameSink sink)
        : c_(c), root_(root), x_(x), y_(y), w_(w), h_(h), fps_(fps), sink_(std::move(sink)) {}
    ~X11ScreenStream() override {
        // The order matters: the thread uses both the segment and the connection, and the detach
        // in `release` still needs the connection open.
        stop();
        release();
        xcb_disconnect(c_);
    }

    bool start() override {
        std::lock_guard lock(mutex_);
        if (thread_.joinable()) return true;
        if (!attach()) return false;
        // The first image shows whether the rectangle can be read at all.
        if (!grab()) {
            release();
            return false;
        }
        // A stopped stream can start again: `stop` keeps the segment, `attach` then returns at
        // once, and the flag is cleared before the new thread reads it.
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // The thread is moved out under the lock but joined after it, because `run` needs the
            // mutex to see `stopping_`; joining while holding it would deadlock.
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    bool attach() {
        if (shmaddr_) return true;
        // Four bytes a pixel, rows without padding: 1920 by 1080 takes 8,294,400 bytes.
        const size_t bytes = size_t(w_) * size_t(h_) * 4;
        shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmid_ < 0) return false;
        void* addr = shmat(shmid_, nullptr, 0);
        // Marked for removal at once: it goes when both sides have let go.
        shmctl(shmid_, IPC_RMID, nullptr);
        if (addr == reinterpret_cast<void*>(-1)) return false;
        shmaddr_ = static_cast<uint8_t*>(addr);
        seg_ = xcb_generate_id(c_);
        // The checked request waits for the server's verdict, so a refusal shows here. Linux lets
        // the server attach to a segment already marked for removal while this process still has
        // it mapped.
        xcb_generic_error_t* error =
            xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, uint32_t(shmid_), 0));
        if (error) {
            std::free(error);
            shmdt(shmaddr_);
            shmaddr_ = nullptr;
            return false;
        }
        return true;
    }
    void release() {
        if (!shmaddr_) return;
        // The detach is only queued by xcb, hence the flush. A null `shmaddr_` means nothing is
        // attached, which makes a second call harmless.
        xcb_shm_detach(c_, seg_);
        xcb_flush(c_);
        shmdt(shmaddr_);
        shmaddr_ = nullptr;
    }
    bool grab() {
        xcb_generic_error_t* error = nullptr;
        // Blocks until the server has written the pixels into the segment at offset 0; the reply
        // itself carries no pixels and is only freed.
        auto* reply = xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, root_, int16_t(x_), int16_t(y_), uint16_t(w_), uint16_t(h_),
                              ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
            &error);
        if (!reply) {
            std::free(error);
            return false;
        }
        std::free(reply);
        VideoFrame frame;
        frame.width = w_;
        frame.height = h_;
        frame.stride = w_ * 4;
        frame.timeMicros = screenClockMicros();
        // The frame gets its own copy, since the next grab overwrites the segment while a sink may
        // still hold this one.
        auto px = std::make_shared<std::vector<uint8_t>>(shmaddr_, shmaddr_ + size_t(w_) * h_ * 4);
        // The X server leaves the padding byte as it likes; frames are opaque.
        for (size_t i = 3; i < px->size(); i += 4) (*px)[i] = 0xff;
        frame.pixels = std::move(px);
        sink_(frame);
        return true;
    }
    void run() {
        auto next = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // Deadlines advance from the previous deadline, not from the wake-up, so small delays
            // do not add up. At 30 frames a second the step is 33,333 microseconds.
            next += std::chrono::microseconds(1'000'000 / fps_);
            wake_.wait_until(lock, next, [this] { return stopping_; });
            if (stopping_) break;
            lock.unlock();
            const bool ok = grab();
            lock.lock();
            // A frame that takes longer than its interval is not made up for.
            if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
            // One failed image on a working connection is skipped; only a broken connection ends
            // the loop.
            if (!ok && xcb_connection_has_error(c_)) break;
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    int x_, y_, w_, h_, fps_;
    Capture::FrameSink sink_;
    int shmid_ = -1;
    uint8_t* shmaddr_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

X11ScreenCapture::X11ScreenCapture(std::string displayName) : displayName_(std::move(displayName)) {}

std::unique_ptr<ScreenCaptureStream> X11ScreenCapture::open(const Request& request,
                                                            Capture::FrameSink sink,
                                                            std::string* error) {
    auto fail = [error](const char* text) -> std::unique_ptr<ScreenCaptureStream> {
        if (error) *error = text;
        return nullptr;
    };
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    // A failed connect still yields a connection object in an error state, which has to be
    // disconnected too.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return fail("no X display");
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) {
        xcb_disconnect(c);
        return fail("the X server has no shared-memory extension");
    }
    xcb_screen_t* screen = nullptr;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
        if (i == screenNumber) screen = it.data;
    // `grab` and `attach` count on four bytes a pixel, so other depths are refused here.
    if (!screen || screen->root_depth != 24) {
        xcb_disconnect(c);
        return fail("the X screen is not a 24-bit one");
    }
    // Screen points have their origin at the bottom left, y up; X at the top
    // left, y down.
    const int rootW = screen->width_in_pixels, rootH = screen->height_in_pixels;
    const int x = std::clamp(int(std::lround(request.frame.x)), 0, rootW);
    // With a root 1080 high, a frame at y 100 and 400 high has its top edge at 1080 - 500 = 580 in
    // X coordinates.
    const int top = rootH - int(std::lround(request.frame.y + request.frame.height));
    const int y = std::clamp(top, 0, rootH);
    // Clearing the lowest bit rounds down to an even size: 1367 becomes 1366, and 1 becomes 0,
    // which is refused below.
    const int w = std::min(int(std::lround(request.frame.width)), rootW - x) & ~1;
    const int h = std::min(int(std::lround(request.frame.height)), rootH - y) & ~1;
    if (w <= 0 || h <= 0) {
        xcb_disconnect(c);
        return fail("the display lies outside the X screen");
    }
    // The lower bound of 1 keeps the division by `fps_` in `run` defined.
    return std::make_unique<X11ScreenStream>(c, screen->root, x, y, w, h,
                                             std::clamp(request.maxFrameRate, 1, 60),
                                             std::move(sink));
}

}  // namespace platform
