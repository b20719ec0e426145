#pragma once
// The Mac's location service as the weather and the data-usage meter use
// it: the application's permission, one-shot location requests, and forward
// and reverse geocoding.
//
// Guarantees: every callback and publication arrives on the main thread,
// never inside the call that caused it. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/Published.h"

namespace platform {

enum class LocationAuthorization {
    notDetermined,
    restricted,
    denied,
    authorizedAlways,
    authorizedWhenInUse
};

// The permission as the features show it: not asked yet, or asked and
// given (location may be used always), or anything else.
enum class LocationAccess { unknown, granted, denied };
inline LocationAccess locationAccess(LocationAuthorization status) {
    switch (status) {
        case LocationAuthorization::authorizedAlways:
            return LocationAccess::granted;
        case LocationAuthorization::notDetermined:
            return LocationAccess::unknown;
        default:
            return LocationAccess::denied;
    }
}

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const Coordinate&) const = default;
};

struct Placemark {
    std::optional<Coordinate> location;
    std::optional<std::string> locality;
    std::optional<std::string> administrativeArea;
};

class Location {
public:
    using Geocoded = std::function<void(std::optional<Placemark>)>;

    virtual ~Location() = default;
    virtual LocationAuthorization authorizationStatus() const = 0;
    // Shows the system's prompt when the status is not determined.
    virtual void requestWhenInUseAuthorization() = 0;
    // One location fix: `locations` or `failures` follows.
    virtual void requestLocation() = 0;
    virtual rt::Publisher<LocationAuthorization> authorizationChanges() const = 0;
    virtual rt::Publisher<std::vector<Coordinate>> locations() const = 0;
    // The error's description.
    virtual rt::Publisher<std::string> failures() const = 0;
    // The first placemark, or none when geocoding failed.
    virtual void geocode(const std::string& address, Geocoded done) = 0;
    virtual void reverseGeocode(Coordinate coordinate, const std::string& locale,
                                Geocoded done) = 0;
};

}  // namespace platform
