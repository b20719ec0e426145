#pragma once
// The desktop's cameras and microphones. The service itself (Qt Multimedia)
// lives in the media module; this stands in its place from the start and
// opens the module at its first use, then hands every call to it.
//
// - Until its first use nothing of the module is mapped: building this
//   costs nothing.
// - When the module cannot be opened, the desktop reads as a machine without
//   a camera or microphone (lists empty, nothing opens, access granted as
//   the desktop grants it), which the features already say plainly.
#include <memory>
#include <mutex>

#include "platform/Capture.h"

namespace platform {

class DesktopCapture : public Capture {
public:
    using Factory = std::unique_ptr<Capture> (*)();
    // The media module's backend; set when the module is opened.
    static void provide(Factory factory);

    DesktopCapture();
    ~DesktopCapture() override;
    DesktopCapture(const DesktopCapture&) = delete;
    DesktopCapture& operator=(const DesktopCapture&) = delete;

    CaptureAuthorization authorization(CaptureMedia media) const override;
    void requestAccess(CaptureMedia media, std::function<void(bool)> answer) override;
    std::vector<CaptureDevice> cameras() const override;
    std::vector<CaptureDevice> microphones() const override;
    std::optional<CaptureDevice> defaultCamera() const override;
    std::optional<CaptureDevice> defaultMicrophone() const override;
    Listener addDevicesListener(std::function<void()> handler) override;
    std::unique_ptr<CaptureStream> openCamera(const std::string& id, FrameSink sink) override;
    std::unique_ptr<CaptureStream> openMicrophone(const std::string& id, AudioSink sink) override;
    void showVideoEffects() override;

private:
    Capture& backend() const;
    mutable std::once_flag made_;
    mutable std::unique_ptr<Capture> backend_;
};

}  // namespace platform
