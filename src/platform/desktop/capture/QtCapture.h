#pragma once
// Cameras and microphones of the Linux desktop through Qt Multimedia.
//
// - The desktop asks no permission: both media read as authorized, and a
//   question is answered yes on the next turn.
// - Devices come and go with Qt's device lists; listeners run on the main
//   thread when either list changes.
// - The capture objects live on the main thread (Qt wants them there);
//   `start` and `stop`, called from any thread, are queued to it. Camera
//   frames are converted where Qt delivers them; microphone sound is read
//   on the main thread as it arrives.
// - A machine without a camera lists none (the mirror then says so).
#include <map>
#include <memory>
#include <vector>

#include "platform/Capture.h"

class QMediaDevices;

namespace platform {

class QtCapture : public Capture {
public:
    QtCapture();
    ~QtCapture() override;
    QtCapture(const QtCapture&) = delete;
    QtCapture& operator=(const QtCapture&) = delete;

    CaptureAuthorization authorization(CaptureMedia media) const override;
    void requestAccess(CaptureMedia media, std::function<void(bool)> answer) override;
    std::vector<CaptureDevice> cameras() const override;
    std::vector<CaptureDevice> microphones() const override;
    std::optional<CaptureDevice> defaultCamera() const override;
    std::optional<CaptureDevice> defaultMicrophone() const override;
    Listener addDevicesListener(std::function<void()> handler) override;
    std::unique_ptr<CaptureStream> openCamera(const std::string& id, FrameSink sink) override;
    std::unique_ptr<CaptureStream> openMicrophone(const std::string& id, AudioSink sink) override;

private:
    void fire();
    std::unique_ptr<QMediaDevices> devices_;
    std::vector<std::weak_ptr<std::function<void()>>> listeners_;
};

}  // namespace platform
