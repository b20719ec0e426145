#pragma once
// The Wi-Fi interface as the system offers it: its power, the network it is
// joined to, scans, the saved network profiles, the keychain that holds the
// saved passwords, and joining a network.
//
// Guarantees:
// - Without an interface (`hasInterface` false) every read answers off or
//   nothing and every change does nothing.
// - `scan`, `findPassword` and `associate` block until the system answers;
//   they are for a worker thread and may be called from any thread, as may
//   every other member.
// - A password goes to `associate` and comes from `findPassword` only; no
//   implementation logs or keeps one anywhere else than the keychain.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct WiFiScanEntry {
    // Absent when the system withholds the name (no Location access).
    std::optional<std::string> ssid;
    int rssi = 0;
    // The network supports the open security mode (no credentials).
    bool open = false;
    bool operator==(const WiFiScanEntry&) const = default;
};

enum class KeychainDomain { user = 1, system = 2 };

struct KeychainAnswer {
    static constexpr int32_t itemNotFound = -25300;
    int32_t status = itemNotFound;
    std::string password;
};

class WiFi {
public:
    virtual ~WiFi() = default;

    virtual bool hasInterface() = 0;
    virtual bool powerOn() = 0;
    // The reason when the system refuses the change.
    virtual std::optional<std::string> setPower(bool on) = 0;
    // The joined network while on; absent when not joined or withheld.
    virtual std::optional<std::string> currentSSID() = 0;
    virtual std::optional<int> currentRSSI() = 0;

    // Every network the scan saw, in the system's order; absent on failure.
    virtual std::optional<std::vector<WiFiScanEntry>> scan() = 0;
    // The names of the saved network profiles.
    virtual std::vector<std::string> knownSSIDs() = 0;
    virtual KeychainAnswer findPassword(const std::string& ssid, KeychainDomain domain) = 0;
    // 0 when joined, else the system's error code.
    virtual int associate(const std::string& ssid, const std::optional<std::string>& password) = 0;
};

}  // namespace platform
