// Wi-Fi from a mock NetworkManager on a private bus: the device and its
// access points, a scan, joining a protected network with a password, the
// radio switch, and what is said without a device or without the service.
#include "platform/desktop/network/NetworkManagerWiFi.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"

namespace platform {
namespace {

constexpr const char* kNetworkManager = "org.freedesktop.NetworkManager";
// The template's own methods are on the mock's interface.
constexpr const char* kNetworkManagerMock = "org.freedesktop.DBus.Mock";

// The expected signal values fit percent / 2 - 100 with the percentage capped at 100: 80 gives 40
// - 100 = -60, and 250 counts as 100 and gives -50.
TEST(NetworkManagerValues, StrengthSecurityAndActivationEnds) {
    EXPECT_EQ(NetworkManagerWiFi::dbmOf(100), -50);
    EXPECT_EQ(NetworkManagerWiFi::dbmOf(80), -60);
    EXPECT_EQ(NetworkManagerWiFi::dbmOf(0), -100);
    EXPECT_EQ(NetworkManagerWiFi::dbmOf(250), -50);
    // A network is open only when none of these values says otherwise; a nonzero first or third
    // argument alone is enough to make it protected.
    EXPECT_TRUE(NetworkManagerWiFi::isOpen(0, 0, 0));
    EXPECT_FALSE(NetworkManagerWiFi::isOpen(1, 0, 0));       // WEP: privacy alone
    EXPECT_FALSE(NetworkManagerWiFi::isOpen(1, 0, 0x188));   // WPA2 personal
    EXPECT_FALSE(NetworkManagerWiFi::isOpen(0, 0, 0x400));   // SAE without the privacy bit
    // The first argument decides between success and failure: 2 gives 0 whatever the reason here,
    // while for 4 the second argument picks the join code.
    EXPECT_EQ(NetworkManagerWiFi::joinCode(2, 0), 0);
    EXPECT_EQ(NetworkManagerWiFi::joinCode(4, 9), WiFi::kJoinWrongPassword);   // no secrets
    EXPECT_EQ(NetworkManagerWiFi::joinCode(4, 10), WiFi::kJoinWrongPassword);  // login failed
    EXPECT_EQ(NetworkManagerWiFi::joinCode(4, 6), WiFi::kJoinFailed);          // timed out
}

// `wifi` is the last member and so the first destroyed, ahead of the buses and the loop it was
// built on.
class NetworkManagerWiFiTest : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
    }

    // Loads the NetworkManager template that ships with python-dbusmock, which supplies
    // AddWiFiDevice and AddAccessPoint.
    bool startService() { return bus.startTemplate("networkmanager", kNetworkManager); }

    std::string mock(const std::string& method, const std::vector<std::string>& args) {
        // An empty reply marks the test as failed but lets it run on, so the message names the
        // method that went wrong.
        const std::string out =
            bus.call(kNetworkManager, "/org/freedesktop/NetworkManager", std::string(kNetworkManagerMock) + "." + method, args);
        EXPECT_NE(out, "") << method;
        // "('/path',)" → "/path"
        const auto open = out.find('\''), close = out.rfind('\'');
        // In the example the quotes are at 1 and 7, so five characters from position 2 remain. A
        // reply with fewer than two quotes comes back unchanged.
        return open == std::string::npos || close <= open ? out : out.substr(open + 1, close - open - 1);
    }

    // Needs a running service. The device path returned by the first call is what attaches both
    // access points to it. They differ in strength, 80 against 50, and in security, 256 against 0,
    // and the scan below checks both.
    void addNetworks() {
        device = mock("AddWiFiDevice", {"mock_WiFi", "wlan0", "int32 30"});
        mock("AddAccessPoint", {device, "Kafe", "Kafe 5G", "11:22:33:44:55:66", "uint32 2", "uint32 5180",
                                "uint32 54000", "byte 80", "uint32 256"});
        mock("AddAccessPoint", {device, "Acik", "Açık Ağ", "11:22:33:44:55:77", "uint32 2", "uint32 2437",
                                "uint32 54000", "byte 50", "uint32 0"});
    }

    // Called after the mock is set up, so the first look at the bus already finds what the test
    // prepared. Session and system bus share the one private address.
    void make() {
        buses = std::make_unique<dbus::Buses>(loop, bus.address(), bus.address());
        wifi = std::make_unique<NetworkManagerWiFi>(loop, buses->system);
    }

    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, std::chrono::seconds(10)); }

    testsupport::PrivateBus bus;
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    std::string device;
    std::unique_ptr<dbus::Buses> buses;
    std::unique_ptr<NetworkManagerWiFi> wifi;
};

TEST_F(NetworkManagerWiFiTest, ScansAndJoinsAProtectedNetworkWithItsPassword) {
    if (!startService()) GTEST_SKIP() << bus.problem();
    addNetworks();
    make();
    int changes = 0;
    auto sub = wifi->changes().sink([&](const rt::Unit&) { ++changes; });
    // The device becomes known through replies on the bus, so the state can be checked only after
    // the loop has run.
    ASSERT_TRUE(waitFor([&] { return wifi->hasInterface(); }));
    EXPECT_EQ(wifi->absence(), WiFiAbsence::none);
    EXPECT_TRUE(wifi->powerOn());
    EXPECT_FALSE(wifi->currentSSID());
    EXPECT_GT(changes, 0);

    // The outer optional tells whether the callback has run, the inner one whether there was a
    // result at all. An empty list thus differs from a scan that could not be made.
    std::optional<std::optional<std::vector<WiFiScanEntry>>> scanned;
    wifi->scanLater([&](auto entries) { scanned = std::move(entries); });
    ASSERT_TRUE(waitFor([&] { return scanned.has_value(); }));
    ASSERT_TRUE(scanned->has_value());
    // Strength 80 becomes 80 / 2 - 100 = -60 and 50 becomes -75. The last field is true for the
    // open network, the one added with security 0.
    EXPECT_EQ(**scanned, (std::vector<WiFiScanEntry>{{"Kafe 5G", -60, false}, {"Açık Ağ", -75, true}}));

    // A password with the characters that would end a quoted text.
    std::optional<int> joined;
    wifi->joinLater("Kafe 5G", std::string("it's \\ 'ok'"), [&](int code) { joined = code; });
    ASSERT_TRUE(waitFor([&] { return joined.has_value(); }));
    EXPECT_EQ(*joined, 0);
    // The join code and the current network are waited for separately, since the code may arrive
    // before the state that names the network.
    ASSERT_TRUE(waitFor([&] { return wifi->currentSSID() == "Kafe 5G"; }));
    EXPECT_EQ(wifi->currentRSSI(), -60);
    ASSERT_TRUE(waitFor([&] {
        auto known = wifi->knownSSIDs();
        return std::find(known.begin(), known.end(), "Kafe 5G") != known.end();
    }));

    // The radio switch.
    EXPECT_FALSE(wifi->setPower(false));
    // An empty result from setPower means only that the request was accepted; the radio's state
    // follows later.
    ASSERT_TRUE(waitFor([&] { return !wifi->powerOn(); }));
    EXPECT_FALSE(wifi->currentSSID());
}

TEST_F(NetworkManagerWiFiTest, WithoutADeviceJoinsSaySo) {
    if (!startService()) GTEST_SKIP() << bus.problem();
    make();
    // Waits for the absence itself, because a missing device is only known once the service has
    // answered.
    ASSERT_TRUE(waitFor([&] { return wifi->absence() == WiFiAbsence::noDevice; }));
    EXPECT_FALSE(wifi->hasInterface());
    std::optional<int> joined;
    wifi->joinLater("Kafe 5G", std::nullopt, [&](int code) { joined = code; });
    ASSERT_TRUE(waitFor([&] { return joined.has_value(); }));
    // Without a device the callback still runs, with a code of its own, so a caller is not left
    // waiting.
    EXPECT_EQ(*joined, WiFi::kJoinNoDevice);
    std::optional<std::optional<std::vector<WiFiScanEntry>>> scanned;
    wifi->scanLater([&](auto entries) { scanned = std::move(entries); });
    ASSERT_TRUE(waitFor([&] { return scanned.has_value(); }));
    // The callback ran but brought no list, which is not the same as an empty list.
    EXPECT_FALSE(scanned->has_value());
}

TEST_F(NetworkManagerWiFiTest, WithoutTheServiceEverythingSaysSo) {
    make();
    // The bus's answer that nobody owns the name is news of its own.
    int changes = 0;
    auto sub = wifi->changes().sink([&](const rt::Unit&) { ++changes; });
    // Absence is read only after the first change, when the bus has answered about the owner.
    ASSERT_TRUE(waitFor([&] { return changes > 0; }));
    EXPECT_EQ(wifi->absence(), WiFiAbsence::noService);
    // A value here is a complaint, the reverse of the empty result that an accepted switch gives.
    EXPECT_TRUE(wifi->setPower(true).has_value());
    std::optional<int> joined;
    wifi->joinLater("Kafe 5G", std::string("x"), [&](int code) { joined = code; });
    ASSERT_TRUE(waitFor([&] { return joined.has_value(); }));
    EXPECT_EQ(*joined, WiFi::kJoinNoService);
}

}  // namespace
}  // namespace platform
