/*
 * Checks how answers of a geocoding service become placemarks, first on literal JSON and then over
 * HTTP. The parsing checks need neither loop nor network. The second test runs a local server,
 * sends a reverse and a forward request through one client, and lets the loop deliver both
 * callbacks. It then reads the requests the server recorded, to see what was really sent. A second
 * server that only fails shows that an error reaches the caller as an empty result.
 */
#include <gtest/gtest.h>

#include "platform/desktop/network/WebGeocoder.h"
#include "rt/VirtualLoop.h"
#include "support/services/LoopbackHttpServer.h"

namespace platform {
namespace {

using Server = testsupport::LoopbackHttpServer;

TEST(WebGeocoder, ReadsPlacesAndRefusesWhatIsNotOne) {
    auto reverse = WebGeocoder::parseReverse(
        R"({"lat":"52.5170365","lon":"13.3888599","name":"Mitte",)"
        R"("address":{"suburb":"Mitte","city":"Berlin","state":"Berlin","country":"Deutschland"}})");
    ASSERT_TRUE(reverse);
    EXPECT_EQ(reverse->locality, "Berlin");
    EXPECT_EQ(reverse->administrativeArea, "Berlin");
    ASSERT_TRUE(reverse->location);
    EXPECT_NEAR(reverse->location->latitude, 52.517, 0.001);

    // Coordinates may be JSON numbers as well as strings, and a village serves as the locality
    // when no city is given.
    auto town = WebGeocoder::parseReverse(
        R"({"lat":46.1,"lon":7.2,"address":{"village":"Ovronnaz","state":"Valais"}})");
    ASSERT_TRUE(town);
    EXPECT_EQ(town->locality, "Ovronnaz");

    // A search answers with an array. There is no city in it, yet both fields are filled from an
    // entry that has only a name and a province.
    auto search = WebGeocoder::parseSearch(
        R"([{"lat":"41.0091982","lon":"28.9662187","name":"İstanbul","address":{"province":"İstanbul"}}])");
    ASSERT_TRUE(search);
    EXPECT_EQ(search->locality, "İstanbul");
    EXPECT_EQ(search->administrativeArea, "İstanbul");

    // Both parsers must refuse each text: wrong shapes, a latitude beyond 90, a number too large
    // for a double, and nesting that is never closed.
    for (const char* odd : {"", "[]", "{}", R"({"error":"Unable to geocode"})", "[1]",
                            R"([{"lat":"91","lon":"0"}])", R"({"lat":"1e400","lon":"x"})",
                            "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]"}) {
        EXPECT_FALSE(WebGeocoder::parseReverse(odd)) << odd;
        EXPECT_FALSE(WebGeocoder::parseSearch(odd)) << odd;
    }
    EXPECT_EQ(WebGeocoder::languageTag("tr_TR"), "tr-TR");
    EXPECT_EQ(WebGeocoder::languageTag("en_US.UTF-8"), "en-US");
    // The tag ends up in a request header, where a line break would start another one, so such
    // input gives an empty tag.
    EXPECT_EQ(WebGeocoder::languageTag("x\r\nInjected: 1"), "");
}

TEST(WebGeocoder, AsksTheServiceAtTownLevelInTheCallersLanguage) {
    Server server([](const Server::Request& request) {
        if (request.path() == "/reverse")
            return Server::Answer{200, R"({"lat":"41.01","lon":"28.97","address":{"city":"İstanbul"}})"};
        if (request.path() == "/search")
            return Server::Answer{200, R"([{"lat":"39.93","lon":"32.85","name":"Ankara"}])"};
        return Server::Answer{404, ""};
    });
    rt::VirtualLoop loop;
    HttpClient client(loop);
    WebGeocoder geocoder(client, server.url(""),
                         "VelkaNotch/1.0 (test)");
    std::optional<Placemark> reverse, search;
    bool reverseDone = false, searchDone = false;
    geocoder.reverseGeocode({41.0091982, 28.9662187}, "tr_TR", [&](std::optional<Placemark> p) {
        reverse = std::move(p);
        reverseDone = true;
    });
    geocoder.geocode("Ankara, Türkiye", [&](std::optional<Placemark> p) {
        search = std::move(p);
        searchDone = true;
    });
    EXPECT_FALSE(reverseDone) << "never inside the call";
    ASSERT_TRUE(loop.runUntil([&] { return reverseDone && searchDone; }));
    ASSERT_TRUE(reverse);
    EXPECT_EQ(reverse->locality, "İstanbul");
    ASSERT_TRUE(search && search->location);
    EXPECT_NEAR(search->location->latitude, 39.93, 1e-9);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two requests may arrive in either order, so the reverse one is picked by its path.
    const auto& asked = requests[0].path() == "/reverse" ? requests[0] : requests[1];
    // Coordinates leave rounded to two decimals: 41.0091982 becomes 41.01 and 28.9662187 becomes
    // 28.97.
    EXPECT_NE(asked.target.find("lat=41.01&lon=28.97"), std::string::npos) << asked.target;
    EXPECT_NE(asked.target.find("zoom=10"), std::string::npos);
    EXPECT_EQ(asked.headers.at("accept-language"), "tr-TR");
    EXPECT_EQ(asked.headers.at("user-agent"), "VelkaNotch/1.0 (test)");

    // A service that fails gives no place.
    Server down([](const Server::Request&) { return Server::Answer{503, "busy"}; });
    WebGeocoder failing(client, down.url(""), "x");
    bool failed = false;
    // Only an empty result sets the flag, so an unexpected place would let the wait below run out
    // and fail.
    failing.geocode("Ankara", [&](std::optional<Placemark> p) { failed = !p; });
    ASSERT_TRUE(loop.runUntil([&] { return failed; }));
}

}  // namespace
}  // namespace platform
