/*
 * Runs the usage monitor against a simulated network, location service and workspace, with its
 * file in a temporary home. The monitor reads the interface's byte counters on a ten-second timer
 * and at path or permission changes, and books the difference from the last reading to the network
 * it is on. What it has counted goes to a JSON file at most once a minute, and again at stop and
 * at clear. Tests set the name, path and counters first and then turn the loop, because the
 * monitor learns of changes there.
 */
#include "watchers/NetworkUsageMonitor.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "WatcherTestLog.h"
#include "app/AppTestServices.h"
#include "app/Log.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"

namespace watchers {
namespace {

using platform::InterfaceType;
using platform::LocationAuthorization;
using Usage = NetworkUsageLedger::Usage;

const UsageCalendar kCalendar{0};

class NetworkUsageMonitorTest : public testing::Test {
protected:
    void SetUp() override {
        // The log texts and the name of the wired network are compared in Turkish below, so the
        // language must be fixed before a monitor is made.
        services.useTurkish();
        logSince.emplace();
        // Permission is in place before a monitor exists, so that a test sees network names unless
        // it takes the permission away.
        location.setAuthorization(LocationAuthorization::authorizedAlways);
        loop.runPending();
    }

    // Each call gives a new monitor on the same folder, which is how a test reads back what an
    // earlier one saved. The simulated network fills two of the platform's places.
    std::unique_ptr<NetworkUsageMonitor> make() {
        return std::make_unique<NetworkUsageMonitor>(
            loop, NetworkUsageMonitor::Platform{network, network, location, workspace}, dir,
            kCalendar);
    }
    // The name is set before the path, so it is already there when the path change makes the
    // monitor look for it.
    void joinWifi(const std::string& name, bool expensive = false) {
        network.setWifiName("en0", name);
        network.setPath({true, {{"en0", InterfaceType::wifi}}, expensive});
        loop.runPending();
    }
    void advance(double s) { loop.advance(rt::seconds(s)); }
    std::string today() const { return NetworkUsageLedger::day(loop.wallNow(), kCalendar); }
    std::string log() { return logSince->text(); }

    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    platform::SimNetwork network;
    platform::SimLocation location{loop};
    platform::SimWorkspace workspace;
    // Lies within the temporary home of the services, which must therefore be declared before it.
    // The folder is not created here.
    std::filesystem::path dir = services.home.path() / "support" / "Velka Notch";
    std::optional<watcherstest::LogSince> logSince;
};

TEST_F(NetworkUsageMonitorTest, CountsDeltasPerNetworkAndDayOnTheTenSecondTimer) {
    auto m = make();
    joinWifi("Home");
    // Whatever the counters show at the start is the baseline and not usage: these 1000 and 500
    // must never appear in the ledger.
    network.setCounters("en0", platform::InterfaceByteCounts{1000, 500});
    m->start();
    loop.runPending();
    EXPECT_EQ(m->current.value(), std::optional<std::string>("wifi:Home"));
    EXPECT_TRUE(m->ledger->networks.count("wifi:Home"));
    EXPECT_TRUE(m->ledger->days.empty()) << "the first reading only registers";
    EXPECT_THAT(log(), testing::HasSubstr("veri kullanımı: ağ wifi (adıyla)"));
    EXPECT_THAT(log(), testing::Not(testing::HasSubstr("Home")));

    network.setCounters("en0", platform::InterfaceByteCounts{5000, 700});
    advance(10);
    // 5000 - 1000 received and 700 - 500 sent.
    EXPECT_EQ(m->ledger->days.at(today()).at("wifi:Home"), (Usage{4000, 200}));

    // A reset counter counts 0 for its direction and becomes the baseline.
    network.setCounters("en0", platform::InterfaceByteCounts{3000, 900});
    advance(10);
    // Received stays at 4000, while sent grows by 900 - 700 = 200: a reset in one direction does
    // not cost the other its bytes.
    EXPECT_EQ(m->ledger->days.at(today()).at("wifi:Home"), (Usage{4000, 400}));

    // The implausible jump is dropped; the next delta counts from it.
    network.setCounters("en0", platform::InterfaceByteCounts{3000 + 20'000'000'000ULL, 900});
    advance(10);
    // One byte less than the jump dropped before, over the same ten seconds, and it counts in
    // full. That places the limit at the jump's size, and shows that the dropped reading became
    // the new baseline.
    network.addTraffic("en0", 19'999'999'999ULL, 0);
    advance(10);
    EXPECT_EQ(m->ledger->days.at(today()).at("wifi:Home").received, 4000 + 19'999'999'999ULL);
}

TEST_F(NetworkUsageMonitorTest,
       PathChangesCloseTheOldAccountAndUnnamedWifiGetsItsNameWithPermission) {
    // Undecided permission and hidden names: the monitor knows it is on Wi-Fi but not on which
    // one, so the account is plain "wifi".
    location.setAuthorization(LocationAuthorization::notDetermined);
    network.namesVisible = false;
    auto m = make();
    joinWifi("Cafe");
    m->start();
    loop.runPending();
    EXPECT_EQ(m->current.value(), std::optional<std::string>("wifi"));
    EXPECT_EQ(m->locationAccess.value(), NetworkUsageMonitor::Access::unknown);

    // These bytes pass while the account has no name, and the permission arrives before the next
    // timed reading.
    network.addTraffic("en0", 100, 0);
    network.namesVisible = true;
    location.setAuthorization(LocationAuthorization::authorizedAlways);
    loop.runPending();
    EXPECT_EQ(m->locationAccess.value(), NetworkUsageMonitor::Access::granted);
    EXPECT_EQ(m->current.value(), std::optional<std::string>("wifi:Cafe"));
    EXPECT_EQ(m->ledger->days.at(today()).at("wifi:Cafe").received, 100u)
        << "the sample that finds the name counts its bytes there";

    // No timer runs before the path changes, so the seven bytes are kept only if the monitor reads
    // the old interface once more before it switches: 100 + 7 = 107.
    network.addTraffic("en0", 7, 0);
    // A cellular path is not measured and leaves no current network.
    network.setPath({true, {{"pdp_ip0", InterfaceType::cellular}}, true});
    loop.runPending();
    EXPECT_EQ(m->current.value(), std::nullopt);
    EXPECT_EQ(m->ledger->days.at(today()).at("wifi:Cafe").received, 107u)
        << "bytes before the change stay";
    EXPECT_THAT(log(), testing::HasSubstr("veri kullanımı: ağ yok"));

    network.setPath({true, {{"en1", InterfaceType::wiredEthernet}}, false});
    loop.runPending();
    EXPECT_EQ(m->current.value(), std::optional<std::string>("ethernet"));
    EXPECT_EQ(m->ledger->networks.at("ethernet").name, "Kablolu ağ");

    // The same kind of interface as before, but marked as expensive, which makes the network a
    // hotspot.
    joinWifi("Phone", true);
    EXPECT_EQ(m->ledger->networks.at("wifi:Phone").kind, NetworkUsageLedger::Kind::hotspot);
}

TEST_F(NetworkUsageMonitorTest, SavesAtMostOnceAMinuteAndAtStopAndLoadsPruned) {
    auto m = make();
    joinWifi("Home");
    m->start();
    loop.runPending();
    m->stop();
    EXPECT_FALSE(std::filesystem::exists(m->file())) << "nothing counted, nothing written";

    m->start();
    loop.runPending();
    // Six readings bring the clock to exactly 60 s, which is not yet past the minute; the seventh
    // at 70 s writes.
    for (int i = 0; i < 6; ++i) {
        network.addTraffic("en0", 10, 1);
        advance(10);
    }
    EXPECT_FALSE(std::filesystem::exists(m->file()));
    network.addTraffic("en0", 10, 1);
    advance(10);
    ASSERT_TRUE(std::filesystem::exists(m->file())) << "more than 60 s after the last save";
    // Not read by the timer before the stop, so the stop has to take a last reading and then save.
    // In all 7 × 10 + 5 = 75 received and 7 sent.
    network.addTraffic("en0", 5, 0);
    m->stop();
    auto reloaded = make();
    EXPECT_EQ(reloaded->ledger->days.at(today()).at("wifi:Home"), (Usage{75, 7}));
}

TEST_F(NetworkUsageMonitorTest, BytesOfAFailedSaveAreWrittenAtTheNextChanceAndAtStop) {
    auto m = make();
    joinWifi("Home");
    // A file where the folder should be makes every save fail.
    std::filesystem::create_directories(dir.parent_path());
    ASSERT_TRUE(rt::writeFileAtomic(dir, "in the way"));
    m->start();
    loop.runPending();
    network.addTraffic("en0", 10, 0);
    advance(70);
    EXPECT_THAT(log(), testing::HasSubstr("veri kullanımı: kaydedilemedi"));
    std::filesystem::remove(dir);
    // The failed attempt starts the minute anew, so 60 s later is still too early and the ten
    // seconds after that are needed. No traffic is added meanwhile: the unsaved bytes alone must
    // cause the write.
    advance(60);
    EXPECT_FALSE(std::filesystem::exists(m->file())) << "still at most one write a minute";
    advance(10);
    EXPECT_TRUE(std::filesystem::exists(m->file()))
        << "then a sample without new bytes writes what is pending";
    // The 10 bytes of the failed save and these 5 make the 15 read back.
    network.addTraffic("en0", 5, 0);
    m->stop();
    auto reloaded = make();
    EXPECT_EQ(reloaded->ledger->days.at(today()).at("wifi:Home").received, 15u)
        << "and the stop the rest";
}

TEST_F(NetworkUsageMonitorTest, ADamagedFileKeepsItsGoodEntriesAndACopy) {
    std::filesystem::create_directories(dir);
    // The good network was last seen at the loop's present time, so that pruning at load has no
    // reason to remove it. The other two carry an unknown kind and a time out of range, and each
    // must go without taking the good one along.
    const std::string bad =
        R"({"networks":{"wifi:Home":{"id":"wifi:Home","name":"Home","kind":"wifi","lastSeen":)" +
        std::to_string(referenceSeconds(loop.wallNow())) +
        R"(},"x":{"id":"x","name":"X","kind":"?","lastSeen":0},)"
        R"("y":{"id":"y","name":"Y","kind":"wifi","lastSeen":1e300}},"days":{")" + today() +
        R"(":{"wifi:Home":{"received":9,"sent":1}}}})";
    ASSERT_TRUE(rt::writeFileAtomic(dir / "NetworkUsage.json", bad));
    auto m = make();
    EXPECT_TRUE(m->ledger->networks.count("wifi:Home"));
    EXPECT_FALSE(m->ledger->networks.count("y")) << "a time past what a moment holds";
    EXPECT_EQ(m->ledger->days.at(today()).at("wifi:Home"), (Usage{9, 1}));
    // The copy holds the original text byte for byte, including the entries that the load dropped.
    EXPECT_EQ(rt::readFile(dir / "NetworkUsage-unreadable.json"), bad);
}

// A FIFO in the file's place once blocked the main thread for good at start.
TEST_F(NetworkUsageMonitorTest, AFileThatIsNoRegularFileReadsAsAbsent) {
    std::filesystem::create_directories(dir);
    // Opening a FIFO for reading waits for a writer, and there is none here, so a monitor that
    // simply opened the path would hang in make() and not just fail a check.
    ASSERT_EQ(::mkfifo((dir / "NetworkUsage.json").c_str(), 0600), 0);
    auto m = make();
    EXPECT_TRUE(m->ledger->networks.empty());
}

TEST_F(NetworkUsageMonitorTest,
       ClearKeepsTheMeasuredNetworkAndLocationRequestOpensSettingsOnceDecided) {
    auto m = make();
    network.setPath({true, {{"en1", InterfaceType::wiredEthernet}}, false});
    m->start();
    loop.runPending();
    network.addTraffic("en1", 10, 0);
    advance(10);
    // The bytes and days go, but the network being measured stays registered. The file is read
    // right after the call with no turn of the loop, so clear itself must write it.
    m->clear();
    EXPECT_EQ(m->ledger->networks.size(), 1u);
    EXPECT_TRUE(m->ledger->days.empty());
    auto saved = NetworkUsageLedger::decode(rt::readFile(m->file()).value_or(""));
    ASSERT_TRUE(saved.ledger);
    EXPECT_EQ(saved.ledger->networks.size(), 1u);

    // Once the user has refused, asking again must show no prompt; the request leads to a single
    // call to the workspace instead.
    location.setAuthorization(LocationAuthorization::denied);
    loop.runPending();
    m->requestLocation();
    EXPECT_EQ(location.promptCount(), 0);
    ASSERT_EQ(workspace.calls().size(), 1u);
}

}  // namespace
}  // namespace watchers
