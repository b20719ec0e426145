#pragma once
// The system switches of a simulated Mac that the quick settings reach: the
// Bluetooth controller's power and device connections (through the
// simulated Bluetooth devices, so the profiler report follows), Night
// Shift, the appearance, the file manager's desktop-icon preference (kept in
// the user defaults' "com.apple.finder" suite, which the simulated
// "/usr/bin/defaults write" changes), the default input device's mute and
// volume (in the simulated audio tree), and the screen lock.
//
// Failure injection: the power function or the Night Shift client missing,
// connections failing with a code, the appearance script refused.
// `connectBluetoothDevice` and `runTool` may run on any thread; their
// effects land on the main loop, in order.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/SystemControls.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

class Defaults;
class SimAudio;
class SimBluetoothDevices;

class SimSystemControls : public SystemControls {
public:
    SimSystemControls(rt::MainLoop& loop, SimBluetoothDevices& bluetooth, Defaults& defaults);

    // --- Driving
    bool bluetoothPowerFunction = true;
    std::optional<bool> nightShift = false;  // absent: no Night Shift client
    bool dark = false;
    // The appearance script's answer: false fails it (scripting refused).
    bool appearanceScriptable = true;
    bool lockFunction = true;
    // What the lock does on this Mac (the window server's lock).
    std::function<void()> onLock;
    void failConnections(int32_t code) { failConnections_ = code; }
    int locks() const { return locks_; }
    // Tools run so far, each as its path and arguments joined by spaces.
    std::vector<std::string> toolRuns() const;

    // The System Events appearance script: sets `dark`; false when refused.
    bool runAppearanceScript(bool darkMode);

    // Gives an input device a settable input mute (off) and volume (0.6).
    static void addInputControls(SimAudio& audio, AudioObjectID device);
    // Adds a default input device ("MacBook Pro Microphone") with those
    // controls to `audio`; answers its id.
    static AudioObjectID addMicrophone(SimAudio& audio);

    // "bluetoothPower", "bluetoothPaired", "appearance", "microphoneInput".
    std::vector<SimControlEvent> controlEvents(SimAudio* audio);

    // --- SystemControls
    bool setBluetoothPower(bool on) override;
    int32_t connectBluetoothDevice(const std::string& address, bool connect) override;
    std::optional<bool> nightShiftEnabled() override { return nightShift; }
    bool setNightShift(bool on) override;
    bool darkAppearance() override { return dark; }
    std::optional<bool> createDesktopPreference() override;
    void runTool(const std::string& path, const std::vector<std::string>& arguments) override;
    bool lockScreenImmediately() override;

private:
    rt::MainLoop& loop_;
    SimBluetoothDevices& bluetooth_;
    Defaults& defaults_;
    std::atomic<int32_t> failConnections_{0};
    int locks_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> toolRuns_;
};

}  // namespace platform
