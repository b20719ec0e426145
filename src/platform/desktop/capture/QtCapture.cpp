/*
 * Captures camera pictures and microphone sound through Qt Multimedia and hands them to the
 * caller's sinks in the program's own frame and buffer types. Opening a device looks it up by id
 * and gives a stream that delivers nothing until started. The Qt objects behind a stream are
 * worked on and deleted on the thread they live in, so start, stop and destruction post their work
 * there when called from elsewhere. A shared flag, cleared first on destruction, tells callbacks
 * that outlast the stream to do nothing.
 */
#include "platform/desktop/capture/QtCapture.h"

#include <QAudioSource>
#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMetaObject>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <atomic>
#include <chrono>

namespace platform {

namespace {

// Both streams stamp with this steady clock, so picture and sound times can be compared and a
// change of the wall clock does not shift them. The stamp is the moment of handling, not one from
// the device.
int64_t captureClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The last value is true when Qt reports a position for the camera, such as front or back.
CaptureDevice record(const QCameraDevice& d) {
    return {d.id().toStdString(), d.description().toStdString(),
            d.position() != QCameraDevice::UnspecifiedPosition};
}

CaptureDevice record(const QAudioDevice& d) {
    return {d.id().toStdString(), d.description().toStdString(), false};
}

// Runs `fn` on the main thread, now when already there.
void onMain(QObject* context, std::function<void()> fn) {
    // The thread is the one `context` lives in. Called from another thread, this returns before
    // `fn` has run, so `fn` must own or copy what it uses.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::AutoConnection);
}

// Must be made on the main thread: the Qt objects created here live in the thread that creates
// them, and `onMain` follows the camera.
class QtCameraStream : public CaptureStream {
public:
    QtCameraStream(const QCameraDevice& device, Capture::FrameSink sink)
        : camera_(new QCamera(device)), session_(new QMediaCaptureSession), sink_(new QVideoSink) {
        session_->setCamera(camera_);
        session_->setVideoSink(sink_);
        auto alive = alive_;
        // Frames are converted where Qt hands them over, never on a stream
        // that is gone.
        QObject::connect(
            sink_, &QVideoSink::videoFrameChanged, sink_,
            [alive, sink = std::move(sink)](const QVideoFrame& videoFrame) {
                if (!*alive) return;
                // One fixed format of four bytes per pixel, whatever the camera delivers. A frame
                // that cannot be converted gives a null image and is skipped.
                QImage image = videoFrame.toImage().convertToFormat(QImage::Format_RGB32);
                if (image.isNull()) return;
                VideoFrame frame;
                frame.width = image.width();
                frame.height = image.height();
                frame.stride = int(image.bytesPerLine());
                frame.timeMicros = captureClockMicros();
                // The pixels are copied because `image` ends with this call while the frame may be
                // kept. The copy covers stride times height: 640 by 480 at a stride of 2560 is
                // 1,228,800 bytes.
                frame.pixels = std::make_shared<std::vector<uint8_t>>(
                    image.constBits(), image.constBits() + image.sizeInBytes());
                sink(frame);
            },
            Qt::DirectConnection);
    }
    ~QtCameraStream() override {
        *alive_ = false;
        QCamera* camera = camera_;
        QMediaCaptureSession* session = session_;
        QVideoSink* sink = sink_;
        // Captures the pointers and not `this`, since the stream may be gone when this runs. The
        // session goes first, as it refers to the camera and the sink.
        onMain(camera, [camera, session, sink] {
            camera->stop();
            delete session;
            delete camera;
            delete sink;
        });
    }
    void start() override {
        QCamera* camera = camera_;
        onMain(camera, [camera] { camera->start(); });
    }
    void stop() override {
        QCamera* camera = camera_;
        onMain(camera, [camera] { camera->stop(); });
    }

private:
    QCamera* camera_;
    QMediaCaptureSession* session_;
    QVideoSink* sink_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

// Unlike the camera stream, this creates its Qt source only in `start`. `holder_` is the parent of
// the source and is moved to the main thread, so the stream itself may be made on another one.
class QtMicrophoneStream : public CaptureStream {
public:
    QtMicrophoneStream(const QAudioDevice& device, Capture::AudioSink sink)
        : device_(device), sink_(std::move(sink)), holder_(new QObject) {
        holder_->moveToThread(QCoreApplication::instance()->thread());
    }
    ~QtMicrophoneStream() override {
        *alive_ = false;
        QObject* holder = holder_;
        // Deleting the holder deletes a source still running under it and ends the `readyRead`
        // connection.
        onMain(holder, [holder] { delete holder; });
    }
    void start() override {
        auto alive = alive_;
        QObject* holder = holder_;
        onMain(holder, [this, alive, holder] {
            // A source that already exists makes a second start do nothing; `stop` deletes it, so
            // a later start builds a new one.
            if (!*alive || holder->findChild<QAudioSource*>()) return;
            QAudioFormat format;
            format.setSampleRate(48000);
            format.setChannelCount(1);
            format.setSampleFormat(QAudioFormat::Float);
            // 48 kHz mono float is a wish. The device's preferred format may differ in rate,
            // channels and sample type, so `read` takes all three from the format passed along.
            if (!device_.isFormatSupported(format)) format = device_.preferredFormat();
            auto* source = new QAudioSource(device_, format, holder);
            // Without an argument, `start` returns a device to read from, which the source owns;
            // null means the source could not start.
            QIODevice* io = source->start();
            if (!io) return;
            QObject::connect(io, &QIODevice::readyRead, holder, [this, alive, io, format] {
                if (!*alive) return;
                read(io, format);
            });
        });
    }
    void stop() override {
        QObject* holder = holder_;
        onMain(holder, [holder] {
            for (auto* source : holder->findChildren<QAudioSource*>()) {
                source->stop();
                delete source;
            }
        });
    }

private:
    void read(QIODevice* io, const QAudioFormat& format) {
        const QByteArray bytes = io->readAll();
        const int bytesPerSample = format.bytesPerSample();
        // Guards the division below against a format without a known sample size.
        if (bytesPerSample <= 0 || format.channelCount() <= 0) return;
        AudioBuffer buffer;
        buffer.sampleRate = format.sampleRate();
        buffer.channels = format.channelCount();
        buffer.timeMicros = captureClockMicros();
        // Counts samples over all channels, dropping an incomplete one at the end: 1920 bytes are
        // 480 samples in mono float, 10 ms at 48 kHz, but 960 in 16-bit stereo, or 480 per
        // channel.
        const int count = int(bytes.size()) / bytesPerSample;
        buffer.samples.reserve(size_t(count));
        const char* p = bytes.constData();
        // Brings whatever sample type the device uses to floating point, with the channels still
        // interleaved.
        for (int i = 0; i < count; ++i)
            buffer.samples.push_back(format.normalizedSampleValue(p + i * bytesPerSample));
        if (buffer.frames() > 0) sink_(buffer);
    }

    QAudioDevice device_;
    Capture::AudioSink sink_;
    QObject* holder_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace

// The object is kept for its change signals; the lists themselves come from static calls. It is
// also the context of both connections, so they end with it.
QtCapture::QtCapture() : devices_(std::make_unique<QMediaDevices>()) {
    QObject::connect(devices_.get(), &QMediaDevices::videoInputsChanged, devices_.get(),
                     [this] { fire(); });
    QObject::connect(devices_.get(), &QMediaDevices::audioInputsChanged, devices_.get(),
                     [this] { fire(); });
}

QtCapture::~QtCapture() = default;

CaptureAuthorization QtCapture::authorization(CaptureMedia) const {
    return CaptureAuthorization::authorized;
}

void QtCapture::requestAccess(CaptureMedia, std::function<void(bool)> answer) {
    // Answers from the event loop and not inside this call, so the caller finishes its own step
    // first. The answer is dropped if this object is destroyed before then.
    QTimer::singleShot(0, devices_.get(), [answer = std::move(answer)] { answer(true); });
}

std::vector<CaptureDevice> QtCapture::cameras() const {
    std::vector<CaptureDevice> out;
    for (const auto& d : QMediaDevices::videoInputs()) out.push_back(record(d));
    return out;
}

std::vector<CaptureDevice> QtCapture::microphones() const {
    std::vector<CaptureDevice> out;
    for (const auto& d : QMediaDevices::audioInputs()) out.push_back(record(d));
    return out;
}

std::optional<CaptureDevice> QtCapture::defaultCamera() const {
    const auto d = QMediaDevices::defaultVideoInput();
    if (d.isNull()) return std::nullopt;
    return record(d);
}

std::optional<CaptureDevice> QtCapture::defaultMicrophone() const {
    const auto d = QMediaDevices::defaultAudioInput();
    if (d.isNull()) return std::nullopt;
    return record(d);
}

// Only a weak pointer is stored; the caller keeps the handler alive through the returned listener
// and unsubscribes by releasing it.
Capture::Listener QtCapture::addDevicesListener(std::function<void()> handler) {
    auto h = std::make_shared<std::function<void()>>(std::move(handler));
    listeners_.push_back(h);
    return h;
}

// Live handlers are collected and dead entries removed before the first call, because a handler
// may add a listener, and that changes the vector.
void QtCapture::fire() {
    std::vector<std::shared_ptr<std::function<void()>>> due;
    for (auto& w : listeners_)
        if (auto h = w.lock()) due.push_back(h);
    std::erase_if(listeners_, [](const auto& w) { return w.expired(); });
    for (auto& h : due) (*h)();
}

// Searches the devices present now, so an id remembered from earlier gives null once its camera is
// unplugged.
std::unique_ptr<CaptureStream> QtCapture::openCamera(const std::string& id, FrameSink sink) {
    for (const auto& d : QMediaDevices::videoInputs())
        if (d.id().toStdString() == id) return std::make_unique<QtCameraStream>(d, std::move(sink));
    return nullptr;
}

std::unique_ptr<CaptureStream> QtCapture::openMicrophone(const std::string& id, AudioSink sink) {
    for (const auto& d : QMediaDevices::audioInputs())
        if (d.id().toStdString() == id)
            return std::make_unique<QtMicrophoneStream>(d, std::move(sink));
    return nullptr;
}

}  // namespace platform
