/*
 * Builds the text of the report modes and returns it as strings; nothing here prints. The labels
 * are fixed Turkish and bypass `L`, while microphone mode names go through it, and decimals follow
 * the interface locale through `Fmt::number`. The line builders keep no state and can be called in
 * any order. Only `awaitShortcutInstall` takes time, pumping the main loop until the installer
 * finishes or the deadline passes.
 */
#include "app/EntryReports.h"

#include <cstdio>

#include "app/Fmt.h"
#include "app/L10n.h"

namespace app::EntryReports {

namespace {

std::string flag(bool b) { return b ? "true" : "false"; }

// Goes through `std::to_string`, so unlike the overload below it ignores the locale: 1500 prints
// without grouping.
template <class T>
std::string orDash(const std::optional<T>& v) {
    return v ? std::to_string(*v) : "-";
}

std::string orDash(const std::optional<double>& v, int digits) { return v ? Fmt::number(*v, digits) : "-"; }

std::string quotedList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += "\"" + items[i] + "\"";
    }
    return out + "]";
}

}  // namespace

std::string batteryLine(int percent, bool onAC, bool isCharging) {
    return "yüzde: " + std::to_string(percent) + "  prizde: " + flag(onAC) + "  şarj: " + flag(isCharging);
}

std::string noBatteryLine(bool onAC) { return std::string("pil: yok  prizde: ") + flag(onAC); }

std::string remainingLine(std::optional<int> toEmpty, std::optional<int> toFull, bool estimate) {
    return "kalan: " + orDash(toEmpty) + " dk  dolmasına: " + orDash(toFull) + " dk  tahmini: " + flag(estimate);
}

std::string bluetoothIdentity(std::optional<uint32_t> productID, std::optional<uint32_t> vendorID) {
    if (!productID) return "kimlik yok";
    char buf[64];
    // `%04X` sets a minimum width: 0x5AC prints as 0x05AC, and an id above 0xFFFF prints all its
    // digits. Even two eight-digit ids fit in the buffer.
    std::snprintf(buf, sizeof buf, "ürün 0x%04X, üretici 0x%04X", *productID, vendorID.value_or(0));
    return buf;
}

std::string bluetoothLine(const std::string& name, const std::string& kind, const std::string& identity,
                          const std::string& glyph, const std::string& battery) {
    return "bluetooth: " + name + " | " + kind + " | " + identity + " | glif: " + glyph + " | pil: " + battery;
}

std::string chargeLimitLine(std::optional<int> limit) {
    // Plain concatenation, so the percent sign is literal: 80 gives `%80`.
    return "şarj sınırı: " + (limit ? "%" + std::to_string(*limit) : std::string("yok"));
}

std::string electricalLine(std::optional<int> mA, std::optional<double> volts, std::optional<double> celsius) {
    return "akım: " + orDash(mA) + " mA  voltaj: " + orDash(volts, 2) + " V  sıcaklık: " + orDash(celsius, 1) +
           " °C";
}

std::string micLine(const std::string& bundleID, const std::optional<MicStatus>& status) {
    if (!status) return bundleID + ": mod durumu okunamadı";
    std::vector<std::string> supported;
    for (const auto& m : status->supported) supported.push_back(L(m));
    return bundleID + ": mod=" + L(status->mode) + " etkin=" + flag(status->isActive) +
           " desteklenen=" + quotedList(supported);
}

std::string focusFailureLine(const std::string& errorDescription) { return "odak okunamadı: " + errorDescription; }

std::string focusLine(const std::optional<FocusMode>& active) {
    if (!active) return "odak: kapalı";
    return "odak: " + active->name + " (" + active->id + ", " + active->symbol + ")";
}

std::string energyLine(const std::string& name, double impact, const std::string& path) {
    return name + " — " + Fmt::number(impact, 1) + " — " + path;
}

std::optional<std::string> awaitShortcutInstall(rt::MainLoop& loop,
                                                const std::function<void(rt::Duration)>& runLoopFor,
                                                const std::function<InstallerState()>& state) {
    const rt::MonoTime deadline = loop.now() + std::chrono::seconds(90);
    while (loop.now() < deadline) {
        // The state is read only after a slice has run, so even an installer that has already
        // finished costs half a second.
        runLoopFor(rt::seconds(0.5));
        const InstallerState s = state();
        if (s.kind == InstallerState::Kind::opened) {
            // The wait grows with the count, 11 s for 4 shortcuts, and the 90 s deadline does not
            // cut it short. The line then reports the count copied in `s`, not a newer one.
            runLoopFor(rt::seconds(s.count * 2.5 + 1));
            return "açılan kestirme: " + std::to_string(s.count);
        }
        if (s.kind == InstallerState::Kind::failed) return std::string("imzalanamadı");
    }
    // Reached when the state is still `idle` or `working` at the deadline; those two kinds just
    // keep the loop going.
    return std::nullopt;
}

}  // namespace app::EntryReports
