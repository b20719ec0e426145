#pragma once
// Whether a camera or a microphone of the Mac is in use by anything, which
// device, and which applications record from a microphone (and hold a
// camera, where the cameras tell). Driven by the devices' change listeners;
// while a microphone, or a camera whose holders are known, is in use a 3 s
// timer re-reads everything so the lists of applications stay current.
//
// The application's own meter devices never count as microphones, and
// while one of the application's own features uses a microphone
// (`ignoredMicrophone` not empty) microphones are not examined at all.
//
// Main thread only; listeners and the timer hold the monitor weakly.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/Cameras.h"
#include "platform/SystemInfo.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace watchers {

class PrivacyMonitor {
public:
    struct AppInfo {
        std::string bundleID;
        std::string name;
        std::optional<platform::Icon> icon;
        bool operator==(const AppInfo&) const = default;
    };
    struct State {
        std::optional<std::string> cameraName;
        std::optional<std::string> microphoneName;
        std::vector<AppInfo> microphoneApps;
        // Where the cameras tell who holds them.
        std::vector<AppInfo> cameraApps;
        bool operator==(const State&) const = default;
    };
    enum class Kind { camera, microphone };

    static constexpr const char* meterUIDPrefix = "app.velkanotch.meter.";

    struct Platform {
        platform::Cameras& cameras;
        platform::Audio& audio;
        platform::Workspace& workspace;
        platform::SystemInfo& system;
        // The application's own bundle identifier.
        std::optional<std::string> ownBundleID;
        // The process responsible for a process (the native helper).
        std::function<int(int)> responsiblePid;
        // The application a process is, for one the workspace does not list
        // (a desktop's process without a window); none where unknown.
        std::function<std::optional<AppInfo>(int pid)> processApplication = {};
    };

    PrivacyMonitor(rt::MainLoop& loop, Platform platform);
    ~PrivacyMonitor();
    PrivacyMonitor(const PrivacyMonitor&) = delete;
    PrivacyMonitor& operator=(const PrivacyMonitor&) = delete;

    rt::Published<State> state;
    rt::Subject<Kind> started;

    void start();
    // The state is read again at once when the value changes.
    void setIgnoresCamera(bool ignores);
    bool ignoresCamera() const { return ignoresCamera_; }
    // The state is read again at once when the set turns empty or non-empty.
    void setIgnoredMicrophone(std::set<std::string> reasons);
    const std::set<std::string>& ignoredMicrophone() const { return ignoredMicrophone_; }
    void refresh();
    bool appsTimerRunning() const { return appsTimer_.isValid(); }

private:
    void listenToCameras();
    void listenToMicrophones();
    std::vector<platform::AudioObjectID> microphones() const;
    std::vector<AppInfo> microphoneApps() const;
    // The applications of `pids` (each by the process responsible for it),
    // once each, leaving out ourselves and background processes.
    std::vector<AppInfo> applications(const std::vector<int>& pids) const;

    rt::MainLoop& loop_;
    Platform platform_;
    bool ignoresCamera_ = false;
    std::set<std::string> ignoredMicrophone_;
    std::vector<platform::Cameras::Listener> cameraListeners_;
    std::vector<platform::Audio::Listener> microphoneListeners_;
    std::vector<std::shared_ptr<void>> systemBlocks_;
    rt::Timer appsTimer_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
