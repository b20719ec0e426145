/*
 * Opens streams that each draw pattern frames on a thread of their own, from `start` until `stop`.
 * The capture and its streams share the running count, the excluded windows and the ending flag
 * through shared pointers, so a stream may outlive the capture that opened it. Settings such as
 * the delay are copied into a stream when it opens; later changes reach the next one.
 */
#include "platform/sim/SimScreenCapture.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sim/SimCapture.h"

namespace platform {

namespace {

class SimScreenStream : public ScreenCaptureStream {
public:
    using Excluded = std::shared_ptr<SimScreenCapture::Excluded>;
    SimScreenStream(int width, int height, int fps, std::chrono::milliseconds delay,
                    Capture::FrameSink sink, std::shared_ptr<std::atomic<int>> running,
                    Excluded excluded, bool unavailable,
                    std::shared_ptr<SimScreenCapture::Ending> ending)
        : width_(width), height_(height), fps_(fps), delay_(delay), sink_(std::move(sink)),
          running_(std::move(running)), excluded_(std::move(excluded)), unavailable_(unavailable),
          ending_(std::move(ending)) {}
    ~SimScreenStream() override { stop(); }

    // Blocks the caller for the delay. An abort or stop from another thread cuts the wait short
    // and gives false with no `failure` set; a stream already started answers true at once.
    bool start() override {
        std::unique_lock lock(mutex_);
        if (thread_.joinable()) return true;
        stopping_ = false;
        if (wake_.wait_for(lock, delay_, [this] { return stopping_; })) return false;
        if (unavailable_) {
            failure_ = ScreenCaptureFailure{"no screen capture service", true};
            return false;
        }
        ++*running_;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() override {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Taking the thread out under the lock lets the join run unlocked, which `run` needs
            // to see `stopping_`. A second stop finds nothing to join, so the running count drops
            // once per start. The sink must not call this, as the thread would join itself.
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) {
            thread.join();
            --*running_;
        }
    }
    void setExcludedWindows(std::vector<int64_t> windows) override {
        std::lock_guard lock(excluded_->mutex);
        excluded_->windows = std::move(windows);
    }
    // Only signals: the thread stays joinable and counted as running until `stop` joins it.
    void abort() override {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    std::optional<ScreenCaptureFailure> failure() const override {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    void run() {
        auto next = std::chrono::steady_clock::now();
        int64_t n = 0;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The sink runs unlocked, so stop and abort can signal while a frame is being
            // delivered.
            lock.unlock();
            const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
            // An ended stream keeps its thread and its place in the running count, but delivers
            // nothing more.
            if (!ending_->ended) sink_(SimCapture::pattern(width_, height_, n++, now));
            lock.lock();
            // Steps from the previous due time, not from now, so a slow sink causes no drift: at
            // 30 fps each frame is due 33333 µs after the last. `open` keeps the rate within 1 to
            // 60, so this never divides by zero.
            next += std::chrono::microseconds(1'000'000 / fps_);
            wake_.wait_until(lock, next, [this] { return stopping_; });
        }
    }

    int width_, height_, fps_;
    std::chrono::milliseconds delay_;
    Capture::FrameSink sink_;
    std::shared_ptr<std::atomic<int>> running_;
    Excluded excluded_;
    bool unavailable_;
    std::shared_ptr<SimScreenCapture::Ending> ending_;
    std::optional<ScreenCaptureFailure> failure_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<ScreenCaptureStream> SimScreenCapture::open(const Request& request,
                                                            Capture::FrameSink sink,
                                                            std::string* error) {
    // Recorded before the checks, so a refused request can be read back too.
    last_ = request;
    {
        std::lock_guard lock(excluded_->mutex);
        excluded_->windows = request.excludedWindows;
    }
    if (refused_) {
        if (error) *error = "screen capture is not allowed";
        return nullptr;
    }
    // Points to pixels, rounded to nearest: a width of 100.25 at scale 2 is 200.5 and gives 201.
    const int w = int(std::lround(request.frame.width * request.scale));
    const int h = int(std::lround(request.frame.height * request.scale));
    if (w <= 0 || h <= 0) {
        if (error) *error = "no display";
        return nullptr;
    }
    // A new ending for each stream keeps `interrupt` from touching streams opened earlier.
    lastEnding_ = std::make_shared<Ending>();
    lastEnding_->onInterrupted = request.onInterrupted;
    return std::make_unique<SimScreenStream>(w, h, std::clamp(request.maxFrameRate, 1, 60), delay_,
                                             std::move(sink), running_, excluded_, unavailable_,
                                             lastEnding_);
}

void SimScreenCapture::interrupt(const std::string& reason) {
    // The exchange lets one caller through, so `onInterrupted` runs at most once per stream, on
    // the thread that called `interrupt`.
    if (!lastEnding_ || lastEnding_->ended.exchange(true)) return;
    if (lastEnding_->onInterrupted) lastEnding_->onInterrupted(reason);
}

std::vector<int64_t> SimScreenCapture::excludedNow() const {
    std::lock_guard lock(excluded_->mutex);
    return excluded_->windows;
}

}  // namespace platform
