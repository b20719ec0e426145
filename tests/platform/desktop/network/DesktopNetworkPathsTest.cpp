// The network path on the Linux desktop: python3-dbusmock's NetworkManager
// on a bus of the test's own, and the kernel's tables (fixture folders)
// once it is gone.
#include "platform/desktop/network/DesktopNetworkPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/network/NetworkManagerPaths.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPathsPython = "/usr/bin/python3";
constexpr const char* kPathsNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMPath = "/org/freedesktop/NetworkManager";
constexpr const char* kPathsMock = "org.freedesktop.DBus.Mock";
// This prefix and the next end in a slash, so a mock object's short name can be appended: "wifi0"
// gives the full path of that device.
constexpr const char* kPathsDevices = "/org/freedesktop/NetworkManager/Devices/";
constexpr const char* kActive = "/org/freedesktop/NetworkManager/ActiveConnection/";

// Pairs a mocked NetworkManager with a made-up set of kernel tables. The two name different
// interfaces, so a path's interface name tells which source it came from.
class DesktopNetworkPathsTest : public testing::Test {
protected:
    // The kernel side is a single wired interface: type 1 is Ethernet, operstate says it is up,
    // and the device folder marks it as hardware.
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        fs::create_directories(sources.net / "eth0");
        std::ofstream(sources.net / "eth0/type") << "1\n";
        std::ofstream(sources.net / "eth0/operstate") << "up\n";
        fs::create_directories(sources.net / "eth0/device");
        // A zero destination with a zero mask is the default route, and flags 0003 mean up and
        // through a gateway. This line makes eth0 the way out.
        std::ofstream(sources.ipv4Routes)
            << "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
            << "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n";
    }

    // Returns the mock's process id, kept so that a test can stop it, or 0 if the name never
    // appeared on the bus.
    pid_t startManager() {
        const pid_t pid = bus.start({kPathsPython, "-m", "dbusmock", "--template", "networkmanager"});
        // The calls below need an owner of the name to answer them, so they wait for it.
        if (!bus.waitForOwner(kPathsNM)) return 0;
        // The template's manager lacks these; NetworkManager has them.
        mock(kNMPath, "AddProperty", {kPathsNM, "PrimaryConnection", "<objectpath '/'>"});
        // NetworkManager's metered values are 1 yes, 2 no, 3 guessed yes and 4 guessed no, so the
        // manager starts as not metered.
        mock(kNMPath, "AddProperty", {kPathsNM, "Metered", "<uint32 4>"});
        return pid;
    }
    // Replies are not asserted here; a call that failed shows up later as a wait that runs out.
    std::string mock(const std::string& path, const std::string& method,
                     const std::vector<std::string>& args) {
        return bus.call(kPathsNM, path, std::string(kPathsMock) + "." + method, args);
    }
    // The value is GVariant text inside angle brackets, since Properties.Set takes a variant.
    void setManager(const std::string& name, const std::string& value) {
        bus.call(kPathsNM, kNMPath, "org.freedesktop.DBus.Properties.Set", {kPathsNM, name, value});
    }
    // An active connection over one device.
    void activate(const std::string& name, const std::string& device) {
        // The last argument is the new object's method list. It is empty, and the type in front is
        // needed because a bare [] does not tell its element type.
        mock(kNMPath, "AddObject",
             {std::string(kActive) + name, "org.freedesktop.NetworkManager.Connection.Active",
              "{'Devices': <[objectpath '" + std::string(kPathsDevices) + device + "']>}",
              "@a(ssss) []"});
    }
    // Subscribes afresh on each call and tests the latest path received, so states passed through
    // on the way are ignored. Nothing is checked until a first path has come.
    bool waitFor(DesktopNetworkPaths& paths, const std::function<bool(const NetworkPath&)>& check) {
        std::optional<NetworkPath> last;
        auto s = paths.paths().sink([&](const NetworkPath& p) { last = p; });
        return loop.runUntil([&] { return last && check(*last); }, 10s);
    }
    // Asks for exactly one interface, so one left over from an earlier connection fails the match.
    static bool isOnly(const NetworkPath& p, const std::string& name, InterfaceType type) {
        return p.satisfied && p.interfaces.size() == 1 && p.interfaces[0].name == name &&
               p.interfaces[0].type == type;
    }

    testsupport::ScopedCoreApp app;
    testsupport::TempHome home;
    // Built from home's path, so home must stay declared above it.
    SysNetworkPaths::Sources sources{home.path() / "net", home.path() / "route",
                                     home.path() / "ipv6_route"};
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
};

TEST_F(DesktopNetworkPathsTest, FollowsNetworkManagersPrimaryConnectionThenTheKernel) {
    const pid_t manager = startManager();
    ASSERT_TRUE(manager) << bus.problem();
    mock(kNMPath, "AddWiFiDevice", {"wifi0", "wlp2s0", "100"});
    // The device names its access point by path, which has to match the "ap1" object added next;
    // the network's name is found by following it.
    mock(std::string(kPathsDevices) + "wifi0", "AddProperty",
         {"org.freedesktop.NetworkManager.Device.Wireless", "ActiveAccessPoint",
          "<objectpath '/org/freedesktop/NetworkManager/AccessPoint/ap1'>"});
    mock(kNMPath, "AddAccessPoint",
         {std::string(kPathsDevices) + "wifi0", "ap1", "Kahve Evi", "00:11:22:33:44:55", "2", "2437",
          "54000", "80", "0"});
    activate("1", "wifi0");
    // Set last, once the connection, its device and the access point all exist to be followed.
    setManager("PrimaryConnection", std::string("<objectpath '") + kActive + "1'>");

    // Declared before the paths object that receives its address, so it is destroyed after it.
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    DesktopNetworkPaths paths(loop, &system, sources, false);
    ASSERT_TRUE(waitFor(
        paths, [](const NetworkPath& p) { return isOnly(p, "wlp2s0", InterfaceType::wifi); }));
    EXPECT_STREQ(paths.source(), "NetworkManager");
    EXPECT_EQ(paths.wifiNetworkName("wlp2s0"), "Kahve Evi");
    // The name belongs to the Wi-Fi interface in use; asking for another interface gives nothing.
    EXPECT_EQ(paths.wifiNetworkName("eth0"), std::nullopt);

    // A metered network (a phone's hotspot) is expensive.
    setManager("Metered", "<uint32 3>");
    ASSERT_TRUE(waitFor(paths, [](const NetworkPath& p) { return p.expensive; }));

    // The cable goes in and takes over.
    mock(kNMPath, "AddEthernetDevice", {"wired0", "enp3s0", "100"});
    activate("2", "wired0");
    // Metered and the primary connection change in two separate calls, so a path with only one of
    // them updated may come between. The condition below demands both.
    setManager("Metered", "<uint32 2>");
    setManager("PrimaryConnection", std::string("<objectpath '") + kActive + "2'>");
    ASSERT_TRUE(waitFor(paths, [](const NetworkPath& p) {
        return isOnly(p, "enp3s0", InterfaceType::wiredEthernet) && !p.expensive;
    }));
    // The Wi-Fi device and its access point still exist in the mock, but no longer carry the
    // primary connection.
    EXPECT_EQ(paths.wifiNetworkName("wlp2s0"), std::nullopt);

    // Disconnected: nothing to count on.
    setManager("PrimaryConnection", "<objectpath '/'>");
    ASSERT_TRUE(waitFor(paths, [](const NetworkPath& p) { return !p.satisfied; }));

    // Without NetworkManager, the kernel's own tables.
    bus.stop(manager);
    // Ending the process takes the name off the bus. eth0 was in the tables all along, and appears
    // only now that they are the source.
    ASSERT_TRUE(waitFor(paths, [](const NetworkPath& p) {
        return isOnly(p, "eth0", InterfaceType::wiredEthernet);
    }));
    EXPECT_STREQ(paths.source(), "kernel");
}

TEST_F(DesktopNetworkPathsTest, WithoutABusTheKernelAlone) {
    // A null bus is allowed and leaves the kernel's tables as the only source.
    DesktopNetworkPaths paths(loop, nullptr, sources, false);
    ASSERT_TRUE(waitFor(paths, [](const NetworkPath& p) {
        return isOnly(p, "eth0", InterfaceType::wiredEthernet);
    }));
    EXPECT_TRUE(paths.ready());
}

TEST(NetworkManagerPathsRead, NetworkNamesAreCheckedText) {
    EXPECT_EQ(NetworkManagerPaths::networkName("Kahve Evi"), "Kahve Evi");
    EXPECT_EQ(NetworkManagerPaths::networkName("Çay Ocağı"), "Çay Ocağı");
    EXPECT_EQ(NetworkManagerPaths::networkName(""), std::nullopt);
    // A network name is at most 32 bytes, so 33 are one too many.
    EXPECT_EQ(NetworkManagerPaths::networkName(std::string(33, 'a')), std::nullopt);
    // The length is given because a plain literal would stop at the zero byte and pass as "a".
    EXPECT_EQ(NetworkManagerPaths::networkName(std::string("a\0b", 3)), std::nullopt);
    EXPECT_EQ(NetworkManagerPaths::networkName("bad\xff"), std::nullopt);
    EXPECT_EQ(NetworkManagerPaths::networkName("\xc0\xaf"), std::nullopt);      // overlong
    EXPECT_EQ(NetworkManagerPaths::networkName("\xed\xa0\x80"), std::nullopt);  // a surrogate
    // These are NetworkManager's device type numbers: 1 Ethernet, 2 Wi-Fi, 8 modem. 29, WireGuard,
    // falls to other.
    EXPECT_EQ(NetworkManagerPaths::kindOf(1), InterfaceType::wiredEthernet);
    EXPECT_EQ(NetworkManagerPaths::kindOf(2), InterfaceType::wifi);
    EXPECT_EQ(NetworkManagerPaths::kindOf(8), InterfaceType::cellular);
    EXPECT_EQ(NetworkManagerPaths::kindOf(29), InterfaceType::other);
}

}  // namespace
}  // namespace platform
