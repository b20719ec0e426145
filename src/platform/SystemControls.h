#pragma once
// The system switches the quick settings reach beyond Wi-Fi, audio and
// scripts: the Bluetooth controller's power and the connection of a paired
// device, Night Shift, the current appearance, the desktop-icon preference
// of the file manager, the system tools that change it, and the immediate
// screen lock.
//
// Guarantees:
// - `connectBluetoothDevice` and `runTool` block until done; they are for a
//   worker thread and may be called from any thread. Everything else is
//   main-thread only.
// - A missing private function or framework answers as the Parts expect of
//   it: `false`, absent, or an error code, never a made-up success.
// - A desktop whose switches are reached over buses and tools
//   (`answersLater`) never blocks: its reads answer what the desktop said
//   last, a switch is asked for and its outcome read back when the desktop
//   answers (`changes` fires then, on the main loop), and device connections
//   go through `connectBluetoothLater`.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/Published.h"

namespace platform {

// The switches of the quick settings that differ between systems.
enum class QuickSwitch { darkMode, nightShift, desktopIcons, lock };

// How a system offers one of them.
enum class SwitchOffer {
    // The Mac's own way, which the quick settings run themselves (the
    // appearance script, the file manager's defaults tool).
    system,
    // The desktop switches it (`setDarkAppearance`, `setDesktopIconsHidden`,
    // `setNightShift`, `lockScreenImmediately`).
    desktop,
    // This desktop has no such switch.
    none,
};

class SystemControls {
public:
    // The error code of a connection call that could not even be made.
    static constexpr int32_t kIOReturnError = int32_t(0xE00002BC);

    virtual ~SystemControls() = default;

    // False when the controller's power function is missing (the call is
    // then not made); the function's own result is not reported.
    virtual bool setBluetoothPower(bool on) = 0;
    // Opens or closes one paired device's connection; 0 on success.
    virtual int32_t connectBluetoothDevice(const std::string& address, bool connect) = 0;

    // Absent when Night Shift cannot be queried.
    virtual std::optional<bool> nightShiftEnabled() = 0;
    // Whether the call was made and reported success.
    virtual bool setNightShift(bool on) = 0;

    // The application's effective appearance is dark.
    virtual bool darkAppearance() = 0;
    // The appearance the desktop states it prefers: dark, light, or none
    // where it states no preference.
    virtual std::optional<bool> prefersDarkAppearance() { return std::nullopt; }

    // The file manager's "CreateDesktop" preference; absent when unset or
    // not a Boolean.
    virtual std::optional<bool> createDesktopPreference() = 0;
    // Runs a system tool and waits for it; a tool that cannot be started is
    // ignored, as is its exit status.
    virtual void runTool(const std::string& path, const std::vector<std::string>& arguments) = 0;

    // Locks the screen at once; false when the lock function is missing.
    virtual bool lockScreenImmediately() = 0;

    virtual SwitchOffer offer(QuickSwitch which) {
        (void)which;
        return SwitchOffer::system;
    }
    // Desktop switches: asked for without waiting; what the desktop then
    // says arrives through `changes`.
    virtual void setDarkAppearance(bool dark) { (void)dark; }
    virtual void setDesktopIconsHidden(bool hidden) { (void)hidden; }
    virtual bool answersLater() const { return false; }
    virtual void connectBluetoothLater(const std::string& address, bool connect,
                                       std::function<void(int32_t status)> done) {
        (void)address;
        (void)connect;
        done(kIOReturnError);
    }
    virtual rt::Publisher<rt::Unit> changes() { return never_.publisher(); }

private:
    rt::Subject<rt::Unit> never_;
};

}  // namespace platform
