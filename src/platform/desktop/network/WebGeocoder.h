#pragma once
// Geocoding for the Linux desktop, which keeps no geocoder of its own: a
// place's name to its coordinate and a coordinate to its town, asked of a
// Nominatim service (OpenStreetMap's geocoder) over the application's HTTP
// client.
//
// - Reverse look-ups ask at town level (zoom 10) and send the coordinate
//   rounded to two decimals (about a kilometre), as much as a town needs.
// - Requests name the application (the service's rules ask for it) and the
//   caller's language, so names come in it.
// - Answers are outside data: read through rt's depth-capped JSON reader,
//   coordinates range-checked, names cut to 200 bytes. A failed request or
//   an answer without a place gives none.
// - Callbacks arrive on the main loop, never inside the call, and never
//   after the geocoder is gone. Main thread only.
#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpClient.h"
#include "platform/Location.h"
#include "rt/Published.h"

namespace platform {

class WebGeocoder {
public:
    static constexpr const char* defaultHost = "https://nominatim.openstreetmap.org";
    // The bundle's information entry that names another geocoding host.
    static constexpr const char* hostKey = "VelkaGeocoderHost";

    WebGeocoder(HttpClient& http, std::string host, std::string userAgent);

    void geocode(const std::string& address, Location::Geocoded done);
    void reverseGeocode(Coordinate coordinate, const std::string& locale, Location::Geocoded done);

    // The first place of a search answer (a JSON array of places).
    static std::optional<Placemark> parseSearch(std::string_view body);
    // The place of a reverse answer (one JSON object).
    static std::optional<Placemark> parseReverse(std::string_view body);
    // "en_US" as a language tag ("en-US"); empty for anything odd.
    static std::string languageTag(std::string_view locale);

private:
    void ask(const std::string& url, const std::string& locale, bool search,
             Location::Geocoded done);

    HttpClient& http_;
    std::string host_;
    std::string userAgent_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
