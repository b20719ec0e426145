#pragma once
// What the preview samples stand on: one virtual-time loop for the whole
// export, the simulated services the sample models ask for (icons, file
// types, sounds), and the sample kit on them that keeps the models a state
// made until its image is drawn. Nothing here reads the running system.
#include "platform/HttpClient.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimMicrophoneAudio.h"
#include "platform/sim/SimSpeechRecognition.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimScreenCapture.h"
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
#include "preview/SampleKit.h"
#include "rt/VirtualLoop.h"

namespace preview {

// The simulated Mac of the export: made before the sample kit that uses it,
// gone after it.
struct PreviewPlatform {
    PreviewPlatform();
    PreviewPlatform(const PreviewPlatform&) = delete;
    PreviewPlatform& operator=(const PreviewPlatform&) = delete;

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

    // No camera: a mirror the samples start finds none and stays dark.
    platform::SimCapture capture{loop};
    platform::SimScreenCapture screenCapture;
};

// The kit (a base after the platform) lets its models go before the
// services they were made on.
class PreviewKit : public PreviewPlatform, public SampleKit {
public:
    PreviewKit();
};

}  // namespace preview
