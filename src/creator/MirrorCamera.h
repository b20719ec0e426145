#pragma once
// The application's one live camera: a capture session that shows the
// user's camera like a mirror on the hub's mirror page and in the camera
// bubble, optionally with a microphone whose level drives a meter, and that
// records the camera (with or without sound) to a movie file. It owns the
// choice of devices, the mirror, zoom and grid preferences, the permission
// flow, hot-plugging and the edge-light switch.
//
// Main thread only. The capture streams start and stop on the serial queue
// "app.velkanotch.mirror"; frames and sound arrive on the streams' threads
// and reach the preview (the latest frame, under a lock), the level meter
// (posted to the main loop at most 30 times a second) and the movie writer
// (which encodes on its own thread). Callbacks that outlive a call hold the
// camera weakly.
#include <QImage>
#include <QPainterPath>
#include <QSize>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Capture.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"
#include "ui/core/View.h"

namespace platform {
class DefaultsStore;
class Workspace;
}  // namespace platform

namespace creator {

class EdgeLight;
class MovieWriter;

class MirrorCamera {
public:
    enum class State { idle, asking, running, denied, unavailable };
    struct Camera {
        std::string id;
        std::string name;
        bool operator==(const Camera&) const = default;
    };
    static constexpr double zoomSteps[] = {1.0, 1.5, 2.0};
    static constexpr const char* cameraPrivacyPane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";
    static constexpr const char* microphonePrivacyPane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

    MirrorCamera(rt::MainLoop& loop, platform::Capture& capture, platform::DefaultsStore& defaults,
                 platform::Workspace& workspace);
    ~MirrorCamera();
    MirrorCamera(const MirrorCamera&) = delete;
    MirrorCamera& operator=(const MirrorCamera&) = delete;

    rt::Published<State> state{State::idle};
    rt::Published<std::vector<Camera>> cameras;
    rt::Published<std::optional<std::string>> cameraID;
    rt::Published<std::vector<Camera>> microphones;
    rt::Published<std::optional<std::string>> microphoneID;
    rt::Published<bool> mirrored{true};
    rt::Published<double> zoom{1.0};
    rt::Published<bool> grid{false};
    rt::Published<bool> micOn{false};
    rt::Published<double> micLevel{0};
    rt::Published<bool> edgeLightOn{false};
    rt::Published<bool> recording{false};
    // Counts the camera's frames as they reach the preview (at most one
    // change per main-loop pass), so views that show the picture redraw.
    rt::Published<uint64_t> frames{0};

    std::function<void(bool)> onCameraChange = [](bool) {};
    std::function<void(bool)> onMicrophoneChange = [](bool) {};
    // A recording hit a write error (a full disk): the file so far is being
    // finished; the recorder stops and says so.
    std::function<void(bool diskFull)> onRecordingFailed = [](bool) {};
    EdgeLight* edgeLight = nullptr;
    // A drawn picture instead of the camera (demo, previews): no capture.
    std::optional<ui::View> standIn;

    void start();
    void stop();
    void select(const std::optional<Camera>& camera);
    void selectMicrophone(const std::optional<Camera>& microphone);
    void toggleMicrophone();
    void nextZoom();
    void refreshDevices();
    bool startRecording(const std::filesystem::path& file, bool audio);
    void stopRecording(std::function<void(std::optional<std::filesystem::path>)> done);
    void setEdgeLight(bool on);
    void setMirrored(bool on);
    void setZoom(double value);
    void setGrid(bool on);
    void openPrivacySettings();
    void showVideoEffects();
    bool hasVideoEffects() const;
    // The device the microphone choice stands for.
    std::optional<platform::CaptureDevice> microphone() const;
    // The newest camera frame (none before the first).
    std::optional<platform::VideoFrame> latestFrame() const;
    // The newest frame scaled for the views (at most 720 pixels wide).
    QImage previewImage() const;

    // Where a view shows the picture, in device pixels: `size` filled with
    // the frame (cropped, never letterboxed), magnified by `zoom` about the
    // centre, mirrored or not, and clear outside `clip` (relative to the
    // picture's top left).
    struct PreviewPlace {
        QSize size;
        double zoom = 1;
        bool mirrored = false;
        QPainterPath clip;
        bool operator==(const PreviewPlace&) const = default;
    };
    // The newest frame made for `place` in premultiplied ARGB32, to be copied
    // pixel for pixel; a null image until one is made. Asking is what keeps
    // the capture making them: a place not asked for over a few frames is
    // forgotten, and at most `kPreviewPlaces` are kept.
    QImage preview(const PreviewPlace& place) const;
    static constexpr size_t kPreviewPlaces = 4;
    // The picture `place` shows of `frame`, made as the capture makes it.
    static QImage picture(const QImage& frame, const PreviewPlace& place);
    bool hasMovieOutput() const { return writer_ != nullptr; }

    // The level in decibels → the meter's 0...1.
    static double meterLevel(double decibels);
    // The loudest channel's average power in decibels (-160 for silence or no
    // channels).
    static double averagePowerDecibels(const platform::AudioBuffer& buffer);

    // Hands sound to the level meter at most once per 1/30 s of capture time:
    // `consume` answers the level to report, or none for a buffer too close
    // to the last one. Used on the sound thread only.
    class AudioLevelReader {
    public:
        std::optional<double> consume(const platform::AudioBuffer& buffer);

    private:
        std::optional<int64_t> last_;
    };

private:
    struct Shared;
    void run();
    bool attachVideo();
    void halt();
    void setMicrophone(bool on);
    void refreshCameras();

    rt::MainLoop& loop_;
    platform::Capture& capture_;
    platform::DefaultsStore& defaults_;
    platform::Workspace& workspace_;
    rt::Lifetime lifetime_;
    std::shared_ptr<Shared> shared_;
    rt::SerialQueue queue_{"app.velkanotch.mirror"};
    std::shared_ptr<platform::CaptureStream> videoInput_;
    std::shared_ptr<platform::CaptureStream> audioInput_;
    bool sessionRunning_ = false;
    std::shared_ptr<MovieWriter> writer_;
    bool micBeforeRecording_ = false;
    bool haltWhenFileIsWritten_ = false;
    platform::Capture::Listener deviceObserver_;
};

}  // namespace creator
