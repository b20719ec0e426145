#pragma once
// What the preview samples stand on: one virtual-time loop for the whole
// export, the simulated services the sample models ask for (icons, file
// types, sounds), and the models a state made, kept until its image is
// drawn. Nothing here reads the running system.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimUniformTypes.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace preview {

class PreviewKit {
public:
    PreviewKit();
    PreviewKit(const PreviewKit&) = delete;
    PreviewKit& operator=(const PreviewKit&) = delete;

    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimUniformTypes types;
    platform::SimSounds sounds;
    platform::SimBundle bundle;
    platform::SimDistributedNotifications distributed{loop};
    platform::SimScriptRunner scripts{loop};
    platform::SimAudio audio{loop};
    platform::SimCameras cameras;
    platform::SimSystemInfo system{platform::SimSystemInfo::forThisProcess()};
    platform::SimPower power;
    platform::HttpClient http{loop, 1};
    // Defaults of their own: the samples never touch the user's.
    platform::SimDefaults defaults;
    platform::SimSharing sharing;
    platform::SimWiFi wifi;
    platform::SimBluetoothDevices bluetooth{&audio};
    platform::SimSystemControls controls{loop, bluetooth, defaults};
    platform::SimPowerAssertions assertions;
    platform::SimCalendar calendar{loop};
    platform::SimPasteboard pasteboard;
    platform::SimLocation location{loop};
    platform::SimNetwork network;
    // The teleprompter's voice follower hears nothing.
    platform::SimSpeechRecognition speech;
    platform::SimMicrophoneAudio microphone{loop};
    // Trusted, so the Focus page offers its modes.
    platform::SimAccessibility accessibility{loop};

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
    ~PreviewKit();

private:
    std::vector<std::shared_ptr<void>> kept_;
    std::vector<std::filesystem::path> scratch_;
};

// The Turkish or the English sample text, by the interface's effective
// language at the moment of the call.
std::string pick(const std::string& turkish, const std::string& english);

}  // namespace preview
