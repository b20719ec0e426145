/*
 * Tests WeatherMonitor in widening circles. Describing, parsing and building the address are
 * checked as plain functions; then the whole monitor runs on virtual time with a simulated
 * location and requests that wait for the test's answer; at the end it talks real HTTP to a
 * loopback server and real D-Bus to a mocked GeoClue. Control runs from start() through geocoding
 * or the location question to a forecast request, whose answer ends in weather or unavailable.
 * Location answers come through the loop, so the loop must run before a request can be expected.
 */
#include "watchers/WeatherMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "WatcherTestLog.h"
#include "app/AppTestServices.h"
#include "app/Log.h"
#include "platform/desktop/network/GeoClueLocation.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/QtMainLoop.h"
#include "rt/VirtualLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/services/LoopbackHttpServer.h"

namespace watchers {
namespace {

using platform::LocationAuthorization;
using testing::HasSubstr;

// Builds a forecast reply with one entry for each temperature. firstData is raw JSON, a member
// without outer braces, and goes into the first entry alone, where the symbol code is read from.
// It must not be empty when there are temperatures, as the comma before it would then break the
// JSON.
std::string forecast(const std::string& firstData, const std::vector<double>& temperatures) {
    std::string series;
    for (size_t i = 0; i < temperatures.size(); ++i) {
        series += i ? "," : "";
        series += R"({"time":"t","data":{"instant":{"details":{"air_temperature":)" +
                  std::to_string(temperatures[i]) + "}}" +
                  (i == 0 ? "," + firstData : std::string()) + "}}";
    }
    return R"({"type":"Feature","properties":{"timeseries":[)" + series + "]}}";
}

TEST(WeatherDescribe, RowsInOrder) {
    struct Case {
        const char* code;
        const char* symbol;
        const char* condition;
    };
    // Where a code holds several known words the more special one decides: heavyrainandthunder is
    // a thunderstorm before it is heavy rain, and lightrainshowers_day is a shower before it is
    // light rain. The last two rows show that an empty code and one with a capital letter fall
    // through to the plain cloud, so case matters.
    const Case cases[] = {
        {"clearsky_night", "moon.stars.fill", "Açık hava"},
        {"clearsky_day", "sun.max.fill", "Açık hava"},
        {"fair_day", "cloud.sun.fill", "Az bulutlu"},
        {"partlycloudy_night", "cloud.moon.fill", "Parçalı bulutlu"},
        {"fog", "cloud.fog.fill", "Sisli"},
        {"lightrainshowers_day", "cloud.sun.rain.fill", "Sağanak"},
        {"heavyrainandthunder", "cloud.bolt.rain.fill", "Gök gürültülü"},
        {"heavysnow", "cloud.snow.fill", "Karlı"},
        {"lightsleet", "cloud.sleet.fill", "Karla karışık yağmur"},
        {"heavyrain", "cloud.heavyrain.fill", "Şiddetli yağmur"},
        {"lightrain", "cloud.drizzle.fill", "Hafif yağmur"},
        {"rain", "cloud.rain.fill", "Yağmurlu"},
        {"", "cloud.fill", "Bulutlu"},
        {"Clearsky_day", "cloud.fill", "Bulutlu"},
    };
    apptest::AppTestServices services;
    // The conditions are in the application's language, so it must be set before describe() is
    // called.
    services.useTurkish();
    for (const auto& c : cases) {
        auto [symbol, condition] = WeatherMonitor::describe(c.code);
        EXPECT_EQ(symbol, c.symbol) << c.code;
        EXPECT_EQ(condition, c.condition) << c.code;
    }
}

TEST(WeatherParse, FirstEntryTemperatureSymbolAndTheHighAndLowOfTwentyFour) {
    apptest::AppTestServices services;
    services.useEnglish();
    const auto now = rt::VirtualLoop::defaultWallStart();
    std::vector<double> many(48, 10.0);
    many[5] = 25;
    // Index 23 is the last of the first 24 entries, so its -3 still counts as the low.
    many[23] = -3;
    many[30] = 40;  // beyond the first 24
    auto w = WeatherMonitor::parse(
        forecast(R"("next_1_hours":{"summary":{"symbol_code":"partlycloudy_night"}})", many), now);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->temperature, 10);
    EXPECT_EQ(w->high, 25);
    EXPECT_EQ(w->low, -3);
    EXPECT_EQ(w->symbol, "cloud.moon.fill");
    EXPECT_EQ(w->condition, "Partly cloudy");
    EXPECT_EQ(w->updated, now);

    // Without a next hour the code of the next six hours is used. Fewer than 24 entries are fine;
    // the high comes from those there are.
    w = WeatherMonitor::parse(
        forecast(R"("next_6_hours":{"summary":{"symbol_code":"rain"}})", {1, 2, 3}), now);
    EXPECT_EQ(w->symbol, "cloud.rain.fill");
    EXPECT_EQ(w->high, 3);
    w = WeatherMonitor::parse(
        forecast(R"("next_1_hours":{},"next_6_hours":{"summary":{"symbol_code":"rain"}})", {1}),
        now);
    EXPECT_EQ(w->symbol, "cloud.fill") << "a present next hour without a code does not fall back";
    // Having no code is no failure: the weather is still returned, with the plain cloud.
    w = WeatherMonitor::parse(forecast(R"("x":1)", {1}), now);
    EXPECT_EQ(w->symbol, "cloud.fill");

    // A first entry without a temperature, an empty series and a text that is no JSON give no
    // weather at all, in contrast to a missing code.
    EXPECT_FALSE(WeatherMonitor::parse(
        R"({"properties":{"timeseries":[{"data":{"instant":{"details":{}}}}]}})", now));
    EXPECT_FALSE(WeatherMonitor::parse(R"({"properties":{"timeseries":[]}})", now));
    EXPECT_FALSE(WeatherMonitor::parse("<html>", now));
}

TEST(WeatherURL, TwoDecimalsWithMinusSigns) {
    // The coordinates are rounded and not cut off: 39.925533 becomes 39.93, and -33.8688 becomes
    // -33.87 where cutting would give -33.86.
    EXPECT_EQ(WeatherMonitor::url("https://h", {39.925533, 32.866287}),
              "https://h/weatherapi/locationforecast/2.0/compact?lat=39.93&lon=32.87");
    EXPECT_EQ(WeatherMonitor::url("https://h", {-33.8688, 151.2093}),
              "https://h/weatherapi/locationforecast/2.0/compact?lat=-33.87&lon=151.21");
    // rfind() with position 0 finds the text at the very start or not at all, so the result 0
    // means that the agent begins with it.
    EXPECT_EQ(WeatherMonitor::userAgent(std::nullopt).rfind("VelkaNotch/1.0 (+", 0), 0u);
}

// Requests are held until the test answers them.
class WeatherMonitorTest : public testing::Test {
protected:
    // One request the monitor has sent: what was asked, the callback that answers it, and whether
    // the monitor has called it off since.
    struct Pending {
        WeatherMonitor::Request request;
        WeatherMonitor::Completion done;
        bool cancelled = false;
    };

    void SetUp() override {
        services.useTurkish();
        // Ankara comes with a town name and Izmir without one, for the fallback to the typed text.
        // Atlantis is left out, so looking it up fails.
        location.addPlace("Ankara", {platform::Coordinate{39.925533, 32.866287},
                                     std::string("Ankara"), std::nullopt});
        location.addPlace("Izmir",
                          {platform::Coordinate{38.42, 27.14}, std::nullopt, std::nullopt});
    }

    // Gives the monitor a sender that just files the request and returns the function to cancel
    // it. The entry is shared between the list and that function, so a cancel reaches it even
    // after the list has grown.
    WeatherMonitor::Send send() {
        return [this](const WeatherMonitor::Request& r, WeatherMonitor::Completion done) {
            auto p = std::make_shared<Pending>(Pending{r, std::move(done)});
            pending.push_back(p);
            return std::function<void()>([p] { p->cancelled = true; });
        };
    }
    void answer(std::optional<std::string> body, std::string error = "") {
        // Answers the newest request, so there must be one. A cancelled request must not be
        // answered, and the check makes a test that tries it fail.
        auto p = pending.back();
        ASSERT_FALSE(p->cancelled);
        p->done(std::move(body), std::move(error));
    }
    std::string log() { return logSince.text(); }

    apptest::AppTestServices services;
    // Sets the mark when the fixture is made, so lines logged by earlier tests cannot satisfy a
    // check of log().
    watcherstest::LogSince logSince;
    rt::VirtualLoop loop;
    platform::SimLocation location{loop};
    // Declared before the monitor, so the list exists before a request can be filed and is
    // destroyed after the monitor.
    std::vector<std::shared_ptr<Pending>> pending;
    WeatherMonitor monitor{loop, location, send(), "https://forecast.test", "VelkaNotch/1.0 (+x)"};
    const std::string sunny =
        forecast(R"("next_1_hours":{"summary":{"symbol_code":"clearsky_day"}})", {21.4, 25, 18});
};

TEST_F(WeatherMonitorTest, ACityIsGeocodedTrimmedAndFetchedEveryHalfHour) {
    // The spaces and the tab are removed before the look-up, and the trimmed name is also the one
    // that the second start() compares with.
    monitor.start("  Ankara\t");
    loop.runPending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0]->request.url,
              "https://forecast.test/weatherapi/locationforecast/2.0/compact?lat=39.93&lon=32.87");
    EXPECT_EQ(
        pending[0]->request.headers,
        (std::vector<std::pair<std::string, std::string>>{{"User-Agent", "VelkaNotch/1.0 (+x)"}}));
    answer(sunny);
    ASSERT_TRUE(monitor.weather.value());
    EXPECT_EQ(monitor.weather.value()->temperature, 21.4);
    EXPECT_EQ(monitor.weather.value()->place, std::optional<std::string>("Ankara"));

    monitor.start("Ankara");
    EXPECT_EQ(location.geocoded().size(), 1u) << "the same city while running does nothing";
    // 1800 seconds is the half hour between refreshes; virtual time makes it pass at once.
    loop.advance(rt::seconds(1800));
    EXPECT_EQ(pending.size(), 2u);
    // No body means that the fetch failed, and the error text ends up in the log line.
    answer(std::nullopt, "bağlantı yok");
    EXPECT_EQ(monitor.weather.value()->temperature, 21.4) << "a failure keeps the last weather";
    EXPECT_THAT(log(), HasSubstr("hava: alınamadı bağlantı yok"));

    monitor.start("Izmir");
    loop.runPending();
    EXPECT_EQ(monitor.place(), std::optional<std::string>("Izmir"))
        << "without a locality, the city text";
    monitor.start("Atlantis");
    loop.runPending();
    EXPECT_THAT(log(), HasSubstr("hava: şehir bulunamadı"));
    // The failed look-up must also clear Izmir's coordinate, or the next refresh would fetch the
    // weather of the former city.
    EXPECT_FALSE(monitor.coordinate());
}

TEST_F(WeatherMonitorTest, WithoutACityTheLocationIsAskedForAndReverseGeocoded) {
    // The answer to the prompt and the position are prepared before start(), because start() asks
    // at once: the prompt is counted before the loop has run. The answer itself arrives through
    // the loop.
    location.promptAnswer = LocationAuthorization::authorizedAlways;
    location.here = platform::Coordinate{-33.8688, 151.2093};
    // With the first two names missing, the third one becomes the place.
    location.setReverse({std::nullopt, std::nullopt, std::string("New South Wales")});
    monitor.start("");
    EXPECT_EQ(location.promptCount(), 1);
    loop.runPending();
    EXPECT_EQ(monitor.access.value(), WeatherMonitor::Access::granted);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_THAT(pending[0]->request.url, HasSubstr("lat=-33.87&lon=151.21"));
    // The reverse look-up is made in the application's language, so that the place name fits the
    // rest of the text.
    EXPECT_EQ(location.reverseLocales(), std::vector<std::string>{"tr_TR"});
    answer(sunny);
    EXPECT_EQ(monitor.weather.value()->place, std::optional<std::string>("New South Wales"));
}

TEST_F(WeatherMonitorTest, AFailedFetchOrPlaceSaysUnavailableUntilWeatherArrives) {
    monitor.start("Ankara");
    loop.runPending();
    // A request that is still open does not count as unavailable yet.
    EXPECT_FALSE(monitor.unavailable.value());
    answer(std::nullopt, "bağlantı yok");
    EXPECT_TRUE(monitor.unavailable.value());
    // A failure does not end the refreshing: the next regular fetch goes out, and its answer takes
    // the flag back.
    loop.advance(rt::seconds(1800));
    answer(sunny);
    EXPECT_FALSE(monitor.unavailable.value());

    monitor.start("Atlantis");
    loop.runPending();
    EXPECT_TRUE(monitor.unavailable.value()) << "a city that is not found";
}

// Nobody answers the location question: after a while the tile says the
// weather is unavailable instead of loading for good; a late answer still
// brings the weather.
TEST_F(WeatherMonitorTest, AQuestionNobodyAnswersEndsAsUnavailable) {
    monitor.start("");
    loop.runPending();
    EXPECT_EQ(location.promptCount(), 1);
    EXPECT_EQ(monitor.access.value(), WeatherMonitor::Access::unknown);
    // Stopping one second short and then advancing that second pins the limit exactly; the flag
    // may come neither earlier nor later.
    loop.advance(WeatherMonitor::questionPatience - rt::seconds(1));
    EXPECT_FALSE(monitor.unavailable.value());
    loop.advance(rt::seconds(1));
    EXPECT_TRUE(monitor.unavailable.value());

    // The position must be in place before permission is given, because the permission sets off
    // the search for it. The monitor is not started again: it has kept listening although it had
    // already reported unavailable.
    location.here = platform::Coordinate{39.93, 32.87};
    location.setAuthorization(LocationAuthorization::authorizedAlways);
    loop.runPending();
    ASSERT_EQ(pending.size(), 1u);
    answer(sunny);
    EXPECT_FALSE(monitor.unavailable.value());
    EXPECT_TRUE(monitor.weather.value());
}

TEST_F(WeatherMonitorTest, DeniedLocationIsShownAndLogged) {
    // The refusal stands before start() is called, and running the loop first lets the change be
    // delivered, so the monitor meets a settled answer.
    location.setAuthorization(LocationAuthorization::denied);
    loop.runPending();
    monitor.start("");
    loop.runPending();
    EXPECT_EQ(monitor.access.value(), WeatherMonitor::Access::denied);
    EXPECT_THAT(log(), HasSubstr("hava: konum alınamadı ("));
    EXPECT_TRUE(pending.empty());
}

TEST_F(WeatherMonitorTest, SwitchingOffCancelsPendingLookUps) {
    monitor.start("Ankara");
    loop.runPending();
    ASSERT_EQ(pending.size(), 1u);
    monitor.stopRefreshing();
    // The flag is set by the function that send() returned, so the monitor must keep that function
    // for as long as the request is open.
    EXPECT_TRUE(pending[0]->cancelled);
    EXPECT_FALSE(monitor.isFetching());
    // An hour covers two refreshes, so a timer left running would have added requests to the list.
    loop.advance(rt::seconds(3600));
    EXPECT_EQ(pending.size(), 1u) << "no refresh while off";

    // A geocoding answer that arrives after the switch-off is dropped.
    monitor.start("Izmir");
    // The loop has not run since start(), so the answer to the look-up is still on its way when
    // the monitor is switched off.
    monitor.stopRefreshing();
    loop.runPending();
    EXPECT_FALSE(monitor.coordinate());
    EXPECT_EQ(pending.size(), 1u);

    // On again with the same city starts over.
    monitor.start("Izmir");
    loop.runPending();
    EXPECT_EQ(pending.size(), 2u);
    // Three look-ups: Ankara once and Izmir twice. The same city is skipped just while the monitor
    // is running, so switching off has to forget it.
    EXPECT_EQ(location.geocoded().size(), 3u);
}

TEST(WeatherOverHttp, FetchesFromTheForecastServiceAndKeepsTheWeatherOnAnErrorStatus) {
    apptest::AppTestServices services;
    services.useEnglish();
    rt::VirtualLoop loop;
    platform::SimLocation location{loop};
    location.addPlace("Ankara", {platform::Coordinate{39.925533, 32.866287}, std::string("Ankara"),
                                 std::nullopt});
    // The handler reads the status for each request, so the test can turn the same server from
    // success to failure.
    std::atomic<int> status{200};
    testsupport::LoopbackHttpServer server([&](const testsupport::LoopbackHttpServer::Request&) {
        return testsupport::LoopbackHttpServer::Answer{
            status.load(),
            forecast(R"("next_1_hours":{"summary":{"symbol_code":"snow"}})", {-2, 1})};
    });
    platform::HttpClient client(loop);
    // Declared after the loop, the location and the client it works with, so it is destroyed
    // before them.
    WeatherMonitor monitor(loop, location, WeatherMonitor::send(client), server.url(""),
                           "VelkaNotch/2.0 (+x)");
    monitor.start("Ankara");
    // The request goes over a real socket, so one pass of the loop is not enough and the test
    // waits for the weather to arrive.
    ASSERT_TRUE(loop.runUntil([&] { return monitor.weather.value().has_value(); }));
    EXPECT_EQ(monitor.weather.value()->symbol, "cloud.snow.fill");
    EXPECT_EQ(monitor.weather.value()->condition, "Snow");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/weatherapi/locationforecast/2.0/compact?lat=39.93&lon=32.87");
    EXPECT_EQ(request.headers.at("user-agent"), "VelkaNotch/2.0 (+x)");

    status = 503;
    loop.advance(rt::seconds(1800));
    // The advance has already started the refresh, so waiting until nothing is being fetched means
    // waiting for the 503 to be dealt with.
    ASSERT_TRUE(loop.runUntil([&] { return !monitor.isFetching(); }));
    EXPECT_EQ(monitor.weather.value()->temperature, -2);
}

TEST(WeatherApp, OpensTheWeatherApplicationOnlyWhenInstalled) {
    platform::SimWorkspace workspace;
    // The simulated workspace has been told of no installed application, so no call may be
    // recorded.
    WeatherMonitor::openApp(workspace);
    EXPECT_TRUE(workspace.calls().empty());
}

}  // namespace
}  // namespace watchers

namespace watchers {
namespace {

// The Linux desktop's location: GeoClue mocked on a private bus, the town
// from the geocoding service and the forecast from the weather service, both
// served on the loopback.
TEST(WeatherMonitorOnGeoClue, ShowsThePlaceAndTheTemperature) {
    apptest::AppTestServices services;
    // Qt needs its application object before an event loop can run, so this comes before the loop.
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
    // A machine without the means for a private bus or the mock skips the test instead of failing
    // it.
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    const std::string service = platform::GeoClueLocation::service;
    const std::string manager = platform::GeoClueLocation::managerPath;
    const std::string client = "/org/freedesktop/GeoClue2/Client/7";
    const std::string fix = client + "/Location/1";
    const std::string mock = "org.freedesktop.DBus.Mock";
    if (!bus.startMock(service, manager, "org.freedesktop.GeoClue2.Manager"))
        GTEST_SKIP() << bus.problem();
    // The manager's GetClient hands out the path of the client object that is added next.
    bus.call(service, manager, mock + ".AddMethod",
             {"", "GetClient", "", "o", "ret = dbus.ObjectPath('" + client + "')"});
    // Start answers at once with the LocationUpdated signal, which carries the old and the new
    // location path. "/" stands for no earlier location, and the second path leads to the object
    // with the coordinates. The two properties are there because a client sets them before it
    // starts.
    bus.call(service, manager, mock + ".AddObject",
             {client, "org.freedesktop.GeoClue2.Client",
              "{'DesktopId': <''>, 'RequestedAccuracyLevel': <uint32 0>}",
              "[('Start', '', '', 'self.EmitSignal(\"org.freedesktop.GeoClue2.Client\", "
              "\"LocationUpdated\", \"oo\", [dbus.ObjectPath(\"/\"), dbus.ObjectPath(\"" +
                  fix + "\")])'), ('Stop', '', '', '')]"});
    // The empty list of methods carries its type, @a(ssss), because the type of an empty array
    // cannot be told from its text.
    bus.call(service, manager, mock + ".AddObject",
             {fix, "org.freedesktop.GeoClue2.Location",
              "{'Latitude': <59.9139>, 'Longitude': <10.7522>, 'Accuracy': <10000.0>}",
              "@a(ssss) []"});

    // One server plays both services: /reverse gets the town for the geocoder, and other paths get
    // the forecast.
    testsupport::LoopbackHttpServer server([](const testsupport::LoopbackHttpServer::Request& r) {
        if (r.path() == "/reverse")
            return testsupport::LoopbackHttpServer::Answer{
                200, R"({"lat":"59.91","lon":"10.75","address":{"city":"Oslo","state":"Oslo"}})"};
        return testsupport::LoopbackHttpServer::Answer{
            200, forecast(R"("next_1_hours":{"summary":{"symbol_code":"clearsky_day"}})", {-4, -1})};
    });
    // It is opened as a system bus but at the private bus's address, so the machine's own location
    // service is not involved.
    platform::dbus::Bus system(loop, platform::dbus::BusKind::system, bus.address());
    platform::HttpClient http(loop);
    platform::WebGeocoder geocoder(http, server.url(""), "VelkaNotch/1.0 (test)");
    platform::GeoClueLocation location(loop, system, geocoder, "velkanotch");
    WeatherMonitor monitor(loop, location, WeatherMonitor::send(http), server.url(""),
                           "VelkaNotch/1.0 (test)");
    monitor.start("");
    // Access is granted as soon as start() returns, before the loop has run, so no question to the
    // user is awaited here.
    EXPECT_EQ(monitor.access.value(), WeatherMonitor::Access::granted);
    // The wait covers the whole chain in real time: the D-Bus calls, the signal, the reading of
    // the position and the HTTP requests.
    ASSERT_TRUE(loop.runUntil([&] { return monitor.weather.value().has_value(); },
                              std::chrono::seconds(15)));
    EXPECT_EQ(monitor.weather.value()->place, "Oslo");
    EXPECT_EQ(monitor.weather.value()->temperature, -4);
    EXPECT_FALSE(monitor.unavailable.value());
}

// No location service on the bus: the weather is unavailable and the log
// says why.
TEST(WeatherMonitorOnGeoClue, WithoutALocationServiceIsUnavailable) {
    apptest::AppTestServices services;
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    // No mock is started on this bus, so GeoClue's name has no owner and no position can come. The
    // unavailable flag, not the weather, has to end the wait below.
    platform::dbus::Bus system(loop, platform::dbus::BusKind::system, bus.address());
    platform::HttpClient http(loop);
    platform::WebGeocoder geocoder(http, "http://127.0.0.1:9", "x");
    platform::GeoClueLocation location(loop, system, geocoder, "velkanotch");
    WeatherMonitor monitor(loop, location, WeatherMonitor::send(http), "http://127.0.0.1:9", "x");
    monitor.start("");
    ASSERT_TRUE(loop.runUntil([&] { return monitor.unavailable.value(); }, std::chrono::seconds(15)));
    EXPECT_FALSE(monitor.weather.value().has_value());
}

}  // namespace
}  // namespace watchers
