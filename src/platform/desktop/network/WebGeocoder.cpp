/*
 * Turns addresses into places and coordinates into place names by asking a web service over HTTP.
 * Both requests go through ask, which sets the headers and limits and hands the body to the parser
 * for that kind of answer. The two parsers differ in the outer shape they accept and share placeOf
 * for the place itself. A failed request and an unusable answer both reach the caller as no place.
 */
#include "platform/desktop/network/WebGeocoder.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "rt/Json.h"
#include "rt/Text.h"

namespace platform {

namespace {

using json = nlohmann::json;

constexpr size_t kNameBytes = 200;
constexpr size_t kAnswerBytes = 256 * 1024;

// Gives the first key that holds usable text, so the order of `keys` is the order of preference.
// Values that are not strings, or are blank after trimming, are passed over and the next key is
// tried.
std::optional<std::string> name(const json& object, std::initializer_list<const char*> keys) {
    if (!object.is_object()) return std::nullopt;
    for (const char* key : keys) {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) continue;
        auto text = rt::trimmed(rt::toValidUtf8(it->get<std::string>()));
        if (text.empty()) continue;
        // The cut is made by bytes and may split a character, so the text is mended once more.
        if (text.size() > kNameBytes) text = rt::toValidUtf8(text.substr(0, kNameBytes));
        return text;
    }
    return std::nullopt;
}

// The service writes coordinates as decimal texts; numbers are taken too.
std::optional<double> degrees(const json& object, const char* key, double limit) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    // A value that is neither number nor string leaves this NaN, which the finite check below
    // refuses. That check also catches "inf" and "nan", which strtod accepts.
    double value = NAN;
    if (it->is_number()) {
        value = it->get<double>();
    } else if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        if (text.empty() || text.size() > 32) return std::nullopt;
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so "52.5x" is refused here instead of
        // passing as 52.5.
        if (end != text.c_str() + text.size()) return std::nullopt;
    }
    if (!std::isfinite(value) || std::fabs(value) > limit) return std::nullopt;
    return value;
}

std::optional<Placemark> placeOf(const json& place) {
    if (!place.is_object()) return std::nullopt;
    Placemark p;
    const auto lat = degrees(place, "lat", 90);
    const auto lon = degrees(place, "lon", 180);
    // Half a position is no position: with one coordinate missing or out of range, the place may
    // still answer by its names.
    if (lat && lon) p.location = Coordinate{*lat, *lon};
    const auto address = place.find("address");
    if (address != place.end() && address->is_object()) {
        p.locality = name(*address, {"city", "town", "village", "municipality", "hamlet"});
        p.administrativeArea = name(*address, {"state", "province", "region", "county"});
    }
    // The place's own name stands in only when the address names no settlement.
    if (!p.locality) p.locality = name(place, {"name"});
    if (!p.location && !p.locality && !p.administrativeArea) return std::nullopt;
    return p;
}

}  // namespace

WebGeocoder::WebGeocoder(HttpClient& http, std::string host, std::string userAgent)
    : http_(http), host_(std::move(host)), userAgent_(std::move(userAgent)) {}

// "de_DE.UTF-8" becomes "de-DE", and "sr_RS@latin" becomes "sr-RS". Any other character, or more
// than 16 in the tag, gives an empty text, for which ask sends no language header.
std::string WebGeocoder::languageTag(std::string_view locale) {
    std::string tag;
    for (char c : locale.substr(0, locale.find_first_of(".@"))) {
        if (c == '_') c = '-';
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return {};
        tag.push_back(c);
    }
    return tag.size() <= 16 ? tag : std::string();
}

std::optional<Placemark> WebGeocoder::parseSearch(std::string_view body) {
    auto parsed = rt::parseJson(body);
    // An empty array means nothing was found and must be caught before the first element is read.
    if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
    return placeOf((*parsed)[0]);
}

std::optional<Placemark> WebGeocoder::parseReverse(std::string_view body) {
    auto parsed = rt::parseJson(body);
    // An object with an "error" member is a refusal even when the HTTP status was a success.
    if (!parsed || !parsed->is_object() || parsed->contains("error")) return std::nullopt;
    return placeOf(*parsed);
}

void WebGeocoder::geocode(const std::string& address, Location::Geocoded done) {
    const std::string url =
        host_ + "/search?" +
        HttpClient::query({{"q", address}, {"format", "jsonv2"}, {"limit", "1"},
                           {"addressdetails", "1"}});
    ask(url, {}, true, std::move(done));
}

void WebGeocoder::reverseGeocode(Coordinate c, const std::string& locale, Location::Geocoded done) {
    char lat[32], lon[32];
    // Only two decimals leave the machine, about a kilometre of latitude: 52.5163 is sent as
    // 52.52.
    std::snprintf(lat, sizeof lat, "%.2f", c.latitude);
    std::snprintf(lon, sizeof lon, "%.2f", c.longitude);
    const std::string url = host_ + "/reverse?" +
                            HttpClient::query({{"lat", lat}, {"lon", lon}, {"format", "jsonv2"},
                                               {"zoom", "10"}, {"addressdetails", "1"}});
    ask(url, locale, false, std::move(done));
}

void WebGeocoder::ask(const std::string& url, const std::string& locale, bool search,
                      Location::Geocoded done) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", userAgent_}};
    if (auto tag = languageTag(locale); !tag.empty())
        request.headers.emplace_back("Accept-Language", tag);
    request.timeout = std::chrono::seconds(20);
    request.maxBytes = kAnswerBytes;
    // `search` travels with the callback, since the body alone does not say which request it
    // answers.
    http_.send(std::move(request),
               lifetime_.guard([search, done = std::move(done)](HttpResponse response) {
                   std::optional<Placemark> place;
                   if (response.success())
                       place = search ? parseSearch(response.body) : parseReverse(response.body);
                   done(std::move(place));
               }));
}

}  // namespace platform
