/*
 * Builds the demo's kit by wiring the given platform services into the sample kit. Three things
 * are not passed on from those services: speech recognition is the unavailable one, and the
 * microphone and the settings are the kit's own members.
 */
#include "demo/DemoKit.h"

#include "platform/SpeechRecognition.h"

namespace demo {

// Inside the initialisers `services` means the parameter, not the member of the same name. The
// sample kit's services are listed by position, so a service added or moved there needs the same
// change here. The microphone hands its callbacks to the loop, so they run from a later turn and
// not inside the call.
DemoKit::DemoKit(DemoServices services)
    : services(services),
      microphone([&loop = services.loop](std::function<void()> fn) { loop.post(std::move(fn)); }),
      samples(preview::SampleServices{services.loop,
                                      services.workspace,
                                      services.sounds,
                                      services.bundle,
                                      services.distributed,
                                      services.scripts,
                                      services.audio,
                                      services.calendar,
                                      services.location,
                                      services.pasteboard,
                                      services.sharing,
                                      services.wifi,
                                      services.systemControls,
                                      services.bluetooth,
                                      services.powerAssertions,
                                      services.http,
                                      services.interfaceCounters,
                                      services.networkPaths,
                                      services.folders,
                                      services.capture,
                                      services.screenCapture,
                                      platform::unavailableSpeechRecognition(),
                                      microphone,
                                      defaults.standard(),
                                      &services.accessibility}) {}

}  // namespace demo
