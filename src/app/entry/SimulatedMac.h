#pragma once
// The composition root's platform: the simulated Mac the application runs
// on, with the real display's geometry and real pointer input where the
// desktop gives them. One instance, made by the menu-bar path before the
// delegate; everything else receives the services it needs from here.
#include <memory>

#include "island/controller/IslandController.h"
#include "platform/sim/SimControl.h"

namespace platform {
class Bundle;
class SimAudio;
class SimAudioTaps;
class SimDisplays;
class SimKeyboard;
class SimDistributedNotifications;
class SimEventMonitors;
class SimPower;
class SimScreens;
class SimScriptRunner;
class SimSmc;
class SimWindowServer;
class SimWorkspace;
class PrimaryDisplayFollower;
class DesktopEventMonitors;
}  // namespace platform

namespace entry {

class SimulatedMac {
public:
    // `desktop`: take the display's geometry and the pointer from the real
    // desktop (the running application); false for a purely simulated one.
    SimulatedMac(rt::MainLoop& loop, bool desktop);
    ~SimulatedMac();
    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    island::IslandController::Services islandServices(app::SettingsStore& store);
    // The events of every simulated service, for the control socket.
    void addControlEvents(platform::SimControl& control);

    platform::SimScreens& screens() { return *screens_; }
    platform::SimAudio& audio() { return *audio_; }
    platform::SimPower& power() { return *power_; }
    platform::SimDisplays& displays() { return *displays_; }
    platform::SimKeyboard& keyboard() { return *keyboard_; }
    platform::EventMonitors& events();

private:
    class PointerInput;

    rt::MainLoop& loop_;
    std::unique_ptr<platform::SimScreens> screens_;
    std::unique_ptr<platform::PrimaryDisplayFollower> follower_;
    std::unique_ptr<platform::SimEventMonitors> simEvents_;
    std::unique_ptr<platform::DesktopEventMonitors> desktopEvents_;
    std::unique_ptr<PointerInput> pointer_;
    std::unique_ptr<platform::SimWindowServer> windowServer_;
    std::unique_ptr<platform::SimDistributedNotifications> distributed_;
    std::unique_ptr<platform::SimWorkspace> workspace_;
    std::unique_ptr<platform::SimAudio> audio_;
    std::unique_ptr<platform::SimAudioTaps> audioTaps_;
    std::unique_ptr<platform::SimDisplays> displays_;
    std::unique_ptr<platform::SimKeyboard> keyboard_;
    std::unique_ptr<platform::Bundle> bundle_;
    std::unique_ptr<platform::SimSmc> smc_;
    std::unique_ptr<platform::SimPower> power_;
    std::unique_ptr<platform::SimScriptRunner> scripts_;
};

// The "island" control event: the island's state as a reply, so a person or
// a test driving the running application sees what it shows.
void addIslandControlEvents(platform::SimControl& control, island::IslandController& island);

}  // namespace entry
