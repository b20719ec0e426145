#pragma once
// The location service of the Linux desktop: GeoClue on the system bus, at
// city accuracy, for the weather; places named through the web geocoder.
//
// - Linux asks no per-application permission of its own: the status is
//   "always" from the start, and only turns "denied" when GeoClue refuses
//   the client (its agent, or its configuration, keeps the application
//   away), which `authorizationChanges` then tells.
// - `requestLocation` starts GeoClue's client (made once, named by the
//   application's desktop entry, asking city accuracy) and stops it again
//   at the first location (announced, or already held by a client started
//   again), so GeoClue runs only while a fix is wanted. A
//   request still unanswered after `patience` fails, as does one without a
//   location service on the bus ("no location service"); a request made
//   while the bus still connects goes on once it is up; a location whose
//   coordinate is off the globe is no location.
// - Every callback and publication arrives on the main loop, never inside
//   the call that caused it. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/Location.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/network/WebGeocoder.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class GeoClueLocation : public Location {
public:
    static constexpr const char* service = "org.freedesktop.GeoClue2";
    static constexpr const char* managerPath = "/org/freedesktop/GeoClue2/Manager";
    // GeoClue's GCLUE_ACCURACY_LEVEL_CITY.
    static constexpr uint32_t cityAccuracy = 4;
    static constexpr const char* noService = "no location service";
    // A location's properties (an a{sv}): its latitude and longitude, when
    // both are finite numbers within range.
    static std::optional<Coordinate> coordinateIn(const dbus::Value& properties);

    GeoClueLocation(rt::MainLoop& loop, dbus::Bus& system, WebGeocoder& geocoder,
                    std::string desktopId, rt::Duration patience = std::chrono::seconds(30));
    ~GeoClueLocation() override;

    LocationAuthorization authorizationStatus() const override { return status_; }
    void requestWhenInUseAuthorization() override {}
    void requestLocation() override;
    rt::Publisher<LocationAuthorization> authorizationChanges() const override {
        return changes_.publisher();
    }
    rt::Publisher<std::vector<Coordinate>> locations() const override {
        return locations_.publisher();
    }
    rt::Publisher<std::string> failures() const override { return failures_.publisher(); }
    void geocode(const std::string& address, Geocoded done) override {
        geocoder_.geocode(address, std::move(done));
    }
    void reverseGeocode(Coordinate coordinate, const std::string& locale, Geocoded done) override {
        geocoder_.reverseGeocode(coordinate, locale, std::move(done));
    }

private:
    void proceed();
    void makeClient();
    void startClient();
    void located(const std::string& path);
    void fail(const std::string& why);
    void refused(const dbus::Error& error);
    void stopClient();

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    WebGeocoder& geocoder_;
    std::string desktopId_;
    rt::Duration patience_;
    LocationAuthorization status_ = LocationAuthorization::authorizedAlways;
    std::string client_;
    bool wanted_ = false;
    bool waitingForBus_ = false;
    rt::WorkItem deadline_;
    rt::Subscription connection_;
    rt::Subscription updates_;
    rt::Subscription owner_;
    rt::Subject<LocationAuthorization> changes_;
    rt::Subject<std::vector<Coordinate>> locations_;
    rt::Subject<std::string> failures_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
