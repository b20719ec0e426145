#pragma once
// What the demo's tours build their samples on: the platform of the
// composition root (or a test's simulated one), settings in memory only (the
// tour's prompter text, shelf and camera choices never replace the user's),
// no microphone, and the sample kit that makes and keeps the features'
// models. Nothing is read from the system apart from the one battery reading
// the tours start from, and no monitor is started, so a tour looks the same
// on every machine. Main thread only.
#include "platform/MicrophoneAudio.h"
#include "platform/Services.h"
#include "platform/sim/SimDefaults.h"
#include "preview/SampleKit.h"

namespace demo {

using DemoServices = platform::Services;

struct DemoKit {
    explicit DemoKit(DemoServices services);
    DemoKit(const DemoKit&) = delete;
    DemoKit& operator=(const DemoKit&) = delete;

    DemoServices services;
    platform::SimDefaults defaults;
    platform::UnavailableMicrophoneAudio microphone;
    // Made after what it uses, gone before it.
    preview::SampleKit samples;
};

}  // namespace demo
