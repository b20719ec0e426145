#pragma once
// Cameras and microphones as a capture service gives them to the
// application itself: which devices exist, whether the user lets the
// application use them, and live streams of frames and sound.
//
// Guarantees:
// - Device lists, the authorization and the default device answer what the
//   service knows now; they never block. Main thread only.
// - `requestAccess` answers once, on the main thread, never inside the call.
// - Device listeners run on the main thread after the change is visible to
//   reads, until their token is dropped.
// - `openCamera`/`openMicrophone` give no stream when the device is missing
//   or refuses to be opened. A stream's `start` and `stop` may block (real
//   devices take their time): call them off the main thread. Frames and
//   sound arrive on a thread of the stream, between `start` and the return
//   of `stop`; a sink must not block. Destroying a stream stops it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class CaptureMedia { video, audio };
enum class CaptureAuthorization { notDetermined, restricted, denied, authorized };

struct CaptureDevice {
    std::string id;    // unique while the device is connected
    std::string name;  // as the user knows it
    // The machine's own camera (the first choice when none is chosen).
    bool builtIn = false;
    bool operator==(const CaptureDevice&) const = default;
};

// One picture: 32-bit pixels, 0xAARRGGBB in native byte order (B, G, R, A in
// memory on little-endian machines), rows of `stride` bytes, top row first.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::shared_ptr<const std::vector<uint8_t>> pixels;
    int64_t timeMicros = 0;  // monotonic capture time
    bool valid() const {
        return width > 0 && height > 0 && stride >= width * 4 && pixels &&
               pixels->size() >= size_t(stride) * size_t(height);
    }
};

// Sound: interleaved float samples in -1...1.
struct AudioBuffer {
    int sampleRate = 48000;
    int channels = 1;
    std::vector<float> samples;
    int64_t timeMicros = 0;  // monotonic capture time of the first sample
    int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

class Capture {
public:
    using Listener = std::shared_ptr<void>;
    using FrameSink = std::function<void(const VideoFrame&)>;
    using AudioSink = std::function<void(const AudioBuffer&)>;

    virtual ~Capture() = default;

    virtual CaptureAuthorization authorization(CaptureMedia media) const = 0;
    virtual void requestAccess(CaptureMedia media, std::function<void(bool granted)> answer) = 0;

    virtual std::vector<CaptureDevice> cameras() const = 0;
    virtual std::vector<CaptureDevice> microphones() const = 0;
    virtual std::optional<CaptureDevice> defaultCamera() const = 0;
    virtual std::optional<CaptureDevice> defaultMicrophone() const = 0;
    // A device came or went.
    [[nodiscard]] virtual Listener addDevicesListener(std::function<void()> handler) = 0;

    virtual std::unique_ptr<CaptureStream> openCamera(const std::string& id, FrameSink sink) = 0;
    virtual std::unique_ptr<CaptureStream> openMicrophone(const std::string& id,
                                                          AudioSink sink) = 0;
    // Whether the system has a panel of video effects to show; a control
    // that would open none is not offered.
    virtual bool hasVideoEffects() const { return false; }
    // The system's panel of video effects, where there is one.
    virtual void showVideoEffects() {}
};

}  // namespace platform
