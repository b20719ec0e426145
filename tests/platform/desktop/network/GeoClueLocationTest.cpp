// The location service against GeoClue mocked on a private bus (the generic
// mock of python3-dbusmock): a fix at city accuracy, a refusal, no service,
// and no answer.
#include "platform/desktop/network/GeoClueLocation.h"

#include <gtest/gtest.h>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The interface on which python-dbusmock takes its own control calls, such as AddMethod and
// AddObject, as distinct from the interfaces it imitates.
constexpr const char* kGeoClueMock = "org.freedesktop.DBus.Mock";
constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
constexpr const char* kFixPath = "/org/freedesktop/GeoClue2/Client/1/Location/0";

// Googletest builds a new fixture for each test, so what one test adds to the mock is gone in the
// next. Members are destroyed in reverse order: the bus goes first, then the loop, then the
// application object.
class GeoClueLocationTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests below may take a
        // working bus for granted.
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
    }

    // GeoClue's manager and one client whose Start runs `onStart` (Python).
    bool startGeoClue(const std::string& onStart) {
        // The manager has to be up first, because the calls below address its object to add the
        // rest.
        if (!bus.startMock(GeoClueLocation::service, GeoClueLocation::managerPath,
                           "org.freedesktop.GeoClue2.Manager"))
            return false;
        const std::string manager = GeoClueLocation::managerPath;
        // AddMethod takes interface, name, input signature, output signature and Python code;
        // whatever the code assigns to `ret` is the reply. The empty interface stands for the
        // object's main one.
        bus.call(GeoClueLocation::service, manager, std::string(kGeoClueMock) + ".AddMethod",
                 {"", "GetClient", "", "o", std::string("ret = dbus.ObjectPath('") + kClientPath + "')"});
        // `onStart` is pasted between single quotes inside a GVariant text, so the Python in it
        // must use double quotes; a single quote would end the text early.
        bus.call(GeoClueLocation::service, manager, std::string(kGeoClueMock) + ".AddObject",
                 {kClientPath, "org.freedesktop.GeoClue2.Client",
                  "{'DesktopId': <''>, 'RequestedAccuracyLevel': <uint32 0>, 'Active': <false>}",
                  "[('Start', '', '', '" + onStart + "'), ('Stop', '', '', '')]"});
        // The client's signal carries only the path of a fix, so the fix is an object of its own
        // and has to exist before Start runs. The empty method list needs its type written out,
        // since an empty array gives nothing to infer it from.
        bus.call(GeoClueLocation::service, manager, std::string(kGeoClueMock) + ".AddObject",
                 {kFixPath, "org.freedesktop.GeoClue2.Location",
                  "{'Latitude': <41.0122>, 'Longitude': <28.976>, 'Accuracy': <15000.0>, "
                  "'Description': <''>}",
                  "@a(ssss) []"});
        return true;
    }

    // The result is the printed reply with its type and punctuation, so callers search in it
    // rather than compare the whole.
    std::string clientProperty(const std::string& name) {
        return bus.call(GeoClueLocation::service, kClientPath, "org.freedesktop.DBus.Properties.Get",
                        {"org.freedesktop.GeoClue2.Client", name});
    }

    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
};

// Records what a location service publishes. The sinks capture `this`, so an object must stay
// where it was built. `subscriptions` is the last member and is therefore released before the
// vectors the sinks write to.
struct Heard {
    std::vector<Coordinate> located;
    std::vector<std::string> failed;
    std::vector<LocationAuthorization> changes;
    rt::Subscriptions subscriptions;
    explicit Heard(Location& location) {
        // Batches are flattened, so the size of `located` counts fixes and not deliveries.
        subscriptions += location.locations().sink(
            [this](const std::vector<Coordinate>& l) { located.insert(located.end(), l.begin(), l.end()); });
        subscriptions += location.failures().sink([this](const std::string& e) { failed.push_back(e); });
        subscriptions += location.authorizationChanges().sink(
            [this](LocationAuthorization s) { changes.push_back(s); });
    }
};

TEST_F(GeoClueLocationTest, AFixAtCityAccuracyStopsTheClient) {
    // Start answers by emitting LocationUpdated with two paths, the old fix and the new one; "/"
    // stands for no earlier fix.
    ASSERT_TRUE(startGeoClue(
        "self.EmitSignal(\"org.freedesktop.GeoClue2.Client\", \"LocationUpdated\", \"oo\", "
        "[dbus.ObjectPath(\"/\"), dbus.ObjectPath(\"" + std::string(kFixPath) + "\")])"))
        << bus.problem();
    // The service is handed the private bus as its system bus, so the machine's real GeoClue is
    // not asked.
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    HttpClient http(loop);
    WebGeocoder geocoder(http, "http://127.0.0.1:9", "test");
    GeoClueLocation location(loop, system, geocoder, "velkanotch");
    Heard heard(location);
    EXPECT_EQ(location.authorizationStatus(), LocationAuthorization::authorizedAlways);

    location.requestLocation();
    EXPECT_TRUE(heard.located.empty()) << "never inside the call";
    // Waiting for either outcome ends the wait at once on a failure, whose text the next assertion
    // then prints.
    ASSERT_TRUE(loop.runUntil([&] { return !heard.located.empty() || !heard.failed.empty(); }, 10s));
    ASSERT_EQ(heard.located.size(), 1u) << (heard.failed.empty() ? "" : heard.failed[0]);
    EXPECT_EQ(heard.located[0], (Coordinate{41.0122, 28.976}));
    EXPECT_NE(clientProperty("DesktopId").find("'velkanotch'"), std::string::npos);
    // The mock's client began with an empty DesktopId and level 0, so these values can only have
    // been written by the service. Level 4 is city accuracy in GeoClue.
    EXPECT_NE(clientProperty("RequestedAccuracyLevel").find("uint32 4"), std::string::npos);

    // A second request uses the same client.
    location.requestLocation();
    // The mock sends the same path and coordinates again; a repeated fix must still be delivered
    // for the count to reach 2.
    ASSERT_TRUE(loop.runUntil([&] { return heard.located.size() == 2; }, 10s));
    EXPECT_TRUE(heard.failed.empty());
    EXPECT_TRUE(heard.changes.empty());
}

TEST_F(GeoClueLocationTest, ARefusalDeniesAndSilenceFailsInTime) {
    // The error name is what identifies a refusal on the bus; the message is free text.
    ASSERT_TRUE(startGeoClue("raise dbus.exceptions.DBusException(\"not allowed\", "
                             "name=\"org.freedesktop.DBus.Error.AccessDenied\")"))
        << bus.problem();
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    HttpClient http(loop);
    WebGeocoder geocoder(http, "http://127.0.0.1:9", "test");
    {
        // This scope ends the first service and its listener before Start is replaced, so the
        // second service begins with a fresh status.
        GeoClueLocation location(loop, system, geocoder, "velkanotch");
        Heard heard(location);
        location.requestLocation();
        ASSERT_TRUE(loop.runUntil([&] { return !heard.failed.empty(); }, 10s));
        EXPECT_EQ(location.authorizationStatus(), LocationAuthorization::denied);
        EXPECT_EQ(heard.changes, std::vector<LocationAuthorization>{LocationAuthorization::denied});
        EXPECT_TRUE(heard.located.empty());
    }
    // A client that starts and never finds anything.
    bus.call(GeoClueLocation::service, kClientPath, std::string(kGeoClueMock) + ".AddMethod",
             {"org.freedesktop.GeoClue2.Client", "Start", "", "", ""});
    // Start now succeeds without emitting anything. The 300 ms is the service's own limit, far
    // below the 10 s of the wait, so the failure has to come from the service.
    GeoClueLocation location(loop, system, geocoder, "velkanotch", 300ms);
    Heard heard(location);
    location.requestLocation();
    ASSERT_TRUE(loop.runUntil([&] { return !heard.failed.empty(); }, 10s));
    // Silence is a failure but not a refusal, so the status stays as it was before the request.
    EXPECT_EQ(location.authorizationStatus(), LocationAuthorization::authorizedAlways);
}

TEST_F(GeoClueLocationTest, WithoutGeoClueTheRequestSaysThereIsNoService) {
    // No mock was started here, so GeoClue's name has no owner on this bus.
    dbus::Bus system(loop, dbus::BusKind::system, bus.address());
    HttpClient http(loop);
    WebGeocoder geocoder(http, "http://127.0.0.1:9", "test");
    GeoClueLocation location(loop, system, geocoder, "velkanotch");
    Heard heard(location);
    location.requestLocation();
    ASSERT_TRUE(loop.runUntil([&] { return !heard.failed.empty(); }, 10s));
    EXPECT_EQ(heard.failed[0], GeoClueLocation::noService);
    EXPECT_EQ(location.authorizationStatus(), LocationAuthorization::authorizedAlways);
}

}  // namespace
}  // namespace platform
