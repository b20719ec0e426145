#pragma once
// The Wi-Fi of a simulated Mac: one interface with its power, the networks
// around (name, strength, whether they need a password, the password they
// take), the saved profiles with their keychain entries, and the joined
// network. A join with the right password (or to an open network) joins
// and saves the network with its password in the user keychain, as the
// system does; a wrong one fails with the system's code.
//
// Failure injection: the power change refused, the scan failing, the next
// joins failing with a code, the keychain answering a status. Every member
// may be called from any thread.
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/WiFi.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimWiFi : public WiFi {
public:
    // The code of a join the network refused (a wrong password).
    static constexpr int kAuthenticationFailed = -3924;

    struct Network {
        std::optional<std::string> ssid;
        int rssi = -60;
        bool secure = true;
        std::string password;  // what a join must give when secure
    };

    SimWiFi();

    // --- Driving
    void setInterface(bool present);
    void setPowerState(bool on);
    void setNetworks(std::vector<Network> networks);
    // Saves a profile; with a password, also its user-keychain entry.
    void remember(const std::string& ssid, std::optional<std::string> password);
    void setJoined(std::optional<std::string> ssid);
    void refusePower(std::optional<std::string> reason);
    void failScans(bool fail);
    // The next joins fail with this code (0: they follow the password).
    void failJoins(int code);
    // Every keychain look-up answers this status (none: the saved entries).
    void keychainStatus(std::optional<int32_t> status);

    // Joins asked for, by network name, oldest first.
    std::vector<std::string> joins() const;
    int scans() const;

    // "wifi", "wifiNetworks", "wifiFaults".
    std::vector<SimControlEvent> controlEvents();

    // --- WiFi
    bool hasInterface() override;
    bool powerOn() override;
    std::optional<std::string> setPower(bool on) override;
    std::optional<std::string> currentSSID() override;
    std::optional<int> currentRSSI() override;
    std::optional<std::vector<WiFiScanEntry>> scan() override;
    std::vector<std::string> knownSSIDs() override;
    KeychainAnswer findPassword(const std::string& ssid, KeychainDomain domain) override;
    int associate(const std::string& ssid, const std::optional<std::string>& password) override;

private:
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

    mutable std::mutex mutex_;
    bool interface_ = true;
    bool power_ = true;
    std::vector<Network> networks_;
    std::set<std::string> known_;
    std::map<std::string, std::string> userKeychain_;
    std::optional<std::string> joined_;
    std::optional<std::string> refusePower_;
    bool failScans_ = false;
    int failJoins_ = 0;
    std::optional<int32_t> keychainStatus_;
    std::vector<std::string> joins_;
    int scans_ = 0;
};

}  // namespace platform
