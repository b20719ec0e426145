#pragma once
// A simulated location service: a permission that a test (or the control
// socket) decides, a fixed location, and a small gazetteer for geocoding.
// Answers arrive on the loop's queue.
#include <map>
#include <vector>

#include "platform/Location.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

class SimLocation : public Location {
public:
    explicit SimLocation(rt::MainLoop& loop) : loop_(loop) {}

    // What the system prompt will answer; none leaves the prompt open.
    std::optional<LocationAuthorization> promptAnswer;
    // Where the Mac is; none makes requests fail.
    std::optional<Coordinate> here;
    std::string failureText = "Konum bilinmiyor";

    void setAuthorization(LocationAuthorization status);
    void addPlace(const std::string& address, Placemark placemark) {
        places_[address] = std::move(placemark);
    }
    void setReverse(Placemark placemark) { reverse_ = std::move(placemark); }

    // "locationAccess": sets the permission and how its question is answered.
    std::vector<SimControlEvent> controlEvents();

    int promptCount() const { return prompts_; }
    int requestCount() const { return requests_; }
    const std::vector<std::string>& geocoded() const { return geocoded_; }
    const std::vector<std::string>& reverseLocales() const { return reverseLocales_; }

    LocationAuthorization authorizationStatus() const override { return status_; }
    void requestWhenInUseAuthorization() override;
    void requestLocation() override;
    rt::Publisher<LocationAuthorization> authorizationChanges() const override {
        return changes_.publisher();
    }
    rt::Publisher<std::vector<Coordinate>> locations() const override {
        return locations_.publisher();
    }
    rt::Publisher<std::string> failures() const override { return failures_.publisher(); }
    void geocode(const std::string& address, Geocoded done) override;
    void reverseGeocode(Coordinate coordinate, const std::string& locale, Geocoded done) override;

private:
    rt::MainLoop& loop_;
    LocationAuthorization status_ = LocationAuthorization::notDetermined;
    rt::Subject<LocationAuthorization> changes_;
    rt::Subject<std::vector<Coordinate>> locations_;
    rt::Subject<std::string> failures_;
    std::map<std::string, Placemark> places_;
    std::optional<Placemark> reverse_;
    int prompts_ = 0;
    int requests_ = 0;
    std::vector<std::string> geocoded_;
    std::vector<std::string> reverseLocales_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
