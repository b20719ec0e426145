#pragma once
// The one model behind the hub's quick-settings pages: it mirrors a handful
// of system switches (Wi-Fi, Bluetooth power and paired devices, keep-awake,
// the microphone, dark mode, Night Shift, the desktop icons) in published
// values and offers one operation per switch that changes the system and
// then reads it back.
//
// Threads: every member is main-thread only. Work that may block (scans,
// keychain look-ups, joins, the Bluetooth report, device connections, the
// desktop-icon tools) runs on the model's serial queue
// "app.velkanotch.quicksettings", one item at a time, and its result comes
// back with a post to the main loop; each such result does nothing once the
// model is gone. The queue is finished and joined when the model goes.
//
// Keep-awake asks the system for its assertion without waiting: the switch
// shows keep-awake on once the system has granted it. While one request is
// unanswered, later ones only change what is wanted; the answer applies the
// latest. A refusal leaves it off and says why in `awakeUnavailable`.
//
// Construction reads nothing: the values stay at their initial values until
// `refresh`, `refreshWiFi`, a scan or a toggle runs. A previewing model
// never reads the system in `refresh`, `refreshWiFi`, `scan` or
// `refreshBluetooth`.
//
// Two toggles finish later than they return (dark mode through a script,
// the desktop icons through tools on the queue). Toggling one of them again
// before the first finished does not lose the second request: only the
// latest request's outcome is applied, and the system's state is read back
// then.
//
// Networks listed by a scan go when the radio is off or its device gone;
// when the device went (or the service behind it), the list is scanned for
// again as soon as the radio is back on, since a page may still show it.
// Switching the radio on never scans by itself.
//
// On a desktop whose services answer later (the Linux desktop), scans,
// joins and device connections are asked for on the main thread and answer
// there, nothing blocks the queue, and the model reads its switches again
// whenever the desktop says one changed; a switch the desktop does not offer
// is published as such in `offered`.
//
// A Wi-Fi password goes from the prompt (or the keychain) to the join and
// nowhere else: it is never logged, and the prompt's text is cleared
// whenever the prompt closes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PowerAssertions.h"
#include "platform/SystemControls.h"
#include "platform/WiFi.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {
class Audio;
class BluetoothDevices;
class DefaultsStore;
class ScriptRunner;
class SystemControls;
class WiFi;
struct WiFiScanEntry;
}  // namespace platform
namespace rt {
class SerialQueue;
}

namespace quicksettings {

class QuickSettings {
public:
    struct WiFi {
        bool on = false;
        std::optional<std::string> ssid;
        std::optional<int> rssi;
        bool operator==(const WiFi&) const = default;
    };

    struct Network {
        std::string ssid;
        int rssi = 0;
        bool secure = false;
        bool known = false;
        bool operator==(const Network&) const = default;
    };

    struct Device {
        std::string address;
        std::string name;
        std::string kind;
        bool connected = false;
        // The system symbol of the device's kind.
        std::string symbol() const;
        bool operator==(const Device&) const = default;
    };

    // Which switches the system offers (all of them on the Mac).
    struct Offered {
        bool darkMode = true;
        bool desktopIcons = true;
        bool lock = true;
        bool operator==(const Offered&) const = default;
    };

    struct Platform {
        rt::MainLoop& loop;
        platform::WiFi& wifi;
        platform::SystemControls& controls;
        platform::Audio& audio;
        // The profiler's Bluetooth report, as the Bluetooth reader reads it.
        platform::BluetoothDevices& bluetooth;
        platform::ScriptRunner& scripts;
        platform::PowerAssertions& power;
        // The standard user defaults (the saved input volume).
        platform::DefaultsStore& defaults;
    };

    static constexpr const char* kMicVolumeKey = "quickSettingsMicVolume";
    // The assertion's name, in the interface's language (the system shows it
    // to the user, e.g. among what keeps the machine awake).
    static constexpr const char* kAssertionName = "Velka Notch: Uyanık tut";

    explicit QuickSettings(Platform platform);
    ~QuickSettings();
    QuickSettings(const QuickSettings&) = delete;
    QuickSettings& operator=(const QuickSettings&) = delete;

    // --- Published (the preview may write them directly)
    rt::Published<WiFi> wifi;
    rt::Published<std::vector<Network>> networks;
    rt::Published<bool> scanning{false};
    rt::Published<bool> namesHidden{false};
    rt::Published<std::optional<std::string>> joining;
    rt::Published<std::optional<std::string>> askingPassword;
    rt::Published<std::string> password;
    rt::Published<std::optional<std::string>> joinError;
    rt::Published<std::optional<bool>> bluetoothOn;
    // The system gave no Bluetooth report (no Bluetooth service runs); it
    // clears with the next report.
    rt::Published<bool> bluetoothUnavailable{false};
    rt::Published<std::vector<Device>> devices;
    rt::Published<std::optional<std::string>> busyDevice;
    // Keep-awake: none = off, `distantFuture()` = until turned off, else
    // the end.
    rt::Published<std::optional<rt::WallTime>> awakeUntil;
    // Why the system refused keep-awake the last time it was asked, for the
    // pages to show; none once it was granted.
    rt::Published<std::optional<std::string>> awakeUnavailable;
    rt::Published<bool> micMuted{false};
    rt::Published<bool> darkMode{false};
    rt::Published<std::optional<bool>> nightShift;
    rt::Published<bool> desktopIconsHidden{false};
    rt::Published<Offered> offered;
    // Why there is no Wi-Fi (no device, no network service); none with one.
    rt::Published<platform::WiFiAbsence> wifiAbsence{platform::WiFiAbsence::none};

    // --- Injected by the island controller.
    std::function<void(bool)> keyboard = [](bool) {};
    std::function<void()> requestLocation = [] {};
    // Sample mode: set by the preview right after construction.
    bool previewing = false;

    static rt::WallTime distantFuture();
    // Every published value.
    rt::Publisher<rt::Unit> objectWillChange() const;

    // --- Switches
    void refresh();
    void refreshWiFi();
    // none: until turned off; 0: off; n > 0: for n minutes.
    void keepAwake(std::optional<int> minutes);
    void toggleMic();
    void toggleDarkMode();
    void toggleDesktopIcons();
    void toggleBluetooth();
    // The Night Shift sequence its callers perform.
    void toggleNightShift();
    // The immediate screen lock; nothing when the system lacks it.
    void lockScreen();

    // --- Wi-Fi
    void toggleWiFi();
    void scan();
    void join(const Network& network);
    void submitPassword();
    void closePassword();

    // --- Bluetooth
    void refreshBluetooth();
    void toggleDevice(const Device& device);

    // --- Pure parts
    // Current network first, then known ones, then the stronger; stable.
    static std::vector<Network> sorted(std::vector<Network> list,
                                       const std::optional<std::string>& current);
    // The strongest entry per non-empty name (the first of equals), as
    // networks; and whether the scan saw networks but no names.
    struct ScanSummary {
        std::vector<Network> networks;
        bool namesHidden = false;
    };
    static ScanSummary summarize(const std::vector<platform::WiFiScanEntry>& scan,
                                 const std::vector<std::string>& known);
    struct BluetoothReport {
        std::optional<bool> on;
        std::vector<Device> devices;
    };
    // The profiler's report; none when it is not the expected shape.
    static std::optional<BluetoothReport> bluetooth(std::string_view report);
    static std::string symbolFor(std::string_view kind);
    // What the pages say when the system refused keep-awake.
    static std::string awakeRefusal(platform::PowerAssertions::Unavailable reason,
                                    const std::string& detail);

    // Microphone of the default input device (through the audio tree).
    static std::optional<bool> isMicMuted(platform::Audio& audio);
    static void setMicMuted(platform::Audio& audio, platform::DefaultsStore& defaults, bool muted);

private:
    void readWiFi();
    // Enters the wanted keep-awake state with the system's answer.
    void awakeAnswered(std::optional<uint32_t> id, std::optional<std::string> refusal);
    void askPassword(const std::string& ssid);
    void associate(const std::string& ssid, std::optional<std::string> password);
    bool readDesktopIconsHidden();
    // The desktop's switches as it says them now.
    void readSwitches();
    // What a failed join says, by its code; none for the prompt's own note.
    static std::optional<std::string> joinFailure(int code, bool withPassword);

    Platform p_;
    rt::Lifetime lifetime_;
    uint32_t assertion_ = 0;
    // A keep-awake request the system has not answered yet.
    bool asking_ = false;
    // What the latest keepAwake call wants once the answer comes: off
    // (none), or keep-awake for these minutes (none: until turned off).
    std::optional<std::optional<int>> wanted_;
    rt::WorkItem awakeTimer_;
    rt::WorkItem bluetoothReread_;
    rt::WorkItem wifiReread_;
    uint64_t darkRequest_ = 0;
    uint64_t iconsRequest_ = 0;
    std::vector<std::string> scanned_;
    // The listed networks went with the Wi-Fi device: scan once it is back.
    bool rescanOnReturn_ = false;
    std::vector<rt::Subscription> subscriptions_;
    // Last: finished and joined first when the model goes.
    std::unique_ptr<rt::SerialQueue> queue_;
};

}  // namespace quicksettings
