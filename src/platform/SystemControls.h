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
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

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

    // The file manager's "CreateDesktop" preference; absent when unset or
    // not a Boolean.
    virtual std::optional<bool> createDesktopPreference() = 0;
    // Runs a system tool and waits for it; a tool that cannot be started is
    // ignored, as is its exit status.
    virtual void runTool(const std::string& path, const std::vector<std::string>& arguments) = 0;

    // Locks the screen at once; false when the lock function is missing.
    virtual bool lockScreenImmediately() = 0;
};

}  // namespace platform
