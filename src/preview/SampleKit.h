#pragma once
// What the sample builders (PreviewSamples) stand on: the platform services
// they hand to the features' models, and the models they made, kept until
// the holder lets them go. The preview export builds one on its simulated
// services and a virtual clock; the demo on the composition root's services
// and the application's loop. Either way the samples keep settings of their
// own (never the user's) and hear no microphone.
//
// Main thread only. The kit outlives every activity built from its models.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rt/MainLoop.h"

namespace platform {
class Accessibility;
class Audio;
class BluetoothDevices;
class Bundle;
class Calendar;
class Capture;
class DefaultsStore;
class DistributedNotifications;
class Folders;
class HttpClient;
class InterfaceCounters;
class Location;
class MicrophoneAudio;
class NetworkPaths;
class Pasteboard;
class PowerAssertions;
class ScreenCapture;
class ScriptRunner;
class Sharing;
class Sounds;
class SpeechRecognition;
class SystemControls;
class WiFi;
class Workspace;
}  // namespace platform

namespace preview {

struct SampleServices {
    rt::MainLoop& loop;
    platform::Workspace& workspace;
    platform::Sounds& sounds;
    platform::Bundle& bundle;
    platform::DistributedNotifications& distributed;
    platform::ScriptRunner& scripts;
    platform::Audio& audio;
    platform::Calendar& calendar;
    platform::Location& location;
    platform::Pasteboard& pasteboard;
    platform::Sharing& sharing;
    platform::WiFi& wifi;
    platform::SystemControls& controls;
    platform::BluetoothDevices& bluetooth;
    platform::PowerAssertions& assertions;
    platform::HttpClient& http;
    // The data-usage section's network.
    platform::InterfaceCounters& counters;
    platform::NetworkPaths& paths;
    // The temporary folder the sample stores keep their files in.
    platform::Folders& folders;
    platform::Capture& capture;
    platform::ScreenCapture& screenCapture;
    // The teleprompter's voice follower: what it hears and understands.
    platform::SpeechRecognition& speech;
    platform::MicrophoneAudio& microphone;
    // The samples' own settings: the shelf, the teleprompter and the camera
    // write theirs here, never into the user's.
    platform::DefaultsStore& defaults;
    // Whether the hub's Focus page may switch modes (none: it may not).
    platform::Accessibility* accessibility = nullptr;
};

class SampleKit {
public:
    explicit SampleKit(SampleServices services) : services(services) {}
    SampleKit(const SampleKit&) = delete;
    SampleKit& operator=(const SampleKit&) = delete;
    ~SampleKit();

    SampleServices services;

    // Makes a model that lives until `release()`.
    template <class T, class... Args>
    T& make(Args&&... args) {
        auto owned = std::make_shared<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        kept_.push_back(std::move(owned));
        return ref;
    }
    template <class T>
    void keep(std::shared_ptr<T> owned) {
        kept_.push_back(std::move(owned));
    }
    // A fresh folder name in the temporary folder for one sample store,
    // removed again by `release()` (a run leaves no sample behind).
    std::filesystem::path scratchFolder(const std::string& prefix);
    // Lets go of everything made since the last call, newest first, then
    // removes the scratch folders.
    void release();

private:
    std::vector<std::shared_ptr<void>> kept_;
    std::vector<std::filesystem::path> scratch_;
};

// The Turkish or the English sample text, by the interface's effective
// language at the moment of the call.
std::string pick(const std::string& turkish, const std::string& english);

}  // namespace preview
