#pragma once
// The weather for the hub's tile: the temperature now, the highest and
// lowest of the coming hours, a condition with its symbol, and the place.
// The place comes from the city setting (forward geocoding) or, without a
// city, from the Mac's location; the forecast is fetched from the forecast
// service every 30 minutes.
//
// Switching the weather off cancels whatever is still under way (a
// geocoding answer or a forecast request), so nothing of an abandoned start
// lands later. Main thread only; every callback holds the monitor weakly.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/Location.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace watchers {

class WeatherMonitor {
public:
    struct Weather {
        double temperature = 0;
        std::optional<double> high;
        std::optional<double> low;
        std::string symbol;
        std::string condition;
        std::optional<std::string> place;
        rt::WallTime updated;
        bool operator==(const Weather&) const = default;
    };
    using Access = platform::LocationAccess;

    struct Request {
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        double timeoutSeconds = 60;
    };
    // The body (none on a transport failure) and the failure's description.
    using Completion = std::function<void(std::optional<std::string> body, std::string error)>;
    // Sends a GET; `done` runs on the main thread. Calling the returned
    // function cancels the request: `done` then never runs.
    using Send = std::function<std::function<void()>(const Request&, Completion)>;

    static constexpr const char* defaultHost = "https://api.met.no";
    // The bundle's information entry that names another forecast host.
    static constexpr const char* hostKey = "VelkaWeatherHost";
    // A location question still open this long after it was asked is one
    // nobody is answering: the tile stops saying the weather is loading.
    static constexpr rt::Duration questionPatience = std::chrono::seconds(30);
    static constexpr const char* path = "/weatherapi/locationforecast/2.0/compact";

    static std::string userAgent(const std::optional<std::string>& shortVersion);
    static std::string url(const std::string& host, platform::Coordinate coordinate);
    static std::optional<Weather> parse(const std::string& body, rt::WallTime now);
    // (symbol, condition through L) for a forecast symbol code.
    static std::pair<std::string, std::string> describe(const std::string& code);
    static void openApp(platform::Workspace& workspace);
    // Requests through the application's HTTP client.
    static Send send(platform::HttpClient& client);

    WeatherMonitor(rt::MainLoop& loop, platform::Location& location, Send send, std::string host,
                   std::string userAgent);
    ~WeatherMonitor();
    WeatherMonitor(const WeatherMonitor&) = delete;
    WeatherMonitor& operator=(const WeatherMonitor&) = delete;

    rt::Published<std::optional<Weather>> weather;
    rt::Published<Access> access{Access::unknown};
    // The last attempt found no weather (no network, no place, an answer that
    // does not parse); cleared by the next weather that arrives.
    rt::Published<bool> unavailable{false};

    void start(const std::string& city);
    // The weather switched off: the refresh stops and pending look-ups are
    // cancelled; the last weather stays.
    void stopRefreshing();

    bool isRunning() const { return timer_.isValid(); }
    bool isFetching() const { return fetching_; }
    const std::optional<platform::Coordinate>& coordinate() const { return coordinate_; }
    const std::optional<std::string>& place() const { return place_; }

private:
    void geocode(const std::string& city);
    void fetch();
    void locationsUpdated(const std::vector<platform::Coordinate>& locations);
    void authorizationChanged(platform::LocationAuthorization status);

    rt::MainLoop& loop_;
    platform::Location& location_;
    Send send_;
    std::string host_;
    std::string userAgent_;
    std::optional<platform::Coordinate> coordinate_;
    std::optional<std::string> place_;
    rt::Timer timer_;
    rt::WorkItem questionWait_;
    bool fetching_ = false;
    std::string city_;
    std::function<void()> cancelFetch_;
    // Bumped by every switch-off: answers asked for before it are dropped.
    uint64_t generation_ = 0;
    rt::Subscriptions delegate_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
