#include "platform/desktop/capture/DesktopCapture.h"

#include <QTimer>
#include <atomic>

#include "platform/MediaModule.h"

namespace platform {

namespace {

std::atomic<DesktopCapture::Factory> captureFactory{nullptr};

// A desktop without cameras or microphones.
class NoCapture : public Capture {
public:
    CaptureAuthorization authorization(CaptureMedia) const override {
        return CaptureAuthorization::authorized;
    }
    void requestAccess(CaptureMedia, std::function<void(bool)> answer) override {
        // The answer is posted to the calling thread's event loop, so it runs after
        // `requestAccess` has returned, and only if that thread runs a loop.
        QTimer::singleShot(0, [answer = std::move(answer)] { answer(true); });
    }
    std::vector<CaptureDevice> cameras() const override { return {}; }
    std::vector<CaptureDevice> microphones() const override { return {}; }
    std::optional<CaptureDevice> defaultCamera() const override { return std::nullopt; }
    std::optional<CaptureDevice> defaultMicrophone() const override { return std::nullopt; }
    Listener addDevicesListener(std::function<void()>) override {
        // A non-null handle with nothing behind it: the handler is dropped, since this device list
        // never changes.
        return std::make_shared<int>(0);
    }
    std::unique_ptr<CaptureStream> openCamera(const std::string&, FrameSink) override {
        return nullptr;
    }
    std::unique_ptr<CaptureStream> openMicrophone(const std::string&, AudioSink) override {
        return nullptr;
    }
};

}  // namespace

// Has no effect on a DesktopCapture whose backend is already made.
void DesktopCapture::provide(Factory factory) { captureFactory.store(factory); }

DesktopCapture::DesktopCapture() = default;
DesktopCapture::~DesktopCapture() = default;

Capture& DesktopCapture::backend() const {
    // Threads racing for the first call wait here until `backend_` is set; afterwards it is only
    // read, so no lock is needed. If the factory throws, the flag stays unset and the next call
    // tries again.
    std::call_once(made_, [this] {
        if (auto factory = mediamodule::provided(captureFactory)) backend_ = factory();
        if (!backend_) backend_ = std::make_unique<NoCapture>();
    });
    return *backend_;
}

CaptureAuthorization DesktopCapture::authorization(CaptureMedia media) const {
    return backend().authorization(media);
}

void DesktopCapture::requestAccess(CaptureMedia media, std::function<void(bool)> answer) {
    backend().requestAccess(media, std::move(answer));
}

std::vector<CaptureDevice> DesktopCapture::cameras() const { return backend().cameras(); }

std::vector<CaptureDevice> DesktopCapture::microphones() const { return backend().microphones(); }

std::optional<CaptureDevice> DesktopCapture::defaultCamera() const {
    return backend().defaultCamera();
}

std::optional<CaptureDevice> DesktopCapture::defaultMicrophone() const {
    return backend().defaultMicrophone();
}

Capture::Listener DesktopCapture::addDevicesListener(std::function<void()> handler) {
    return backend().addDevicesListener(std::move(handler));
}

std::unique_ptr<CaptureStream> DesktopCapture::openCamera(const std::string& id, FrameSink sink) {
    return backend().openCamera(id, std::move(sink));
}

std::unique_ptr<CaptureStream> DesktopCapture::openMicrophone(const std::string& id,
                                                              AudioSink sink) {
    return backend().openMicrophone(id, std::move(sink));
}

// NoCapture does not override this one, so without a module the base class's version runs.
void DesktopCapture::showVideoEffects() { backend().showVideoEffects(); }

}  // namespace platform
