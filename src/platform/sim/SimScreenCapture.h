#pragma once
// Simulated screen capture: frames of the display's pixel size showing the
// cameras' test pattern. Capture can be refused (no permission) and its
// start delayed, as a real system's may be.
#include <atomic>
#include <chrono>

#include "platform/ScreenCapture.h"

namespace platform {

class SimScreenCapture : public ScreenCapture {
public:
    // Capture is refused from now on (true) or allowed again.
    void setRefused(bool refused) { refused_ = refused; }
    // `start` takes this long before capture begins.
    void setStartDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    // A desktop whose recordings cannot leave windows out (false).
    void setExcludesWindows(bool excludes) { excludes_ = excludes; }
    bool excludesWindows() const override { return excludes_; }
    const std::optional<Request>& lastRequest() const { return last_; }
    int running() const { return running_->load(); }

    std::unique_ptr<ScreenCaptureStream> open(const Request& request, Capture::FrameSink sink,
                                              std::string* error) override;

private:
    std::atomic<bool> refused_{false};
    bool excludes_ = true;
    std::chrono::milliseconds delay_{0};
    std::optional<Request> last_;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace platform
