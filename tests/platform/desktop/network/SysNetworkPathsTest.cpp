// The network path from the kernel's own tables, for machines without
// NetworkManager: fixture folders standing for /sys/class/net and the route
// tables of /proc.
#include "platform/desktop/network/SysNetworkPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The heading line that the kernel prints above the IPv4 routes. The IPv6 table has none, so
// routes() puts it only in the first file.
constexpr const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// The defaults describe a wired card that is up, so `{}` in the table below is a plain Ethernet
// link. In `flags` the lowest bit means up: 0x1003 has it and 0x1002 does not.
struct Link {
    int type = 1;
    const char* operstate = "up";
    const char* flags = "0x1003";
    bool wireless = false;
    bool device = true;  // a real device behind it
    const char* uevent = "";
};

using Links = std::map<std::string, Link>;

// `home` has to stay above `sources`, whose paths are built from it.
struct Fixture {
    testsupport::TempHome home;
    SysNetworkPaths::Sources sources{home.path() / "net", home.path() / "route",
                                     home.path() / "ipv6_route"};

    // Writes one folder for each link. `wireless` and `device` are left empty, because their mere
    // presence is the mark.
    void links(const Links& all) {
        for (const auto& [name, link] : all) {
            const auto folder = sources.net / name;
            fs::create_directories(folder);
            // The unnamed stream closes at the end of the statement, so the text is on disk before
            // anything reads it.
            std::ofstream(folder / "type") << link.type << "\n";
            std::ofstream(folder / "operstate") << link.operstate << "\n";
            std::ofstream(folder / "flags") << link.flags << "\n";
            std::ofstream(folder / "uevent") << link.uevent;
            if (link.wireless) fs::create_directories(folder / "wireless");
            if (link.device) fs::create_directories(folder / "device");
        }
    }
    // Both files are truncated on each call, so a later call replaces the earlier routes. Leaving
    // out `v6` gives an empty IPv6 table.
    void routes(const std::string& v4, const std::string& v6 = "") {
        std::ofstream(sources.ipv4Routes) << kRouteHeader << v4;
        std::ofstream(sources.ipv6Routes) << v6;
    }
};

// Must stay above kPaths, which copies it: within one source file, globals are initialized in the
// order of their definitions.
const Link kLoopback{772, "unknown", "0x9", false, false, ""};

struct PathRow {
    const char* name;
    Links links;
    std::string v4;
    std::string v6;
    NetworkPath expected;
};

// Googletest finds this by the type's namespace and prints the row's name; otherwise a failure
// would show the struct as raw bytes.
void PrintTo(const PathRow& row, std::ostream* os) {
    *os << row.name;
}

class SysNetworkPathsTable : public testing::TestWithParam<PathRow> {};

TEST_P(SysNetworkPathsTable, ReadsThePath) {
    Fixture f;
    f.links(GetParam().links);
    f.routes(GetParam().v4, GetParam().v6);
    const auto path = SysNetworkPaths::read(f.sources);
    EXPECT_EQ(path.satisfied, GetParam().expected.satisfied);
    // Checked against false for each row, so the `expensive` value in the table's expectations is
    // not used.
    EXPECT_FALSE(path.expensive);
    // Stops the test on a mismatch, because the loop indexes both lists. Comparing by position
    // makes the order of interfaces part of the expectation.
    ASSERT_EQ(path.interfaces.size(), GetParam().expected.interfaces.size());
    for (size_t i = 0; i < path.interfaces.size(); ++i) {
        EXPECT_EQ(path.interfaces[i].name, GetParam().expected.interfaces[i].name) << i;
        EXPECT_EQ(path.interfaces[i].type, GetParam().expected.interfaces[i].type) << i;
    }
}

using T = InterfaceType;
// A default route has destination and mask zero and the up bit in its flags: 0003 counts, 0002
// does not. The interface carrying it comes first, so enp3s0 stands before docker0 despite its
// name. With two such routes the smaller metric leads: tun0 with 50 goes before wlan0 with 600.
// Loopback and links that are down are left out, as lo and enp0s31f6 in the first row. Without a
// default route the links are still listed, but the path is not satisfied.
const PathRow kPaths[] = {
    {"WifiLaptop",
     {{"lo", kLoopback},
      {"wlp2s0", {1, "up", "0x1003", true}},
      {"enp0s31f6", {1, "down", "0x1002"}}},
     "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
     "wlp2s0\t0002A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
     "",
     {true, {{"wlp2s0", T::wifi}}, false}},
    {"WiredBesideContainers",
     {{"docker0", {1, "up", "0x1003", false, false}},
      {"enp3s0", {}},
      {"veth1a2b", {1, "up", "0x1003", false, false}}},
     "enp3s0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
     "",
     {true, {{"enp3s0", T::wiredEthernet}, {"docker0", T::other}, {"veth1a2b", T::other}}, false}},
    {"VpnBeforeWifi",
     {{"tun0", {65534, "unknown", "0x1091", false, false}}, {"wlan0", {1, "up", "0x1003", true}}},
     "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
     "tun0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n",
     "",
     {true, {{"tun0", T::other}, {"wlan0", T::wifi}}, false}},
    {"ModemIsCellular",
     {{"wwan0", {1, "up", "0x1003", false, true, "DEVTYPE=wwan\nINTERFACE=wwan0\n"}}},
     "wwan0\t00000000\t00000000\t0001\t0\t0\t700\t00000000\t0\t0\t0\n",
     "",
     {true, {{"wwan0", T::cellular}}, false}},
    {"Ipv6Only",
     {{"eth0", {}}},
     "",
     "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
     "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n"
     "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
     "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n",
     {true, {{"eth0", T::wiredEthernet}}, false}},
    {"NoDefaultRoute",
     {{"eth0", {}}, {"lo", kLoopback}},
     "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
     "",
     {false, {{"eth0", T::wiredEthernet}}, false}},
    {"RouteDownIsNoRoute",
     {{"eth0", {}}},
     "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
     "",
     {false, {{"eth0", T::wiredEthernet}}, false}},
    {"NonsenseTables",
     {{"eth0", {}}},
     "../x\t00000000\t0\t3\t0\t0\t1\t00000000\n"
     "eth0\t00000000\t0\tzz\t0\t0\t1\t00000000\n"
     "eth0 00000000\n"
     "\t\t\t\n",
     "garbage\n",
     {false, {{"eth0", T::wiredEthernet}}, false}},
};

// Googletest allows only letters, digits and underscores in these names and needs them to be
// unique, which binds the `name` of a new row.
INSTANTIATE_TEST_SUITE_P(Table, SysNetworkPathsTable, testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// eth0 stands first in both tables and its metric goes from 100 to 900 against 600, so neither
// position nor name can explain the result. The rows end after the mask, which shows that the
// later columns are not needed.
TEST(SysNetworkPathsTest, LowestMetricWins) {
    EXPECT_EQ(
        SysNetworkPaths::defaultRouteIPv4(std::string(kRouteHeader) +
                                          "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n"
                                          "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\n"),
        "eth0");
    EXPECT_EQ(
        SysNetworkPaths::defaultRouteIPv4(std::string(kRouteHeader) +
                                          "eth0\t00000000\t0101A8C0\t0003\t0\t0\t900\t00000000\n"
                                          "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\n"),
        "wlan0");
    // The heading alone must not be taken for a route.
    EXPECT_EQ(SysNetworkPaths::defaultRouteIPv4(kRouteHeader), std::nullopt);
}

// The follower reads off the main thread and publishes a path only when it
// changed.
TEST(SysNetworkPathsTest, FollowerPublishesChangedPaths) {
    // Declared before `paths` and so destroyed after it, which keeps the folders in place while
    // the follower may still read them.
    Fixture f;
    f.links({{"eth0", {}}});
    f.routes("eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n");
    rt::VirtualLoop loop;
    SysNetworkPaths paths(loop, f.sources, false);
    std::vector<NetworkPath> seen;
    auto subscription =
        paths.path().publisher().sink([&](const NetworkPath& p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), 1u);  // the empty path at once
    paths.start();
    // The read happens on another thread, so its result reaches `seen` only while the loop runs.
    ASSERT_TRUE(loop.runUntil([&] { return *paths.settled(); }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen.back().satisfied);

    paths.refresh();  // nothing changed: nothing new
    // The condition is never true, so this simply runs the loop for 200 ms and gives an unwanted
    // second publication time to show up.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(seen.size(), 2u);

    // Leaves only the heading in the IPv4 table. eth0 is still up, so losing the default route is
    // the whole change, and it is enough for a third path.
    f.routes("");
    paths.refresh();
    ASSERT_TRUE(loop.runUntil([&] { return seen.size() == 3; }));
    EXPECT_FALSE(seen.back().satisfied);
}

}  // namespace
}  // namespace platform
