// The "--dump" report: the battery lines, one line per device, the charge
// limit and the electrical readings.
#include "devices/DeviceReport.h"

#include <gtest/gtest.h>

#include "platform/sim/SimUniformTypes.h"
#include "app/AppTestServices.h"

namespace devices {
namespace {

using Device = BluetoothMonitor::Device;
using Kind = BluetoothMonitor::Kind;

TEST(DeviceReport, LinesInOrderWithEveryAbsentValueShown) {
    apptest::AppTestServices services;
    services.useTurkish();
    platform::SimUniformTypes types;
    BatterySnapshot battery;
    battery.hasBattery = true;
    battery.percent = 76;
    battery.onAC = true;
    battery.isCharging = true;
    battery.minutesToFull = 42;
    battery.timeIsEstimate = true;
    battery.amperage = -1250;
    battery.voltage = 12.5;
    battery.temperature = 30.0;
    Device pods{"aa", "Deniz's AirPods", Kind::airpods, {{}, 80, 70, 55}, 0x2014, std::nullopt};
    Device mouse{"bb", "Fare", Kind::mouse, {90, {}, {}, {}}, std::nullopt, 76};
    const auto lines = DeviceReport::lines(battery, std::vector<Device>{pods, mouse}, types, 80);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "yüzde: 76  prizde: true  şarj: true");
    EXPECT_EQ(lines[1], "kalan: - dk  dolmasına: 42 dk  tahmini: true");
    EXPECT_EQ(lines[2].rfind("bluetooth: Deniz's AirPods | airpods | ürün 0x2014, üretici 0x0000 | glif: ", 0),
              0u)
        << lines[2];
    EXPECT_NE(lines[2].find(" | pil: main: -, left: 80, right: 70, caseLevel: 55"), std::string::npos);
    EXPECT_EQ(lines[3].rfind("bluetooth: Fare | mouse | kimlik yok | glif: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "şarj sınırı: %80");
    EXPECT_EQ(lines[5], "akım: -1250 mA  voltaj: 12,50 V  sıcaklık: 30,0 °C");

    // No battery, no device list, no limit, no readings: the battery line
    // says there is none (no made-up 0 %) and on what power the machine runs.
    BatterySnapshot none;
    none.onAC = true;
    const auto bare = DeviceReport::lines(none, std::nullopt, types, std::nullopt);
    ASSERT_EQ(bare.size(), 3u);
    EXPECT_EQ(bare[0], "pil: yok  prizde: true");
    EXPECT_EQ(bare[1], "şarj sınırı: yok");
    EXPECT_EQ(bare[2], "akım: - mA  voltaj: - V  sıcaklık: - °C");
}

}  // namespace
}  // namespace devices
