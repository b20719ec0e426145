#pragma once
// The lines the entry's report modes print themselves. The readers they
// report on belong to the features; the wiring of each mode hands their
// answers to these functions. "true"/"false" print flags and "-" an absent
// number.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"

namespace app::EntryReports {

// "--dump"
std::string batteryLine(int percent, bool onAC, bool isCharging);
// The line of a machine without a battery.
std::string noBatteryLine(bool onAC);
std::string remainingLine(std::optional<int> minutesToEmpty, std::optional<int> minutesToFull, bool timeIsEstimate);
// "kimlik yok" without a product id; else the product and vendor ids (vendor
// 0 when absent) as four hexadecimal digits each.
std::string bluetoothIdentity(std::optional<uint32_t> productID, std::optional<uint32_t> vendorID);
std::string bluetoothLine(const std::string& name, const std::string& kind, const std::string& identity,
                          const std::string& glyph, const std::string& battery);
// The percent sign stands before the number, in Turkish order.
std::string chargeLimitLine(std::optional<int> limit);
std::string electricalLine(std::optional<int> milliamperes, std::optional<double> volts,
                           std::optional<double> celsius);

// "--mic": the mode names are the Turkish keys ("Standart", "Geniş Spektrum",
// "Ses İzolasyonu"), shown through `L`.
struct MicStatus {
    std::string mode;
    bool isActive = false;
    std::vector<std::string> supported;
};
std::string micLine(const std::string& bundleID, const std::optional<MicStatus>& status);

// "--focus": an error text, no active mode, or the mode.
struct FocusMode {
    std::string name;
    std::string id;
    std::string symbol;
};
std::string focusFailureLine(const std::string& errorDescription);
std::string focusLine(const std::optional<FocusMode>& active);

// "--energy"
std::string energyLine(const std::string& name, double impact, const std::string& path);

// "--install-shortcuts": waits for the installer, pumping the main loop in
// 0.5 s slices for at most 90 s. After `opened` with n shortcuts it pumps
// n × 2.5 + 1 s more and reports "açılan kestirme: n"; `failed` reports
// "imzalanamadı"; when the deadline comes first there is nothing to print.
struct InstallerState {
    enum class Kind { idle, working, opened, failed };
    Kind kind = Kind::idle;
    int count = 0;
};
std::optional<std::string> awaitShortcutInstall(rt::MainLoop& loop,
                                                const std::function<void(rt::Duration)>& runLoopFor,
                                                const std::function<InstallerState()>& state);

}  // namespace app::EntryReports
