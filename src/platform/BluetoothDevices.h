#pragma once
// The Bluetooth devices as the system reports them: the profiler tool's
// Bluetooth report, and the HID matching notifications of input devices on
// the two Bluetooth transports.
//
// Guarantees:
// - `profilerReport` blocks until the tool has ended; it is for a worker
//   thread and may be called from any thread.
// - HID notifications are delivered on the main thread. Every pair of
//   transport and notification type is armed on its own and may fail alone;
//   when the system cannot make a notification port, every pair fails.
// - Everything except `profilerReport` is main-thread only.
#include <optional>
#include <string>
#include <string_view>

#include "rt/Published.h"

namespace platform {

namespace hidTransport {
constexpr std::string_view bluetooth = "Bluetooth";
constexpr std::string_view bluetoothLowEnergy = "Bluetooth Low Energy";
}  // namespace hidTransport

// A device of the transport appeared ("IOServiceFirstMatch") or went
// ("IOServiceTerminate").
enum class HidMatch { firstMatch, terminate };

class BluetoothDevices {
public:
    virtual ~BluetoothDevices() = default;

    // The standard output of "/usr/sbin/system_profiler SPBluetoothDataType
    // -json" (standard error discarded, exit status not looked at); nullopt
    // when the tool cannot be started.
    virtual std::optional<std::string> profilerReport() = 0;

    // Fires once per matching HID device of the transport ("Transport" key of
    // the matching dictionary); nullopt when the notification cannot be
    // armed.
    virtual std::optional<rt::Publisher<rt::Unit>> hidDevices(std::string_view transport,
                                                              HidMatch match) = 0;
};

}  // namespace platform
