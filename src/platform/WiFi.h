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
//   implementation logs or keeps one anywhere else than the keychain (or,
//   on a desktop that keeps the passwords of its networks itself, its
//   network service).
// - A system whose Wi-Fi service is reached over a bus (`answersLater`)
//   never blocks: it scans and joins through `scanLater` and `joinLater`,
//   whose answers come once on the main loop, and `scan`/`associate` answer
//   failure at once. Its reads answer what the service said last, and
//   `changes` fires on the main loop when that changed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/Published.h"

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

// Why there is no Wi-Fi to use.
enum class WiFiAbsence {
    none,       // there is an interface
    noDevice,   // the service runs, the machine has no Wi-Fi device
    noService,  // the service that manages networks is not running
};

class WiFi {
public:
    // Join failures of systems without the Mac's own codes. A refused
    // password is the Mac's authentication failure.
    static constexpr int kJoinWrongPassword = -3924;
    static constexpr int kJoinNoDevice = -100001;
    static constexpr int kJoinNoService = -100002;
    static constexpr int kJoinFailed = -100003;

    using ScanDone = std::function<void(std::optional<std::vector<WiFiScanEntry>>)>;
    using JoinDone = std::function<void(int code)>;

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

    // The Mac says nothing of why: without an interface its Wi-Fi is off.
    virtual WiFiAbsence absence() { return WiFiAbsence::none; }
    virtual bool answersLater() const { return false; }
    virtual void scanLater(ScanDone done) { done(std::nullopt); }
    virtual void joinLater(const std::string& ssid, std::optional<std::string> password, JoinDone done) {
        (void)ssid;
        (void)password;
        done(kJoinFailed);
    }
    // The saved networks keep their passwords in the network service: a
    // known network is joined without asking the keychain.
    virtual bool keepsPasswords() const { return false; }
    virtual rt::Publisher<rt::Unit> changes() { return never_.publisher(); }

private:
    rt::Subject<rt::Unit> never_;
};

}  // namespace platform
