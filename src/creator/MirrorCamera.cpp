#include "creator/MirrorCamera.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "creator/EdgeLight.h"
#include "creator/MirrorFeed.h"
#include "creator/MovieWriter.h"
#include "platform/Defaults.h"
#include "platform/Workspace.h"

namespace creator {

namespace {

constexpr const char* kMirrorCameraKey = "mirrorCamera";
constexpr const char* kMirrorMicrophoneKey = "mirrorMicrophone";
constexpr const char* kMirrored = "mirrorMirrored";
constexpr const char* kZoom = "mirrorZoom";
constexpr const char* kGrid = "mirrorGrid";
constexpr int kPreviewWidth = 720;

std::vector<MirrorCamera::Camera> records(const std::vector<platform::CaptureDevice>& devices) {
    std::vector<MirrorCamera::Camera> out;
    for (const auto& d : devices) out.push_back({d.id, d.name});
    return out;
}

}  // namespace

// What the capture threads share with the main thread.
struct MirrorCamera::Shared {
    rt::MainLoop& loop;
    std::weak_ptr<void> owner;
    MirrorCamera* camera = nullptr;
    std::mutex mutex;
    std::optional<platform::VideoFrame> latest;
    QImage preview;
    std::shared_ptr<MovieWriter> writer;
    bool writerAudio = false;
    std::atomic<bool> framePosted{false};
    AudioLevelReader levels;  // sound thread only

    explicit Shared(rt::MainLoop& l) : loop(l) {}

    void frame(const platform::VideoFrame& frame) {
        std::shared_ptr<MovieWriter> w;
        {
            std::lock_guard lock(mutex);
            w = writer;
        }
        if (w) w->push(frame);
        // The views show the picture at most this wide (the mirror page at
        // 2x): scaled here, off the main thread, they draw it nearly 1:1.
        QImage image = frameImage(frame);
        if (image.width() > kPreviewWidth)
            image = image.scaledToWidth(kPreviewWidth, Qt::SmoothTransformation);
        {
            std::lock_guard lock(mutex);
            latest = frame;
            preview = std::move(image);
        }
        if (!framePosted.exchange(true)) {
            loop.post([this, weak = owner] {
                if (weak.expired()) return;
                framePosted = false;
                camera->frames = *camera->frames + 1;
            });
        }
    }

    void sound(const platform::AudioBuffer& buffer) {
        std::shared_ptr<MovieWriter> w;
        {
            std::lock_guard lock(mutex);
            if (writerAudio) w = writer;
        }
        if (w) w->push(buffer);
        if (auto level = levels.consume(buffer)) {
            loop.post([this, weak = owner, value = *level] {
                if (weak.expired() || !*camera->micOn) return;
                camera->micLevel = value;
            });
        }
    }
};

MirrorCamera::MirrorCamera(rt::MainLoop& loop, platform::Capture& capture,
                           platform::DefaultsStore& defaults, platform::Workspace& workspace)
    : loop_(loop), capture_(capture), defaults_(defaults), workspace_(workspace) {
    cameraID = defaults_.string(kMirrorCameraKey);
    microphoneID = defaults_.string(kMirrorMicrophoneKey);
    const auto mirroredValue = defaults_.object(kMirrored);
    mirrored = mirroredValue && mirroredValue->asBool() ? *mirroredValue->asBool() : true;
    double z = 1.0;
    if (auto v = defaults_.object(kZoom)) {
        if (v->asDouble()) z = *v->asDouble();
        else if (v->asInteger()) z = double(*v->asInteger());
    }
    // A stored value is the user's file to edit: a magnification the page
    // cannot show sensibly (or not a number at all) reads as none.
    zoom = std::isfinite(z) && z >= 0.5 && z <= 4 ? z : 1.0;
    grid = defaults_.boolean(kGrid).value_or(false);
    shared_ = std::make_shared<Shared>(loop);
    shared_->owner = lifetime_.token();
    shared_->camera = this;
}

MirrorCamera::~MirrorCamera() {
    // The streams stop before the shared state they write to goes.
    auto video = std::move(videoInput_);
    auto audio = std::move(audioInput_);
    queue_.sync([&] {
        if (video) video->stop();
        if (audio) audio->stop();
        video.reset();
        audio.reset();
    });
}

void MirrorCamera::start() {
    if (standIn) {
        state = State::running;
        return;
    }
    switch (capture_.authorization(platform::CaptureMedia::video)) {
        case platform::CaptureAuthorization::notDetermined:
            state = State::asking;
            capture_.requestAccess(platform::CaptureMedia::video,
                                   lifetime_.guard([this](bool granted) {
                                       if (*state != State::asking) return;
                                       if (granted) run();
                                       else state = State::denied;
                                   }));
            break;
        case platform::CaptureAuthorization::authorized:
            run();
            break;
        case platform::CaptureAuthorization::restricted:
        case platform::CaptureAuthorization::denied:
            state = State::denied;
            break;
    }
}

void MirrorCamera::run() {
    if (*state == State::running) return;
    refreshDevices();
    if (!attachVideo()) {
        state = State::unavailable;
        return;
    }
    state = State::running;
    onCameraChange(true);
    sessionRunning_ = true;
    queue_.async([video = videoInput_, audio = audioInput_] {
        video->start();
        if (audio) audio->start();
    });
}

bool MirrorCamera::attachVideo() {
    const auto all = capture_.cameras();
    std::optional<platform::CaptureDevice> chosen;
    if (cameraID->has_value()) {
        for (const auto& c : all)
            if (c.id == **cameraID) chosen = c;
    }
    if (!chosen) {
        for (const auto& c : all)
            if (c.builtIn) {
                chosen = c;
                break;
            }
    }
    if (!chosen) chosen = capture_.defaultCamera();
    if (!chosen) return false;
    std::shared_ptr<platform::CaptureStream> input =
        capture_.openCamera(chosen->id, [shared = shared_](const platform::VideoFrame& f) {
            shared->frame(f);
        });
    // A camera that refuses to open leaves the current one attached, so a
    // running session never stands without a camera.
    if (!input) return false;
    auto old = std::move(videoInput_);
    videoInput_ = input;
    const bool running = sessionRunning_;
    queue_.async([old, input, running] {
        if (old) old->stop();
        if (running) input->start();
    });
    return true;
}

void MirrorCamera::stop() {
    if (standIn) {
        state = State::idle;
        return;
    }
    if (*recording && writer_) stopRecording([](std::optional<std::filesystem::path>) {});
    if (*edgeLightOn) {
        edgeLightOn = false;
        if (edgeLight) edgeLight->hide();
    }
    const State before = *state;
    state = State::idle;
    if (before != State::running) return;
    onCameraChange(false);
    if (writer_) haltWhenFileIsWritten_ = true;
    else halt();
}

void MirrorCamera::halt() {
    setMicrophone(false);
    sessionRunning_ = false;
    queue_.async([video = videoInput_] {
        if (video) video->stop();
    });
    std::lock_guard lock(shared_->mutex);
    shared_->latest.reset();
    shared_->preview = QImage();
}

void MirrorCamera::setMicrophone(bool on) {
    if (on == *micOn) return;
    if (!on) {
        queue_.async([audio = std::move(audioInput_)] {
            if (audio) audio->stop();
        });
        micOn = false;
        micLevel = 0;
    } else if (auto device = microphone()) {
        std::shared_ptr<platform::CaptureStream> input = capture_.openMicrophone(
            device->id,
            [shared = shared_](const platform::AudioBuffer& b) { shared->sound(b); });
        if (input) {
            audioInput_ = input;
            if (sessionRunning_) queue_.async([input] { input->start(); });
            micOn = true;
        }
    }
    onMicrophoneChange(*micOn);
}

std::optional<platform::CaptureDevice> MirrorCamera::microphone() const {
    if (microphoneID->has_value()) {
        for (const auto& m : capture_.microphones())
            if (m.id == **microphoneID) return m;
    }
    return capture_.defaultMicrophone();
}

void MirrorCamera::select(const std::optional<Camera>& camera) {
    cameraID = camera ? std::optional(camera->id) : std::nullopt;
    if (camera) defaults_.set(kMirrorCameraKey, platform::DefaultsValue(camera->id));
    else defaults_.remove(kMirrorCameraKey);
    if (*state == State::running) attachVideo();
}

void MirrorCamera::selectMicrophone(const std::optional<Camera>& mic) {
    microphoneID = mic ? std::optional(mic->id) : std::nullopt;
    if (mic) defaults_.set(kMirrorMicrophoneKey, platform::DefaultsValue(mic->id));
    else defaults_.remove(kMirrorMicrophoneKey);
    if (*micOn && !*recording) {
        setMicrophone(false);
        setMicrophone(true);
    }
}

void MirrorCamera::toggleMicrophone() {
    if (*micOn) {
        setMicrophone(false);
        return;
    }
    switch (capture_.authorization(platform::CaptureMedia::audio)) {
        case platform::CaptureAuthorization::notDetermined:
            capture_.requestAccess(platform::CaptureMedia::audio,
                                   lifetime_.guard([this](bool granted) {
                                       if (granted && *state == State::running) setMicrophone(true);
                                   }));
            break;
        case platform::CaptureAuthorization::authorized:
            setMicrophone(true);
            break;
        default:
            workspace_.openURL(microphonePrivacyPane);
            break;
    }
}

void MirrorCamera::openPrivacySettings() { workspace_.openURL(cameraPrivacyPane); }

void MirrorCamera::showVideoEffects() { capture_.showVideoEffects(); }

void MirrorCamera::nextZoom() {
    size_t index = 0;
    for (size_t i = 0; i < std::size(zoomSteps); ++i)
        if (zoomSteps[i] == *zoom) index = i;
    setZoom(zoomSteps[(index + 1) % std::size(zoomSteps)]);
}

void MirrorCamera::setMirrored(bool on) {
    mirrored = on;
    defaults_.set(kMirrored, platform::DefaultsValue(on));
}

void MirrorCamera::setZoom(double value) {
    zoom = value;
    defaults_.set(kZoom, platform::DefaultsValue(value));
}

void MirrorCamera::setGrid(bool on) {
    grid = on;
    defaults_.set(kGrid, platform::DefaultsValue(on));
}

void MirrorCamera::refreshCameras() {
    cameras = records(capture_.cameras());
    if (cameraID->has_value()) {
        const auto& list = *cameras;
        if (std::none_of(list.begin(), list.end(),
                         [&](const Camera& c) { return c.id == **cameraID; }))
            cameraID = std::nullopt;
    }
}

void MirrorCamera::refreshDevices() {
    refreshCameras();
    microphones = records(capture_.microphones());
    if (!deviceObserver_)
        deviceObserver_ = capture_.addDevicesListener(lifetime_.guard([this] { refreshDevices(); }));
}

bool MirrorCamera::startRecording(const std::filesystem::path& file, bool audio) {
    if (*state != State::running || *recording) return false;
    micBeforeRecording_ = *micOn;
    setMicrophone(audio);
    MovieWriter::Options options;
    options.path = file;
    options.audio = audio && *micOn;
    std::shared_ptr<MovieWriter> writer = MovieWriter::open(loop_, options);
    if (!writer) return false;
    writer->setOnWriteError(lifetime_.guard(
        [this](MovieWriter::WriteError e) { onRecordingFailed(e == MovieWriter::WriteError::diskFull); }));
    writer_ = writer;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->writer = writer;
        shared_->writerAudio = options.audio;
    }
    recording = true;
    return true;
}

void MirrorCamera::stopRecording(std::function<void(std::optional<std::filesystem::path>)> done) {
    if (!*recording || !writer_) {
        done(std::nullopt);
        return;
    }
    recording = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->writer.reset();
        shared_->writerAudio = false;
    }
    auto writer = writer_;
    writer->finish([this, weak = lifetime_.token(), writer, done = std::move(done)](
                       std::optional<std::filesystem::path> file) {
        if (weak.expired()) return;
        if (writer_ == writer) writer_.reset();
        if (haltWhenFileIsWritten_) {
            haltWhenFileIsWritten_ = false;
            if (*state != State::running) halt();
        } else {
            setMicrophone(micBeforeRecording_);
        }
        done(std::move(file));
    });
}

void MirrorCamera::setEdgeLight(bool on) {
    if (on == *edgeLightOn) return;
    edgeLightOn = on;
    if (!edgeLight) return;
    if (on) {
        // A light that could not be shown is reported off.
        if (!edgeLight->show()) edgeLightOn = false;
    } else {
        edgeLight->hide();
    }
}

std::optional<platform::VideoFrame> MirrorCamera::latestFrame() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->latest;
}

QImage MirrorCamera::previewImage() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->preview;
}

double MirrorCamera::meterLevel(double decibels) {
    return std::clamp((decibels + 50) / 45, 0.0, 1.0);
}

double MirrorCamera::averagePowerDecibels(const platform::AudioBuffer& buffer) {
    const int frames = buffer.frames();
    if (buffer.channels <= 0 || frames == 0) return -160;
    double loudest = -160;
    for (int c = 0; c < buffer.channels; ++c) {
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            const double s = buffer.samples[size_t(i * buffer.channels + c)];
            sum += s * s;
        }
        const double mean = sum / frames;
        const double db = mean > 0 ? 10 * std::log10(mean) : -160;
        loudest = std::max(loudest, std::max(db, -160.0));
    }
    return loudest;
}

std::optional<double> MirrorCamera::AudioLevelReader::consume(const platform::AudioBuffer& buffer) {
    if (last_ && buffer.timeMicros - *last_ <= 1'000'000 / 30) return std::nullopt;
    last_ = buffer.timeMicros;
    return meterLevel(averagePowerDecibels(buffer));
}

}  // namespace creator
