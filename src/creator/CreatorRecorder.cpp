/*
 * Takes a recording through idle, countdown and recording, and reports how it ended. `start`
 * counts down to `begin`, which starts either the mirror camera's movie or a `ScreenRecorder`; a
 * screen recording stays in the countdown phase until the capture has answered. `stop` returns to
 * idle at once, and the file arrives later in `saved`. A write failure during a recording goes
 * through `stop` as well, leaving its reason in `stopReason_` for `saved` to report.
 */
#include "creator/CreatorRecorder.h"

#include <ctime>
#include <utility>

#include "app/L10n.h"
#include "app/Log.h"
#include "creator/MirrorCamera.h"
#include "creator/ScreenRecorder.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/SystemInfo.h"

namespace creator {

namespace {

constexpr const char* kKind = "recorderKind";
constexpr const char* kRecorderCameraKey = "recorderCamera";
constexpr const char* kRecorderMicrophoneKey = "recorderMicrophone";

// A value that is missing or not a boolean counts as on.
bool storedFlag(platform::DefaultsStore& defaults, const char* key) {
    auto value = defaults.object(key);
    return value && value->asBool() ? *value->asBool() : true;
}

}  // namespace

CreatorRecorder::CreatorRecorder(Services services, MirrorCamera& mirror,
                                 RecordedPrompter* prompter,
                                 CameraBubble::WindowFactory bubbleWindows)
    : s_(services),
      mirror_(mirror),
      prompter_(prompter),
      bubble_(services.loop, services.defaults, std::move(bubbleWindows)) {
    // Anything but "screen", an unset value included, means the camera, so the "velka" that
    // `rawValue` writes reads back as the camera.
    kind = s_.defaults.string(kKind) == std::optional<std::string>("screen") ? Kind::screen
                                                                             : Kind::camera;
    cameraOn = storedFlag(s_.defaults, kRecorderCameraKey);
    microphoneOn = storedFlag(s_.defaults, kRecorderMicrophoneKey);
    // `updateBubble` reads the mirror's state afresh and ignores the value delivered here, so it
    // is posted to run after this notification is over.
    mirrorState_ = mirror_.state.publisher().dropFirst().sink(
        lifetime_.guard([this](const MirrorCamera::State&) {
            s_.loop.post(lifetime_.guard([this] { updateBubble(); }));
        }));
}

CreatorRecorder::~CreatorRecorder() = default;

void CreatorRecorder::setKind(Kind value) {
    kind = value;
    s_.defaults.set(kKind, platform::DefaultsValue(rawValue(value)));
}

// The choice is always stored, but the camera itself is switched only while a preview shows.
void CreatorRecorder::setCameraOn(bool on) {
    cameraOn = on;
    s_.defaults.set(kRecorderCameraKey, platform::DefaultsValue(on));
    if (!previewing) return;
    if (on) mirror_.start();
    else mirror_.stop();
    updateBubble();
}

void CreatorRecorder::setMicrophoneOn(bool on) {
    microphoneOn = on;
    s_.defaults.set(kRecorderMicrophoneKey, platform::DefaultsValue(on));
}

// Only a camera recording needs the camera on; a screen recording goes ahead without it. The
// camera's start is not waited for here.
void CreatorRecorder::start() {
    if (state->phase != State::Phase::idle) return;
    error = std::nullopt;
    lastFile = std::nullopt;
    if (*kind == Kind::camera && !*cameraOn) {
        error = app::L("Kamera kapalı: aç ya da Ekran'ı seç");
        return;
    }
    if (*cameraOn && *mirror_.state != MirrorCamera::State::running) mirror_.start();
    countdown(3);
}

// Called with 3, it shows 3, 2 and 1 for a second each and then calls `begin`, with the state
// still at `countdown(1)`.
void CreatorRecorder::countdown(int n) {
    state = State::countdown(n);
    if (prompter_) prompter_->holdAtTop();
    s_.loop.after(rt::seconds(1), lifetime_.guard([this, n] {
        // After a stop the state is idle: the step does nothing and sets no further one.
        if (*state != State::countdown(n)) return;
        if (n < 2) begin();
        else countdown(n - 1);
    }));
}

void CreatorRecorder::fail(const char* text) {
    error = app::L(text);
    state = State::idle();
}

// Two moments within the same second give the same name. The folder's creation error is not
// reported here; a path comes back all the same.
std::optional<std::filesystem::path> CreatorRecorder::newFileURL(bool screen,
                                                                 rt::WallTime moment) const {
    const auto movies = s_.folders.movies();
    if (movies.empty()) return std::nullopt;
    const auto folder = movies / "Velka Notch";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&t, &local);
    // The stamp takes 19 characters and a terminator with a four-digit year, which fits.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    const std::string name =
        (screen ? app::L("Velka Notch Ekran") : std::string("Velka Notch")) + " " + stamp + ".mov";
    return folder / name;
}

std::vector<int64_t> CreatorRecorder::excludedNow() const {
    // The bubble is recorded, its style picker is not.
    auto excluding = excludedWindows();
    // A picker number of 0 adds nothing to the list.
    if (const int64_t picker = bubble_.pickerWindowNumber()) excluding.push_back(picker);
    return excluding;
}

bool CreatorRecorder::leavesWindowsOut() const { return s_.screenCapture.excludesWindows(); }

// Runs while the state is still the countdown, so each early exit goes through `fail` to get back
// to idle. The old stop reason is cleared first, or `saved` would report it for the new recording.
void CreatorRecorder::begin() {
    stopReason_.reset();
    if (*kind == Kind::camera) {
        const auto url = newFileURL(false, s_.loop.wallNow());
        if (!url) return fail("Kayıt başlamadı");
        // Set before the recording starts, so that a failure right at the start finds its handler.
        mirror_.onRecordingFailed = lifetime_.guard([this](bool diskFull) { writeFailed(diskFull); });
        if (!mirror_.startRecording(*url, *microphoneOn)) return fail("Kayıt başlamadı");
        state = State::recording(s_.loop.wallNow());
        if (prompter_) prompter_->start();
        return;
    }
    // Without a `system` the check is skipped and the capture's own answer decides.
    if (s_.system && !s_.system->isOperatingSystemAtLeast({15, 0, 0}))
        return fail("Ekran kaydı macOS 15 ya da sonrasını gerektirir");
    const auto url = newFileURL(true, s_.loop.wallNow());
    if (!url) return fail("Kayıt başlamadı");
    const auto s = screen();
    if (!s) return fail("Kayıt başlamadı");
    screenRecorder_ = std::make_unique<ScreenRecorder>(s_.loop, s_.screenCapture, s_.capture);
    screenRecorder_->onWriteFailed = lifetime_.guard([this](bool diskFull) { writeFailed(diskFull); });
    // The capture ended by itself: the recording ends with what it holds.
    screenRecorder_->onCaptureEnded = lifetime_.guard([this](const std::string& reason) {
        app::Log::write("ekran kaydı: " + reason);
        // In the other phases the reason is only logged, and the state is left alone.
        if (state->phase == State::Phase::recording) stop();
    });
    std::optional<std::string> microphone;
    if (*microphoneOn)
        if (auto device = mirror_.microphone()) microphone = device->id;
    // Set before `start` is called, because the answer below is ignored unless this is true, and
    // the follow timer would end itself before a stream exists.
    screenStarting_ = true;
    ScreenRecorder* recorder = screenRecorder_.get();
    const auto excluding = excludedNow();
    // Windows come and go while the screen is recorded (the edge light
    // switched on, a bubble shown, the island hidden from capture): the
    // capture follows within a frame.
    followExcluded_ = s_.loop.every(
        rt::seconds(1.0 / ScreenRecorder::maxFrameRate),
        lifetime_.guard([this, recorder, last = excluding]() mutable {
            // The pointers are compared first, so `recorder` is used only while it is still the
            // one owned here. The timer ends once that recorder is neither starting nor holding a
            // stream.
            if (screenRecorder_.get() != recorder || (!screenStarting_ && !recorder->hasStream())) {
                followExcluded_.invalidate();
                return;
            }
            auto now = excludedNow();
            // `last` begins as the list given to `start`, so the capture hears only of changes.
            if (now == last) return;
            last = now;
            recorder->setExcluding(std::move(now));
        }));
    recorder->start(*url, *s, microphone, excluding,
                    lifetime_.guard([this, recorder](std::optional<std::string> failure) {
                        // A stop during the countdown clears the flag, so an answer that comes
                        // after it changes nothing.
                        if (screenRecorder_.get() != recorder || !screenStarting_) return;
                        screenStarting_ = false;
                        if (failure) {
                            app::Log::write("ekran kaydı başlamadı: " + *failure);
                            // A session with no capture service says so, as
                            // a system too old to record the screen does.
                            error = app::L(recorder->cannotRecordHere()
                                               ? "Ekran kaydı macOS 15 ya da sonrasını gerektirir"
                                               : "Ekran kaydı başlamadı (Ekran Kaydı izni?)");
                            state = State::idle();
                            if (prompter_) prompter_->pause();
                            return;
                        }
                        state = State::recording(s_.loop.wallNow());
                        if (prompter_) prompter_->start();
                    }));
}

// What happens depends on the phase: idle ignores the call, a countdown ends without any report,
// and a recording ends through `saved`.
void CreatorRecorder::stop() {
    switch (state->phase) {
        case State::Phase::idle:
            return;
        case State::Phase::countdown:
            state = State::idle();
            // A screen capture still starting is stopped as soon as it has.
            if (screenStarting_ && screenRecorder_) {
                // Cleared before `cancel`, so that an answer given from within that call is
                // already ignored.
                screenStarting_ = false;
                screenRecorder_->cancel();
            }
            return;
        case State::Phase::recording:
            break;
    }
    // Leaving the recording phase first keeps a capture that ends during the stop from calling
    // `stop` again, and sends a late write failure to the idle case of `writeFailed`.
    state = State::idle();
    if (prompter_) prompter_->pause();
    saving_ = true;
    auto completion = lifetime_.guard(
        [this](std::optional<std::filesystem::path> file) { saved(std::move(file)); });
    if (*kind == Kind::camera) {
        // With no movie to finish, the completion runs at once with no file, which `saved` reports
        // as a failure.
        if (*mirror_.recording && mirror_.hasMovieOutput()) mirror_.stopRecording(completion);
        else completion(std::nullopt);
    } else if (screenRecorder_ && screenRecorder_->hasStream()) {
        screenRecorder_->stop(completion);
    } else {
        completion(std::nullopt);
    }
}

// Both callbacks can fire: a disk that fills up but leaves a finished file gives `onFailed` with
// the reason, then `onSaved` with the file.
void CreatorRecorder::saved(std::optional<std::filesystem::path> file) {
    saving_ = false;
    lastFile = file;
    // A recording that ends without its file is a failure the island
    // reports, not only the teleprompter, which may be closing just then.
    auto reason = std::exchange(stopReason_, std::nullopt);
    if (!reason && !file) reason = app::L("Kayıt kaydedilemedi");
    if (reason) {
        error = *reason;
        onFailed(*reason);
    }
    if (file) onSaved(*file);
}

void CreatorRecorder::writeFailed(bool diskFull) {
    const std::string reason = diskFull ? app::L("Disk dolu: kayıt durduruldu")
                                        : app::L("Kayıt yazılamadı: kayıt durduruldu");
    switch (state->phase) {
        case State::Phase::recording:
            // The file so far is finished where it can be; the island says
            // why the recording ended.
            stopReason_ = reason;
            // `stop` may run `saved` before it returns, so the reason has to be in place before
            // this call.
            stop();
            return;
        case State::Phase::countdown:
            // The file failed before the screen capture began: the capture
            // stops as soon as it has started, and nothing was recorded.
            if (!screenStarting_) return;
            // From the countdown `stop` never reaches `saved`, so the pause, the error and the
            // callback follow here.
            stop();
            if (prompter_) prompter_->pause();
            error = reason;
            onFailed(reason);
            return;
        // Counts only until `saved` has run, and the first reason is kept over later ones.
        case State::Phase::idle:
            // Stopped meanwhile: the file's end could not be written.
            if (saving_ && !stopReason_) stopReason_ = reason;
            return;
    }
}

void CreatorRecorder::startPreview() {
    previewing = true;
    if (*cameraOn) mirror_.start();
    updateBubble();
}

// While the teleprompter is open nothing changes, `previewing` included, so the preview ends only
// with a later call.
void CreatorRecorder::endPreview(bool keepCamera) {
    if (prompterOpen) return;
    previewing = false;
    updateBubble();
    if (!keepCamera) mirror_.stop();
}

std::vector<rt::Publisher<rt::Unit>> CreatorRecorder::changes() const {
    return {kind.objectWillChange(),     state.objectWillChange(),
            cameraOn.objectWillChange(), microphoneOn.objectWillChange(),
            lastFile.objectWillChange(), error.objectWillChange()};
}

// Decides from the current state alone, so it can be called at any time; with no screen to show
// on, the bubble is hidden too.
void CreatorRecorder::updateBubble() {
    std::optional<platform::Screen> s;
    if (previewing && *cameraOn && *mirror_.state == MirrorCamera::State::running) s = screen();
    if (s) bubble_.show(mirror_, *s);
    else bubble_.hide();
}

}  // namespace creator
