#pragma once
// Simulated cameras and microphones. Cameras give a moving test pattern with
// the frame number written large in its corner; microphones a tone whose
// loudness the tests and the control socket set. Devices can be added,
// removed, made to fail when opened, and the permissions set with the
// answer the permission question will get.
//
// Streams run on threads of their own in real time (the frames of a movie
// take the time a movie takes); `frameRate` and the frame size apply to
// streams opened afterwards.
#include <atomic>
#include <map>
#include <mutex>

#include "platform/Capture.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace platform {

class SimControl;

class SimCapture : public Capture {
public:
    explicit SimCapture(rt::MainLoop& loop);
    ~SimCapture() override;

    // Adds a device (an id is made when none is given); answers its id.
    std::string addCamera(std::string name, bool builtIn = false, std::string id = {});
    std::string addMicrophone(std::string name, std::string id = {});
    bool removeDevice(const std::string& id);
    // Opening the device fails from now on (true) or works again.
    void setFails(const std::string& id, bool fails);
    void setAuthorization(CaptureMedia media, CaptureAuthorization status);
    // How the next permission questions are answered (granted at start).
    void setAnswer(CaptureMedia media, bool grant);
    // The tone's amplitude, 0...1 (0.3 at start).
    void setMicrophoneAmplitude(double amplitude);
    // Every microphone hears this sound from now on, once, in real time, in
    // place of the tone (someone speaking into it); the tone comes back at
    // its end. A new sound replaces one still playing.
    void playSound(SimSound sound);
    void setFrameSize(int width, int height);
    void setFrameRate(int fps);
    int openStreams() const { return openStreams_->load(); }
    int accessRequests(CaptureMedia media) const;

    CaptureAuthorization authorization(CaptureMedia media) const override;
    void requestAccess(CaptureMedia media, std::function<void(bool)> answer) override;
    std::vector<CaptureDevice> cameras() const override;
    std::vector<CaptureDevice> microphones() const override;
    std::optional<CaptureDevice> defaultCamera() const override;
    std::optional<CaptureDevice> defaultMicrophone() const override;
    Listener addDevicesListener(std::function<void()> handler) override;
    std::unique_ptr<CaptureStream> openCamera(const std::string& id, FrameSink sink) override;
    std::unique_ptr<CaptureStream> openMicrophone(const std::string& id, AudioSink sink) override;
    bool hasVideoEffects() const override { return videoEffectsPanel; }
    void showVideoEffects() override { ++videoEffectsShown; }
    // The simulated Mac has the panel; a test may take it away.
    bool videoEffectsPanel = true;
    int videoEffectsShown = 0;

    // "captureDevice", "captureAccess", "microphoneLevel", "microphoneSound".
    void addControlEvents(SimControl& control);

    // Draws the test pattern of frame `number` into `frame` (exposed for the
    // benchmarks and for tests that check what a recording holds).
    static VideoFrame pattern(int width, int height, int64_t number, int64_t timeMicros);

private:
    struct Device {
        CaptureDevice device;
        bool camera = true;
        bool fails = false;
    };
    void fire();
    std::vector<CaptureDevice> list(bool camera) const;

    rt::MainLoop& loop_;
    std::vector<Device> devices_;
    int nextID_ = 1;
    std::map<CaptureMedia, CaptureAuthorization> status_;
    std::map<CaptureMedia, bool> answer_;
    std::map<CaptureMedia, int> requests_;
    std::vector<std::weak_ptr<std::function<void()>>> listeners_;
    std::shared_ptr<std::atomic<double>> amplitude_ = std::make_shared<std::atomic<double>>(0.3);
    struct Playing {
        SimSound sound;
        int64_t startMicros = 0;
    };
    // Read by the microphones' threads.
    std::shared_ptr<std::atomic<std::shared_ptr<const Playing>>> playing_ =
        std::make_shared<std::atomic<std::shared_ptr<const Playing>>>();
    std::shared_ptr<std::atomic<int>> openStreams_ = std::make_shared<std::atomic<int>>(0);
    int width_ = 1280;
    int height_ = 720;
    int fps_ = 30;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Reads the sound files the control socket names, off the main thread;
    // made at the first. Last: joined first when the capture goes.
    std::unique_ptr<rt::SerialQueue> soundReader_;
};

}  // namespace platform
