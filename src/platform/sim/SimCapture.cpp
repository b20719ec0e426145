/*
 * Plays the part of the capture hardware: a list of devices, a permission per medium, and streams
 * that push generated frames or sound into a sink. Opening a device builds a ticking stream whose
 * thread calls the sink at a fixed interval once it is started. A stream shares no reference to
 * the capture itself, only copies of settings and shared pointers to the tone's amplitude, the
 * playing sound and the stream count, so it can outlive the capture. The control events drive the
 * same public methods that tests call.
 */
#include "platform/sim/SimCapture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "platform/sim/SimControl.h"

namespace platform {

namespace {

// A steady clock, so times never jump back. Buffers and sound starts are both stamped with it,
// which is what lets openMicrophone subtract one from the other.
int64_t monotonicMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A thread that runs `tick` every `interval` from `start` until `stop`.
class TickingStream : public CaptureStream {
public:
    // The count goes up here and not in start, so it tells how many stream objects exist, whether
    // started or not. It is shared because a stream may be destroyed after the capture.
    TickingStream(std::chrono::microseconds interval, std::function<void(int64_t)> tick,
                  std::shared_ptr<std::atomic<int>> count)
        : interval_(interval), tick_(std::move(tick)), count_(std::move(count)) {
        ++*count_;
    }
    ~TickingStream() override {
        // The thread must be joined before the members go, since run uses the mutex, the condition
        // variable and the tick.
        stop();
        --*count_;
    }
    void start() override {
        std::lock_guard lock(mutex_);
        // A second start while the thread exists does nothing. A start after stop makes a new
        // thread whose tick numbers begin at 0 again.
        if (thread_.joinable()) return;
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop() override {
        // The thread is moved out under the lock but joined without it: run takes the mutex again
        // after each tick, so joining with it held would wait forever. Once stop returns no
        // further tick comes. It must not be called from the tick, because a thread cannot join
        // itself.
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            thread = std::move(thread_);
        }
        wake_.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    void run() {
        auto next = std::chrono::steady_clock::now();
        int64_t n = 0;
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            // The tick runs unlocked, so stop can set its flag while a slow sink is still at work.
            lock.unlock();
            tick_(n++);
            lock.lock();
            // The deadline moves on from the previous deadline and not from the present, so the
            // time a tick takes adds no drift. With a 10 ms interval and a first tick of 25 ms,
            // the deadlines 10 and 20 have already passed, so the next ticks follow without a wait
            // until the stream has caught up.
            next += interval_;
            wake_.wait_until(lock, next, [this] { return stopping_; });
        }
    }

    std::chrono::microseconds interval_;
    std::function<void(int64_t)> tick_;
    std::shared_ptr<std::atomic<int>> count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

// Seven segments per digit: a, b, c, d, e, f, g.
constexpr uint8_t kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

void fill(std::vector<uint8_t>& px, int stride, int width, int height, int x, int y, int w, int h,
          uint32_t argb) {
    // Both edges are clamped to the picture, so a rectangle that reaches outside is cut off and
    // one wholly outside draws nothing. On a picture 100 wide, x 90 with w 20 fills columns 90 to
    // 99.
    const int x0 = std::clamp(x, 0, width), x1 = std::clamp(x + w, 0, width);
    const int y0 = std::clamp(y, 0, height), y1 = std::clamp(y + h, 0, height);
    for (int row = y0; row < y1; ++row) {
        // The stride counts bytes while x counts pixels, so the cast to 32-bit pixels comes after
        // the row offset.
        auto* p = reinterpret_cast<uint32_t*>(px.data() + size_t(row) * size_t(stride));
        std::fill(p + x0, p + x1, argb);
    }
}

}  // namespace

// Both media need an entry in status_ from the start, because authorization reads it with at(),
// which throws for a missing key.
SimCapture::SimCapture(rt::MainLoop& loop) : loop_(loop) {
    status_[CaptureMedia::video] = CaptureAuthorization::authorized;
    status_[CaptureMedia::audio] = CaptureAuthorization::authorized;
    answer_[CaptureMedia::video] = true;
    answer_[CaptureMedia::audio] = true;
}

SimCapture::~SimCapture() { *alive_ = false; }

std::string SimCapture::addCamera(std::string name, bool builtIn, std::string id) {
    // Cameras and microphones draw on one counter: a first camera gets sim-camera-1 and a
    // microphone added next gets sim-microphone-2. The number moves on only when an id is made
    // here.
    if (id.empty()) id = "sim-camera-" + std::to_string(nextID_++);
    devices_.push_back({CaptureDevice{id, std::move(name), builtIn}, true, false});
    fire();
    return id;
}

std::string SimCapture::addMicrophone(std::string name, std::string id) {
    if (id.empty()) id = "sim-microphone-" + std::to_string(nextID_++);
    devices_.push_back({CaptureDevice{id, std::move(name), false}, false, false});
    fire();
    return id;
}

// Streams already open on the device keep running, since they hold nothing of its entry; only
// later attempts to open it get null.
bool SimCapture::removeDevice(const std::string& id) {
    const auto n = std::erase_if(devices_, [&](const Device& d) { return d.device.id == id; });
    if (n) fire();
    return n > 0;
}

void SimCapture::setFails(const std::string& id, bool fails) {
    // The flag is read when a device is opened, so streams already running go on. An unknown id
    // changes nothing, and the listeners are not told, as the device list stays the same.
    for (auto& d : devices_)
        if (d.device.id == id) d.fails = fails;
}

void SimCapture::setAuthorization(CaptureMedia media, CaptureAuthorization status) {
    status_[media] = status;
}

void SimCapture::setAnswer(CaptureMedia media, bool grant) { answer_[media] = grant; }

void SimCapture::setMicrophoneAmplitude(double amplitude) {
    // The microphone threads share this atomic and read it once per chunk, so a change is heard in
    // streams already open, from their next tone chunk.
    amplitude_->store(std::clamp(amplitude, 0.0, 1.0));
}

void SimCapture::playSound(SimSound sound) {
    // The sound's clock starts here, not at a stream's next tick, so every microphone is at the
    // same place in it. The whole record is swapped in one atomic step; a thread that has loaded
    // the old one finishes its chunk with that.
    playing_->store(std::make_shared<const Playing>(Playing{std::move(sound), monotonicMicros()}));
}

void SimCapture::setFrameSize(int width, int height) {
    // The lower bound matters to pattern, which takes remainders by the width. Open cameras keep
    // the size they were opened with.
    width_ = std::clamp(width, 16, 7680);
    height_ = std::clamp(height, 16, 4320);
}

// The lower bound of 1 keeps openCamera from dividing by zero when it turns the rate into an
// interval.
void SimCapture::setFrameRate(int fps) { fps_ = std::clamp(fps, 1, 120); }

int SimCapture::accessRequests(CaptureMedia media) const {
    auto it = requests_.find(media);
    return it == requests_.end() ? 0 : it->second;
}

CaptureAuthorization SimCapture::authorization(CaptureMedia media) const {
    return status_.at(media);
}

void SimCapture::requestAccess(CaptureMedia media, std::function<void(bool)> answer) {
    ++requests_[media];
    if (status_[media] != CaptureAuthorization::notDetermined) {
        // With the status already decided, the result is fixed now and only its delivery goes
        // through the loop; a status change before delivery does not alter it.
        const bool granted = status_[media] == CaptureAuthorization::authorized;
        loop_.post([answer = std::move(answer), granted] { answer(granted); });
        return;
    }
    // The user answers the question a moment later.
    const bool grant = answer_[media];
    // The answer was copied when the question was asked, so setAnswer during the 300 ms affects
    // only later questions. The weak pointer expires with the capture's members; then the callback
    // drops out before touching `this`, and the asker hears nothing.
    loop_.after(std::chrono::milliseconds(300), [this, alive = std::weak_ptr<bool>(alive_), media, grant,
                                        answer = std::move(answer)] {
        if (alive.expired()) return;
        status_[media] = grant ? CaptureAuthorization::authorized : CaptureAuthorization::denied;
        answer(grant);
    });
}

std::vector<CaptureDevice> SimCapture::list(bool camera) const {
    std::vector<CaptureDevice> out;
    for (const auto& d : devices_)
        if (d.camera == camera) out.push_back(d.device);
    return out;
}

std::vector<CaptureDevice> SimCapture::cameras() const { return list(true); }
std::vector<CaptureDevice> SimCapture::microphones() const { return list(false); }

// The default is the first camera in the order of adding; removing it passes the role to the next
// one.
std::optional<CaptureDevice> SimCapture::defaultCamera() const {
    auto all = cameras();
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::optional<CaptureDevice> SimCapture::defaultMicrophone() const {
    auto all = microphones();
    if (all.empty()) return std::nullopt;
    return all.front();
}

Capture::Listener SimCapture::addDevicesListener(std::function<void()> handler) {
    auto h = std::make_shared<std::function<void()>>(std::move(handler));
    listeners_.push_back(h);
    return h;
}

void SimCapture::fire() {
    // The strong pointers are collected before any handler runs, so a handler may add a listener
    // or change the devices, and thereby enter fire again, without upsetting this loop.
    std::vector<std::shared_ptr<std::function<void()>>> due;
    for (auto& w : listeners_)
        if (auto h = w.lock()) due.push_back(h);
    std::erase_if(listeners_, [](const auto& w) { return w.expired(); });
    for (auto& h : due) (*h)();
}

// Gives null for an unknown id, for a microphone's id and for a device set to fail. The stream
// returned is idle until its start is called, and the sink then runs on the stream's own thread.
std::unique_ptr<CaptureStream> SimCapture::openCamera(const std::string& id, FrameSink sink) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const Device& d) { return d.camera && d.device.id == id; });
    if (it == devices_.end() || it->fails) return nullptr;
    // Copied so that the tick reads no member of the capture from its thread. The interval below
    // is cut to whole microseconds: 30 frames a second give 33333.
    const int w = width_, h = height_;
    return std::make_unique<TickingStream>(
        std::chrono::microseconds(1'000'000 / fps_),
        [sink = std::move(sink), w, h](int64_t n) { sink(pattern(w, h, n, monotonicMicros())); },
        openStreams_);
}

std::unique_ptr<CaptureStream> SimCapture::openMicrophone(const std::string& id, AudioSink sink) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const Device& d) { return !d.camera && d.device.id == id; });
    if (it == devices_.end() || it->fails) return nullptr;
    // 480 samples at 48000 a second last 0.01 s, which must match the 10'000 microsecond interval
    // below, or the sound would run faster or slower than real time.
    constexpr int kRate = 48000, kChunk = 480;  // 10 ms
    return std::make_unique<TickingStream>(
        std::chrono::microseconds(10'000),
        [sink = std::move(sink), amplitude = amplitude_, playing = playing_](int64_t n) {
            AudioBuffer buffer;
            buffer.sampleRate = kRate;
            buffer.channels = 1;
            buffer.samples.resize(kChunk);
            buffer.timeMicros = monotonicMicros();
            // Loaded once per chunk, so a sound replaced meanwhile cannot change halfway through.
            // For a sound started at 1,000,000 and a chunk stamped 1,025,000, the chunk begins
            // 0.015 s into the sound. A chunk stamped 1,004,000 would begin before it, at -0.006
            // s, and still carries the tone.
            const auto sound = playing->load();
            // The chunk holds the 10 ms that end now.
            const double chunkStart =
                sound ? double(buffer.timeMicros - 10'000 - sound->startMicros) / 1e6 : 0;
            const SimSound* s = sound ? &sound->sound : nullptr;
            // The samples are interleaved, so a frame is one sample of each channel. Without a
            // sound, or with no channels, there are 0 frames and the condition below picks the
            // tone.
            const size_t frames = s && s->channels > 0 ? s->samples.size() / size_t(s->channels) : 0;
            if (s && s->sampleRate > 0 && chunkStart >= 0 &&
                chunkStart * s->sampleRate < double(frames)) {
                // Mixed down to one channel, the nearest sample of the file.
                for (int i = 0; i < kChunk; ++i) {
                    const double t = chunkStart + double(i) / kRate;
                    // The cast rounds down to the frame at or before t. A file at 16000 samples a
                    // second thus has each frame used for about three output samples, and one at
                    // 96000 has every second frame passed over.
                    const size_t frame = size_t(t * s->sampleRate);
                    float v = 0;
                    // A sound that ends inside the chunk leaves the rest of it silent; the tone
                    // returns with the next chunk.
                    if (frame < frames) {
                        for (int c = 0; c < s->channels; ++c)
                            v += s->samples[frame * size_t(s->channels) + size_t(c)];
                        // The average of the channels, not their sum, so the mix is never louder
                        // than the loudest channel.
                        v /= float(s->channels);
                    }
                    buffer.samples[size_t(i)] = v;
                }
            } else {
                const double a = amplitude->load();
                for (int i = 0; i < kChunk; ++i) {
                    // The time follows from the tick number, so the wave runs on without a click
                    // between chunks: the last sample of tick 0 is number 479 and the first of
                    // tick 1 is number 480. Ticks also count while a sound plays.
                    const double t = double(n * kChunk + i) / kRate;
                    buffer.samples[size_t(i)] = float(a * std::sin(2 * M_PI * 440 * t));
                }
            }
            sink(buffer);
        },
        openStreams_);
}

// The picture depends on the size and the number alone, so a test can draw the same frame again
// and compare. Pixels are 32-bit words with alpha in the top byte, and rows follow each other
// without padding.
VideoFrame SimCapture::pattern(int width, int height, int64_t number, int64_t timeMicros) {
    VideoFrame frame;
    frame.width = width;
    frame.height = height;
    frame.stride = width * 4;
    frame.timeMicros = timeMicros;
    auto px = std::make_shared<std::vector<uint8_t>>(size_t(frame.stride) * size_t(height));
    // Eight colour bars sliding one step to the right every frame.
    static constexpr uint32_t bars[8] = {0xffc0c0c0, 0xffc0c000, 0xff00c0c0, 0xff00c000,
                                         0xffc000c0, 0xffc00000, 0xff0000c0, 0xff202020};
    const int barWidth = std::max(1, width / 8);
    // The bars move 4 pixels a frame. At a width of 1280 each bar is 160 wide, frame 10 is shifted
    // by 40, and frame 320 looks like frame 0 again apart from its number.
    const int shift = int((number * 4) % width);
    auto* row0 = reinterpret_cast<uint32_t*>(px->data());
    // Adding the width keeps the left operand of the remainder from going negative: with a shift
    // of 40, x 0 becomes 1240 and shows bar 7, which wraps in from the right. The last remainder
    // serves widths that 8 does not divide: at width 20 bars are 2 wide, and columns 16 to 19 take
    // bars 0 and 1 again.
    for (int x = 0; x < width; ++x) row0[x] = bars[((x - shift + width) % width) / barWidth % 8];
    // All rows of the bars are alike, so only the first is computed and the others are copied from
    // it.
    for (int y = 1; y < height; ++y)
        std::memcpy(px->data() + size_t(y) * size_t(frame.stride), row0, size_t(frame.stride));
    // The frame number in seven-segment digits on black, top left.
    const int s = std::max(2, height / 60);  // segment thickness
    // Digits scale with the height. At 720 the thickness is 12, a digit is 60 by 108 and the next
    // one starts 84 further right; the black box for two digits is 204 by 156.
    const int dw = s * 5, dh = s * 9;
    const std::string digits = std::to_string(number);
    fill(*px, frame.stride, width, height, 0, 0, int(digits.size()) * (dw + s * 2) + s * 3,
         dh + s * 4, 0xff000000);
    for (size_t i = 0; i < digits.size(); ++i) {
        // The number must not be negative, since the table has entries for the digits 0 to 9 only.
        // Bits 0 to 6 stand for the top, upper right, lower right, bottom, lower left, upper left
        // and middle bars, as the fills below place them.
        const uint8_t seg = kSegments[digits[i] - '0'];
        const int x = s * 2 + int(i) * (dw + s * 2), y = s * 2;
        const uint32_t c = 0xffffffff;
        if (seg & 0x01) fill(*px, frame.stride, width, height, x, y, dw, s, c);
        if (seg & 0x02) fill(*px, frame.stride, width, height, x + dw - s, y, s, dh / 2, c);
        if (seg & 0x04) fill(*px, frame.stride, width, height, x + dw - s, y + dh / 2, s, dh / 2, c);
        if (seg & 0x08) fill(*px, frame.stride, width, height, x, y + dh - s, dw, s, c);
        if (seg & 0x10) fill(*px, frame.stride, width, height, x, y + dh / 2, s, dh / 2, c);
        if (seg & 0x20) fill(*px, frame.stride, width, height, x, y, s, dh / 2, c);
        if (seg & 0x40) fill(*px, frame.stride, width, height, x, y + dh / 2 - s / 2, dw, s, c);
    }
    frame.pixels = std::move(px);
    return frame;
}

// The handlers keep `this`, so the capture must live as long as the control can still call them.
void SimCapture::addControlEvents(SimControl& control) {
    control.add("captureDevice",
                "a camera or microphone the application can capture from comes, goes or fails: "
                "{action: add|remove|fail|heal, kind: camera|microphone, name, id, builtIn}",
                [this](const nlohmann::json& request) -> nlohmann::json {
                    const auto action = SimControl::optionalText(request, "action").value_or("add");
                    const auto id = SimControl::optionalText(request, "id");
                    // Adding is the one action that works without an id, so it returns before the
                    // id checks below.
                    if (action == "add") {
                        const auto kind = SimControl::optionalText(request, "kind").value_or("camera");
                        if (kind != "camera" && kind != "microphone")
                            throw SimControl::BadRequest("kind: camera or microphone");
                        const auto name = SimControl::optionalText(request, "name")
                                              .value_or(kind == "camera" ? "USB Camera" : "USB Microphone");
                        const std::string made =
                            kind == "camera"
                                ? addCamera(name, SimControl::flag(request, "builtIn", false), id.value_or(""))
                                : addMicrophone(name, id.value_or(""));
                        return {{"id", made}};
                    }
                    if (!id) throw SimControl::BadRequest("id: missing");
                    // Checked here because setFails passes over an unknown id in silence, and the
                    // peer should get an error instead. An unknown id is therefore reported before
                    // an unknown action.
                    const bool known = std::any_of(devices_.begin(), devices_.end(),
                                                   [&](const Device& d) { return d.device.id == *id; });
                    if (!known) throw SimControl::BadRequest("id: no such device");
                    if (action == "remove") removeDevice(*id);
                    else if (action == "fail") setFails(*id, true);
                    else if (action == "heal") setFails(*id, false);
                    else throw SimControl::BadRequest("action: add, remove, fail or heal");
                    return nullptr;
                });
    control.add("captureAccess",
                "the application's camera or microphone permission: {media: camera|microphone, "
                "status: notDetermined|restricted|denied|authorized, answer}",
                [this](const nlohmann::json& request) -> nlohmann::json {
                    const auto media = SimControl::text(request, "media");
                    if (media != "camera" && media != "microphone")
                        throw SimControl::BadRequest("media: camera or microphone");
                    const auto m = media == "camera" ? CaptureMedia::video : CaptureMedia::audio;
                    // Read before the status changes: a bad answer changes nothing.
                    const bool answers = request.contains("answer");
                    const bool answer = SimControl::flag(request, "answer", true);
                    if (auto status = SimControl::optionalText(request, "status")) {
                        static const std::map<std::string, CaptureAuthorization> names{
                            {"notDetermined", CaptureAuthorization::notDetermined},
                            {"restricted", CaptureAuthorization::restricted},
                            {"denied", CaptureAuthorization::denied},
                            {"authorized", CaptureAuthorization::authorized}};
                        auto it = names.find(*status);
                        // Thrown before anything is stored, so a request with an unknown status
                        // changes neither the status nor the answer.
                        if (it == names.end()) throw SimControl::BadRequest("status: unknown");
                        setAuthorization(m, it->second);
                    }
                    // Only when the key was sent: without it the flag reads true, which would
                    // overwrite an answer set earlier.
                    if (answers) setAnswer(m, answer);
                    return nullptr;
                });
    control.addLater("microphoneSound",
                     "the simulated microphones hear a WAV file (16-bit PCM or float) once, in "
                     "place of the room's tone: {file}; answers its seconds",
                     [this](const nlohmann::json& request, SimControl::Answer answer) {
                         // A missing file name throws here, inside the handler, and so becomes an
                         // error reply before any work is queued.
                         const auto file = SimControl::text(request, "file");
                         // Up to `kMaxWavBytes` read and decoded: never on the main thread.
                         if (!soundReader_)
                             soundReader_ = std::make_unique<rt::SerialQueue>("app.velkanotch.sim.sound");
                         // The reading task works on copies and leaves the capture's members
                         // alone; the result returns through the poster, and only there is `this`
                         // used, after the check of `alive`.
                         soundReader_->async([this, file, answer, poster = loop_.poster(),
                                              alive = std::weak_ptr<bool>(alive_)] {
                             auto refusal = std::make_shared<std::string>();
                             // Held by shared pointer so that the posted function can move the
                             // sound out, though its captures are constant, and copying that
                             // function does not copy the samples.
                             auto sound = std::make_shared<std::optional<SimSound>>(
                                 readWav(file, kMaxWavBytes, refusal.get()));
                             poster->post([this, alive, sound, refusal, answer] {
                                 if (alive.expired()) return;
                                 if (!*sound) return answer(nullptr, "file: " + *refusal);
                                 // Worked out before playSound, which empties the sound by moving
                                 // it. 96000 samples in 2 channels at 48000 a second make 1
                                 // second.
                                 const double seconds = double((*sound)->samples.size()) /
                                                        (*sound)->channels / (*sound)->sampleRate;
                                 playSound(std::move(**sound));
                                 answer({{"seconds", seconds}}, std::nullopt);
                             });
                         });
                     });
    control.add("microphoneLevel",
                "how loud the simulated microphones hear the room: {amplitude: 0...1}",
                [this](const nlohmann::json& request) -> nlohmann::json {
                    const double a = SimControl::number(request, "amplitude");
                    // Refused here, though setMicrophoneAmplitude would clamp it, so that the peer
                    // learns of the mistake.
                    if (a < 0 || a > 1) throw SimControl::BadRequest("amplitude: 0...1");
                    setMicrophoneAmplitude(a);
                    return nullptr;
                });
}

}  // namespace platform
