/*
 * Compares the one-line reports built by EntryReports with their exact text and times the wait for
 * a shortcut installation. The line builders are plain calls made after a language is set, since
 * number formats and some names depend on it. The installation wait runs on a virtual loop whose
 * clock moves only when the wait asks to sleep, so its durations can be compared exactly without
 * real waiting.
 */
#include "app/EntryReports.h"

#include <gtest/gtest.h>

#include "AppTestServices.h"
#include "rt/VirtualLoop.h"

namespace app::EntryReports {
namespace {

TEST(EntryReports, BatteryAndBluetoothLines) {
    apptest::AppTestServices s;
    s.useTurkish();
    struct Row {
        std::string actual;
        const char* expected;
    };
    // The builders run while this array is filled, so the language must be set before it. A
    // missing reading becomes "-", and identifiers are padded to four uppercase hex digits: 0x4C
    // prints as 0x004C. A missing maker prints as 0x0000, but a missing product replaces the whole
    // identity with "kimlik yok". 12.6789 rounds to 12,68, and the tie 31.25 goes to the even
    // digit, 31,2.
    const Row rows[] = {
        {batteryLine(87, true, false), "yüzde: 87  prizde: true  şarj: false"},
        {remainingLine(std::nullopt, 42, true), "kalan: - dk  dolmasına: 42 dk  tahmini: true"},
        {remainingLine(310, std::nullopt, false), "kalan: 310 dk  dolmasına: - dk  tahmini: false"},
        {bluetoothIdentity(std::nullopt, 0x4C), "kimlik yok"},
        {bluetoothIdentity(0x2014, std::nullopt), "ürün 0x2014, üretici 0x0000"},
        {bluetoothIdentity(0x200e, 0x4c), "ürün 0x200E, üretici 0x004C"},
        {bluetoothLine("Kulaklık", "headphones", "kimlik yok", "airpods", "Battery(left: 80)"),
         "bluetooth: Kulaklık | headphones | kimlik yok | glif: airpods | pil: Battery(left: 80)"},
        {chargeLimitLine(80), "şarj sınırı: %80"},
        {chargeLimitLine(std::nullopt), "şarj sınırı: yok"},
        {electricalLine(-1520, 12.6789, 31.25), "akım: -1520 mA  voltaj: 12,68 V  sıcaklık: 31,2 °C"},
        {electricalLine(std::nullopt, std::nullopt, std::nullopt), "akım: - mA  voltaj: - V  sıcaklık: - °C"},
    };
    for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected);
}

// The labels stay Turkish even in English; what changes is the microphone mode's name and the
// decimal separator. The focus name "İş" is printed as given.
TEST(EntryReports, MicFocusAndEnergyLines) {
    apptest::AppTestServices s;
    s.useEnglish();
    EXPECT_EQ(micLine("com.example.call", std::nullopt), "com.example.call: mod durumu okunamadı");
    EXPECT_EQ(micLine("com.example.call", MicStatus{"Ses İzolasyonu", true, {"Standart", "Ses İzolasyonu"}}),
              "com.example.call: mod=Voice Isolation etkin=true desteklenen=[\"Standard\", \"Voice Isolation\"]");
    EXPECT_EQ(focusFailureLine("izin yok"), "odak okunamadı: izin yok");
    EXPECT_EQ(focusLine(std::nullopt), "odak: kapalı");
    EXPECT_EQ(focusLine(FocusMode{"İş", "com.apple.focus.work", "briefcase.fill"}),
              "odak: İş (com.apple.focus.work, briefcase.fill)");
    EXPECT_EQ(energyLine("Safari", 12.34, "/Applications/Safari.app"), "Safari — 12.3 — /Applications/Safari.app");
}

// An empty line means the wait gave up; elapsed is in virtual seconds.
struct InstallRun {
    std::optional<std::string> line;
    double elapsed;
};

// Runs the wait with a sleep that advances the loop and a state that depends on the seconds passed
// since the start.
InstallRun runInstall(const std::function<InstallerState(double elapsed)>& stateAt) {
    rt::VirtualLoop loop;
    const auto start = loop.now();
    auto elapsed = [&] { return rt::toSeconds(loop.now() - start); };
    auto line = awaitShortcutInstall(
        loop, [&](rt::Duration d) { loop.advance(d); }, [&] { return stateAt(elapsed()); });
    // Read after the wait has returned, so it is the full time the wait took.
    return {line, elapsed()};
}

TEST(EntryReports, ShortcutInstallWaitsInHalfSecondSlices) {
    using Kind = InstallerState::Kind;
    // A state that stays at working ends the wait after 90 seconds without a line.
    auto working = runInstall([](double) { return InstallerState{Kind::working, 0}; });
    EXPECT_FALSE(working.line);
    EXPECT_DOUBLE_EQ(working.elapsed, 90.0);

    auto opened = runInstall([](double t) {
        return t >= 2 ? InstallerState{Kind::opened, 3} : InstallerState{Kind::working, 0};
    });
    EXPECT_EQ(opened.line, "açılan kestirme: 3");
    // Seen as opened at 2 seconds, then 2.5 seconds for each of the 3 shortcuts and 1 more: 10.5
    // in all.
    EXPECT_DOUBLE_EQ(opened.elapsed, 2 + 3 * 2.5 + 1);

    // Idle keeps the wait going just as working does, while failed ends it at once with no further
    // delay.
    auto failed = runInstall([](double t) {
        return t >= 1 ? InstallerState{Kind::failed, 0} : InstallerState{Kind::idle, 0};
    });
    EXPECT_EQ(failed.line, "imzalanamadı");
    EXPECT_DOUBLE_EQ(failed.elapsed, 1.0);
}

}  // namespace
}  // namespace app::EntryReports
