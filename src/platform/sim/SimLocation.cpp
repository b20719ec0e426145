#include "platform/sim/SimLocation.h"

namespace platform {

void SimLocation::setAuthorization(LocationAuthorization status) {
    status_ = status;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive, status] {
        if (alive.lock()) changes_.send(status);
    });
}

void SimLocation::requestWhenInUseAuthorization() {
    ++prompts_;
    if (status_ == LocationAuthorization::notDetermined && promptAnswer)
        setAuthorization(*promptAnswer);
}

void SimLocation::requestLocation() {
    ++requests_;
    std::weak_ptr<bool> alive = alive_;
    const bool allowed = status_ == LocationAuthorization::authorizedAlways ||
                         status_ == LocationAuthorization::authorizedWhenInUse;
    loop_.post([this, alive, allowed] {
        if (!alive.lock()) return;
        if (allowed && here)
            locations_.send({*here});
        else
            failures_.send(allowed ? failureText : std::string("Konum izni yok"));
    });
}

void SimLocation::geocode(const std::string& address, Geocoded done) {
    geocoded_.push_back(address);
    std::optional<Placemark> found;
    if (auto it = places_.find(address); it != places_.end()) found = it->second;
    loop_.post([done = std::move(done), found] { done(found); });
}

void SimLocation::reverseGeocode(Coordinate, const std::string& locale, Geocoded done) {
    reverseLocales_.push_back(locale);
    loop_.post([done = std::move(done), found = reverse_] { done(found); });
}

}  // namespace platform
