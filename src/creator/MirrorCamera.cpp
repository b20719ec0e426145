/*
 * Runs the camera and microphone for the mirror page and turns each frame into pictures ready to
 * be copied to the screen. Permission, device choice, settings and recording are handled on the
 * main thread, while streams are started and stopped on queue_. The streams deliver to Shared,
 * whose mutex guards the frame, the pictures and the writer; it feeds the recording first, then
 * makes the previews and posts small updates back to the main loop. Views ask for a picture
 * through preview() or previewImage(), and asking is what keeps it being made. Stopping during a
 * recording leaves the camera running until the file is finished, and only then halts it.
 */
#include "creator/MirrorCamera.h"

#include <QPainter>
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

// These keys name the saved settings. Changing one of the strings makes the user's earlier choice
// unreadable.
constexpr const char* kMirrorCameraKey = "mirrorCamera";
constexpr const char* kMirrorMicrophoneKey = "mirrorMicrophone";
constexpr const char* kMirrored = "mirrorMirrored";
constexpr const char* kZoom = "mirrorZoom";
constexpr const char* kGrid = "mirrorGrid";
constexpr int kPreviewWidth = 720;
// Frames a place for the picture stays without being asked for again: a
// shown view asks with every frame it draws, and every frame draws it.
constexpr uint64_t kPreviewPlaceLife = 8;

// A clip's coverage of a picture, and for each row the first run of pixels
// wholly inside it, which the clip leaves as they are.
struct MirrorPreviewMask {
    // One byte a pixel, 0 outside the clip and 255 wholly inside, with values between along the
    // smoothed edge.
    QImage coverage;  // Alpha8
    // A half-open range for each row, from the first fully covered pixel to the one after the run.
    std::vector<std::pair<int, int>> inside;
};

// The clip is drawn without any transform, so its coordinates are pixels of the place. The mask
// depends only on the place and not on the frame, which is why Shared can keep it and build it
// once.
MirrorPreviewMask mirrorPreviewMask(const MirrorCamera::PreviewPlace& place) {
    MirrorPreviewMask mask;
    const QSize size = place.size;
    mask.coverage = QImage(size, QImage::Format_Alpha8);
    mask.coverage.fill(0);
    {
        // The painter has a block of its own so that it has finished with the image before the
        // rows are read.
        QPainter p(&mask.coverage);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(place.clip, Qt::black);
    }
    mask.inside.reserve(size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const uchar* a = mask.coverage.constScanLine(y);
        // For a row of coverage 0, 128, 255, 255, 128 the run is from 2 to 4, so only pixels 0, 1
        // and 4 need multiplying. A row with no fully covered pixel gives from and to both equal
        // to the width, and the whole row is then multiplied. A second run further along is
        // multiplied by 255, which changes nothing.
        int from = 0;
        while (from < size.width() && a[from] != 255) ++from;
        int to = from;
        while (to < size.width() && a[to] == 255) ++to;
        mask.inside.emplace_back(from, to);
    }
    return mask;
}

// A premultiplied pixel times a coverage.
inline uint32_t mirrorCovered(uint32_t pixel, uint32_t alpha) {
    // Two channels are worked on at once, each with 16 bits of room, so a product can't spill into
    // its neighbour. Adding the high byte and 128 before the shift divides by 255 with rounding. A
    // channel of 255 at coverage 128 gives 32640, then 32640 + 127 + 128 = 32895, and the shift
    // leaves 128. Coverage 255 returns the channel unchanged and 0 clears it.
    uint32_t rb = (pixel & 0xff00ff) * alpha;
    rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t ag = ((pixel >> 8) & 0xff00ff) * alpha;
    // Alpha and green were shifted down for the product, so their result already stands in the
    // high bytes and needs only the mask, not a shift.
    ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return rb | ag;
}

// Runs on the camera's thread for live frames and on the caller's for picture(). The order
// matters: cut, scale, mirror, convert, then clip. The clip belongs to the place on screen, so it
// must not be mirrored along with the picture.
QImage mirrorPicture(const QImage& frame, const MirrorCamera::PreviewPlace& place,
                     const MirrorPreviewMask& mask) {
    const QSize size = place.size;
    // Only 32-bit frames are accepted, because the offset into a row below counts four bytes a
    // pixel.
    if (frame.isNull() || size.isEmpty() || frame.depth() != 32) return {};
    // The frame's pixels shown: filled into the place, then magnified.
    const double scale = std::max(double(size.width()) / frame.width(),
                                  double(size.height()) / frame.height()) *
                         std::max(place.zoom, 1e-3);
    // The larger ratio fills the place and lets the other direction run over. A 1280 by 720 frame
    // in a 400 by 300 place scales by 0.4167 and shows 960 by 720 pixels from x = 160. At zoom 2
    // it shows 480 by 360 from x = 400, y = 180. The floor on zoom prevents a division by zero.
    const double w = size.width() / scale, h = size.height() / scale;
    const QRect shown =
        QRect(int(std::lround((frame.width() - w) / 2)), int(std::lround((frame.height() - h) / 2)),
              std::max(1, int(std::lround(w))), std::max(1, int(std::lround(h))))
            .intersected(frame.rect());
    // With a zoom below 1 the wanted part can be larger than the frame. The intersection keeps the
    // pointer arithmetic below inside the frame's memory.
    if (shown.isEmpty()) return {};
    // The part shown, sharing the frame's pixels: only it is scaled.
    const QImage part(frame.constBits() + qsizetype(shown.y()) * frame.bytesPerLine() +
                          qsizetype(shown.x()) * 4,
                      shown.width(), shown.height(), frame.bytesPerLine(), frame.format());
    // The part only borrows read-only memory, so Qt copies it before the first write if scaling
    // has not already made new pixels. The frame itself, which may be shared, is never written to.
    QImage out = part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (place.mirrored) out.mirror(true, false);
    // An opaque 32-bit image is premultiplied ARGB as it stands.
    if (out.format() == QImage::Format_RGB32)
        out.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else
        out.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height() && y < int(mask.inside.size()); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        const uchar* a = mask.coverage.constScanLine(y);
        const auto [from, to] = mask.inside[size_t(y)];
        // Only the pixels outside the full run are touched, which for a typical rounded clip
        // leaves most of the picture alone.
        for (int x = 0; x < from; ++x) row[x] = mirrorCovered(row[x], a[x]);
        for (int x = to; x < size.width(); ++x) row[x] = mirrorCovered(row[x], a[x]);
    }
    return out;
}

std::vector<MirrorCamera::Camera> records(const std::vector<platform::CaptureDevice>& devices) {
    std::vector<MirrorCamera::Camera> out;
    for (const auto& d : devices) out.push_back({d.id, d.name});
    return out;
}

}  // namespace

// What the capture threads share with the main thread.
struct MirrorCamera::Shared {
    // The mutex guards latest, preview, places, frameNumber, plainAsked, writer and writerAudio.
    // The streams' callbacks hold this object by shared pointer, so a late frame or sound still
    // finds it.
    rt::MainLoop& loop;
    // Expires with the camera object. Functions posted to the main loop check it before they touch
    // `camera`, which is a plain pointer.
    std::weak_ptr<void> owner;
    MirrorCamera* camera = nullptr;
    std::mutex mutex;
    std::optional<platform::VideoFrame> latest;
    QImage preview;
    // The places views show the picture in, each with the newest frame made
    // for it. Only the camera's thread makes pictures; the main thread asks.
    struct Place {
        PreviewPlace place;
        std::shared_ptr<const MirrorPreviewMask> mask;
        QImage picture;
        // The value of frameNumber when a view last asked, so age is counted in frames and not in
        // time.
        uint64_t asked = 0;
    };
    std::vector<Place> places;
    uint64_t frameNumber = 0;
    // When the plain preview was last asked for (views that draw the picture
    // themselves, or before a place has its own).
    uint64_t plainAsked = 0;
    std::shared_ptr<MovieWriter> writer;
    bool writerAudio = false;
    // True while an update is waiting in the main loop.
    std::atomic<bool> framePosted{false};
    AudioLevelReader levels;  // sound thread only

    explicit Shared(rt::MainLoop& l) : loop(l) {}

    // The mutex is held only to copy things out and to put results in. Writing and scaling happen
    // between the locks, so a view asking for its picture doesn't wait for them.
    void frame(const platform::VideoFrame& frame) {
        std::shared_ptr<MovieWriter> w;
        {
            std::lock_guard lock(mutex);
            w = writer;
        }
        if (w) w->push(frame);
        // Each place a view shows the picture in gets it made here, off the
        // main thread, exactly as it is shown there: the view only copies
        // its pixels.
        std::vector<std::pair<PreviewPlace, std::shared_ptr<const MirrorPreviewMask>>> todo;
        bool plain = false;
        {
            std::lock_guard lock(mutex);
            const uint64_t number = ++frameNumber;
            // A place last asked for at frame 100 is still made for frame 108 and dropped at frame
            // 109.
            std::erase_if(places, [&](const Place& p) { return p.asked + kPreviewPlaceLife < number; });
            for (const Place& p : places) todo.emplace_back(p.place, p.mask);
            // The plain preview is made while no place is registered or when it was asked for
            // within the last 8 frames. Otherwise that scaling is saved.
            plain = places.empty() || plainAsked + kPreviewPlaceLife >= number;
        }
        const QImage source = frameImage(frame);
        std::vector<QImage> made;
        for (auto& [place, mask] : todo) {
            // The first frame for a new place builds its mask, which is stored with the place
            // below and reused from then on.
            if (!mask) mask = std::make_shared<const MirrorPreviewMask>(mirrorPreviewMask(place));
            made.push_back(mirrorPicture(source, place, *mask));
        }
        // The views that draw the picture themselves show it at most this
        // wide (the mirror page at 2x).
        QImage image;
        if (plain) {
            image = source;
            if (image.width() > kPreviewWidth)
                image = image.scaledToWidth(kPreviewWidth, Qt::SmoothTransformation);
        }
        {
            std::lock_guard lock(mutex);
            latest = frame;
            // Not kept up to date, it would show an old frame.
            preview = std::move(image);
            // The main thread may have added or dropped places while the pictures were made, so
            // they are matched by value and not by index. preview() never registers equal places
            // twice, so each picture is moved out once at most.
            for (size_t i = 0; i < todo.size(); ++i) {
                for (Place& p : places) {
                    if (!(p.place == todo[i].first)) continue;
                    p.mask = todo[i].second;
                    p.picture = std::move(made[i]);
                }
            }
        }
        // At most one update waits at a time. If the main thread is busy for five frames, it gets
        // one redraw with the newest picture and not five in a row.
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
            // Sound reaches the writer only if the recording was opened with a sound track.
            if (writerAudio) w = writer;
        }
        if (w) w->push(buffer);
        if (auto level = levels.consume(buffer)) {
            loop.post([this, weak = owner, value = *level] {
                // A level measured just before the microphone was turned off may arrive
                // afterwards. Without this test it would lift the meter again after setMicrophone
                // has set it to 0.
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
    // With nothing stored, or a value that is not a boolean, the picture is mirrored.
    mirrored = mirroredValue && mirroredValue->asBool() ? *mirroredValue->asBool() : true;
    double z = 1.0;
    // A whole number in the store may come back as an integer, so both kinds are read.
    if (auto v = defaults_.object(kZoom)) {
        if (v->asDouble()) z = *v->asDouble();
        else if (v->asInteger()) z = double(*v->asInteger());
    }
    // A stored value is the user's file to edit: a magnification the page
    // cannot show sensibly (or not a number at all) reads as none.
    zoom = std::isfinite(z) && z >= 0.5 && z <= 4 ? z : 1.0;
    grid = defaults_.boolean(kGrid).value_or(false);
    shared_ = std::make_shared<Shared>(loop);
    // The owner and the camera pointer are set before a stream can be opened, because the
    // callbacks rely on both.
    shared_->owner = lifetime_.token();
    shared_->camera = this;
}

MirrorCamera::~MirrorCamera() {
    // The streams stop before the shared state they write to goes.
    auto video = std::move(videoInput_);
    auto audio = std::move(audioInput_);
    // The stop goes through the queue that also starts the streams, and the call waits for it, as
    // the function uses local variables by reference.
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
                                       // stop() may have set the state to idle while the question
                                       // was open. A late yes must not then turn the camera on.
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
    // The refresh comes first because it drops a chosen camera that is no longer connected, before
    // attachVideo picks one.
    refreshDevices();
    if (!attachVideo()) {
        state = State::unavailable;
        return;
    }
    state = State::running;
    onCameraChange(true);
    // Set after attachVideo, which starts the new stream itself when the flag is already true. On
    // a fresh start the stream is thus started here, together with a microphone opened earlier.
    sessionRunning_ = true;
    queue_.async([video = videoInput_, audio = audioInput_] {
        video->start();
        if (audio) audio->start();
    });
}

// The user's choice comes first, then the first built-in camera, then the system's default. It
// returns false when there is no camera or it doesn't open.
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
    // The old stream is stopped before the new one starts. Before a session runs, the new stream
    // is only attached and run() starts it.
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
    // This comes before the state changes. writer_ stays set until the file is finished, and the
    // end of this function uses that to choose between halting now and later.
    if (*recording && writer_) stopRecording([](std::optional<std::filesystem::path>) {});
    if (*edgeLightOn) {
        edgeLightOn = false;
        if (edgeLight) edgeLight->hide();
    }
    const State before = *state;
    state = State::idle;
    // From asking, denied or unavailable there is no running session to end, so going idle is
    // enough.
    if (before != State::running) return;
    onCameraChange(false);
    if (writer_) haltWhenFileIsWritten_ = true;
    else halt();
}

void MirrorCamera::halt() {
    // videoInput_ stays attached after its stop, while the microphone's stream is given up
    // altogether. The places are cleared too, so views register again by asking.
    setMicrophone(false);
    sessionRunning_ = false;
    queue_.async([video = videoInput_] {
        if (video) video->stop();
    });
    std::lock_guard lock(shared_->mutex);
    shared_->latest.reset();
    shared_->preview = QImage();
    shared_->places.clear();
}

void MirrorCamera::setMicrophone(bool on) {
    if (on == *micOn) return;
    if (!on) {
        // Moving the stream into the function empties audioInput_ at once, so a later run() can't
        // start it again.
        queue_.async([audio = std::move(audioInput_)] {
            if (audio) audio->stop();
        });
        micOn = false;
        micLevel = 0;
    } else if (auto device = microphone()) {
        std::shared_ptr<platform::CaptureStream> input = capture_.openMicrophone(
            device->id,
            [shared = shared_](const platform::AudioBuffer& b) { shared->sound(b); });
        // If the microphone doesn't open, micOn stays false and the listener is told so. With no
        // session running, the stream waits for run() to start it.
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
    // If the new camera can't be opened, the choice is still saved and the old picture goes on.
    if (*state == State::running) attachVideo();
}

void MirrorCamera::selectMicrophone(const std::optional<Camera>& mic) {
    microphoneID = mic ? std::optional(mic->id) : std::nullopt;
    if (mic) defaults_.set(kMirrorMicrophoneKey, platform::DefaultsValue(mic->id));
    else defaults_.remove(kMirrorMicrophoneKey);
    // setMicrophone ignores a request for the state it is in, so changing the device takes an off
    // and an on. During a recording the switch is put off, and the choice counts the next time the
    // microphone is opened.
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
                                       // The answer can come after the page has closed, so the
                                       // camera must still be running.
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
bool MirrorCamera::hasVideoEffects() const { return capture_.hasVideoEffects(); }

void MirrorCamera::nextZoom() {
    // A zoom that is not one of the steps counts as the first, so the next press goes to the
    // second. After the last step it wraps round to the first.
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
    // The listener calls this same function, so it is registered only the first time.
    if (!deviceObserver_)
        deviceObserver_ = capture_.addDevicesListener(lifetime_.guard([this] { refreshDevices(); }));
}

bool MirrorCamera::startRecording(const std::filesystem::path& file, bool audio) {
    if (*state != State::running || *recording) return false;
    // Remembered before the recording sets the microphone to its own needs; stopRecording puts it
    // back.
    micBeforeRecording_ = *micOn;
    setMicrophone(audio);
    MovieWriter::Options options;
    options.path = file;
    // If the microphone could not be opened, the film is made without a sound track.
    options.audio = audio && *micOn;
    std::shared_ptr<MovieWriter> writer = MovieWriter::open(loop_, options);
    if (!writer) return false;
    writer->setOnWriteError(lifetime_.guard(
        [this](MovieWriter::WriteError e) { onRecordingFailed(e == MovieWriter::WriteError::diskFull); }));
    // The error handler is in place before the writer is handed to the capture threads, so a
    // failure on the very first frame is reported.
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
        // Taking the writer out of the shared state comes before finish(), so frames arriving from
        // now on no longer pick it up.
        std::lock_guard lock(shared_->mutex);
        shared_->writer.reset();
        shared_->writerAudio = false;
    }
    auto writer = writer_;
    writer->finish([this, weak = lifetime_.token(), writer, done = std::move(done)](
                       std::optional<std::filesystem::path> file) {
        if (weak.expired()) return;
        // A new recording may have begun while this file was being finished. Its writer must then
        // stay.
        if (writer_ == writer) writer_.reset();
        if (haltWhenFileIsWritten_) {
            haltWhenFileIsWritten_ = false;
            // The user may have opened the camera again in the meantime, and then it keeps
            // running.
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
    // Asking counts as use: it has the plain picture made for the next 8 frames. After a pause the
    // first call can return an empty image, until the next frame brings a new one.
    shared_->plainAsked = shared_->frameNumber;
    return shared_->preview;
}

QImage MirrorCamera::preview(const PreviewPlace& place) const {
    if (place.size.isEmpty()) return {};
    std::lock_guard lock(shared_->mutex);
    auto& places = shared_->places;
    for (auto& p : places) {
        if (!(p.place == place)) continue;
        // Renews the place. The picture may still be empty if no frame has come since the place
        // was registered.
        p.asked = shared_->frameNumber;
        return p.picture;
    }
    // When the table is full, the place that has gone unasked the longest makes room.
    if (places.size() >= kPreviewPlaces) {
        places.erase(std::min_element(places.begin(), places.end(),
                                      [](const auto& a, const auto& b) { return a.asked < b.asked; }));
    }
    // The mask is left empty for the camera's thread to build, so the main thread never draws it.
    places.push_back({place, nullptr, QImage(), shared_->frameNumber});
    return {};
}

QImage MirrorCamera::picture(const QImage& frame, const PreviewPlace& place) {
    // The same steps as for live frames, but at once on the caller's thread and with a new mask
    // for each call.
    return mirrorPicture(frame, place, mirrorPreviewMask(place));
}

double MirrorCamera::meterLevel(double decibels) {
    // -50 dB and below give 0, -5 dB and above give 1, and -27.5 dB gives 0.5.
    return std::clamp((decibels + 50) / 45, 0.0, 1.0);
}

// Takes the mean square of each channel and returns the loudest, so a microphone that speaks on
// one channel only isn't halved. A mean of 0.005 gives about -23 dB, which meterLevel turns into
// 0.6. Silence and an empty buffer give -160, as the logarithm of 0 has no finite value.
double MirrorCamera::averagePowerDecibels(const platform::AudioBuffer& buffer) {
    const int frames = buffer.frames();
    if (buffer.channels <= 0 || frames == 0) return -160;
    double loudest = -160;
    for (int c = 0; c < buffer.channels; ++c) {
        double sum = 0;
        for (int i = 0; i < frames; ++i) {
            // The samples of the channels are interleaved: with two channels, channel 1 is at 1,
            // 3, 5 and so on.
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
    // Limits the meter to about 30 readings a second: a buffer 33333 microseconds or less after
    // the last one measured is skipped. The first buffer is measured at once.
    if (last_ && buffer.timeMicros - *last_ <= 1'000'000 / 30) return std::nullopt;
    last_ = buffer.timeMicros;
    return meterLevel(averagePowerDecibels(buffer));
}

}  // namespace creator
