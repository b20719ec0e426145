#pragma once
// Simulated screen capture: frames of the display's pixel size showing the
// cameras' test pattern. Capture can be refused (no permission) and its
// start delayed, as a real system's may be.
#include <atomic>
#include <chrono>
#include <mutex>

#include "platform/ScreenCapture.h"

namespace platform {

class SimScreenCapture : public ScreenCapture {
public:
    // Capture is refused from now on (true) or allowed again.
    void setRefused(bool refused) { refused_ = refused; }
    // `start` takes this long before capture begins.
    void setStartDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    // A session without a capture service: streams open, and their start
    // fails saying the screen cannot be recorded here.
    void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
    // The last opened stream ends by itself: no frame after this, and its
    // request's `onInterrupted` hears `reason`.
    void interrupt(const std::string& reason);
    // A desktop whose recordings cannot leave windows out (false).
    void setExcludesWindows(bool excludes) { excludes_ = excludes; }
    bool excludesWindows() const override { return excludes_; }
    const std::optional<Request>& lastRequest() const { return last_; }
    // The windows the last opened stream leaves out now: its request's,
    // or what it was told since.
    std::vector<int64_t> excludedNow() const;
    int running() const { return running_->load(); }

    std::unique_ptr<ScreenCaptureStream> open(const Request& request, Capture::FrameSink sink,
                                              std::string* error) override;

    // What the capture and its streams share about the windows left out.
    struct Excluded {
        std::mutex mutex;
        std::vector<int64_t> windows;
    };
    // One stream's end by itself.
    struct Ending {
        std::atomic<bool> ended{false};
        std::function<void(const std::string&)> onInterrupted;
    };

private:
    std::atomic<bool> refused_{false};
    std::atomic<bool> unavailable_{false};
    std::shared_ptr<Ending> lastEnding_;
    bool excludes_ = true;
    std::chrono::milliseconds delay_{0};
    std::optional<Request> last_;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Excluded> excluded_ = std::make_shared<Excluded>();
};

}  // namespace platform
