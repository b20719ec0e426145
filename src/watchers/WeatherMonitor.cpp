/*
 * Turns a city name or the device's location into coordinates, requests a forecast for them and
 * publishes either the parsed weather or the fact that there is none. start() picks the route;
 * both routes set coordinate_ and end in fetch(), whose answer passes through parse() and
 * describe(). A repeating timer calls fetch() again with the coordinates already known. Callbacks
 * are tied to lifetime_, and answers to look-ups and requests also compare generation_, which
 * stopRefreshing() raises.
 */
#include "watchers/WeatherMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/L10n.h"
#include "app/Log.h"
#include "rt/Json.h"

namespace watchers {

namespace {

using json = nlohmann::json;

// Text of only spaces and tabs becomes empty, which start() takes as a request to use the
// location.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// data → instant → details → air_temperature of one time-series entry.
std::optional<double> airTemperature(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const json* node = &entry;
    // Each level must be an object before the next key is looked up; the first one that is not
    // ends the walk without a value.
    for (const char* key : {"data", "instant", "details"}) {
        auto it = node->find(key);
        if (it == node->end() || !it->is_object()) return std::nullopt;
        node = &*it;
    }
    auto t = node->find("air_temperature");
    if (t == node->end() || !t->is_number()) return std::nullopt;
    const double v = t->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Falls back to "cloudy" at whatever level the data breaks off, so a forecast with a temperature
// but no usable symbol is still shown.
std::string symbolCode(const json& entry) {
    auto data = entry.find("data");
    if (data == entry.end() || !data->is_object()) return "cloudy";
    auto chosen = data->find("next_1_hours");
    // The six-hour block is used only when the one-hour key is absent. A one-hour entry of the
    // wrong type gives "cloudy" instead.
    if (chosen == data->end()) chosen = data->find("next_6_hours");
    if (chosen == data->end() || !chosen->is_object()) return "cloudy";
    auto summary = chosen->find("summary");
    if (summary == chosen->end() || !summary->is_object()) return "cloudy";
    auto code = summary->find("symbol_code");
    if (code == summary->end() || !code->is_string()) return "cloudy";
    return code->get<std::string>();
}

}  // namespace

std::string WeatherMonitor::userAgent(const std::optional<std::string>& shortVersion) {
    return "VelkaNotch/" + shortVersion.value_or("1.0") + " (+https://velkanotch.app/contact)";
}

std::string WeatherMonitor::url(const std::string& host, platform::Coordinate c) {
    char query[96];
    // Two decimals place the request within about a kilometre: 41.0082 and 28.9784 become
    // "?lat=41.01&lon=28.98".
    std::snprintf(query, sizeof query, "?lat=%.2f&lon=%.2f", c.latitude, c.longitude);
    return host + path + query;
}

std::pair<std::string, std::string> WeatherMonitor::describe(const std::string& code) {
    const bool night = code.ends_with("_night");
    // Everything from the first underscore on is cut: "fair_night" gives "fair" with night set.
    // Without an underscore, find() returns npos and the whole code is kept.
    const std::string base = code.substr(0, code.find('_'));
    auto has = [&](const char* part) { return base.find(part) != std::string::npos; };
    // Any code that does not end in "_night" gets the day symbol, including one without a suffix.
    auto pick = [night](const char* n, const char* d) { return std::string(night ? n : d); };
    if (base == "clearsky") return {pick("moon.stars.fill", "sun.max.fill"), app::L("Açık hava")};
    if (base == "fair") return {pick("cloud.moon.fill", "cloud.sun.fill"), app::L("Az bulutlu")};
    if (base == "partlycloudy")
        return {pick("cloud.moon.fill", "cloud.sun.fill"), app::L("Parçalı bulutlu")};
    if (base == "cloudy") return {"cloud.fill", app::L("Bulutlu")};
    if (base == "fog") return {"cloud.fog.fill", app::L("Sisli")};
    // From here on parts of the name are matched and the first hit wins, so the order matters.
    // "heavyrainshowersandthunder" must count as thunder, and "lightrainshowers" as showers rather
    // than light rain. Plain "rain" comes after the other rain tests because it is contained in
    // them.
    if (has("thunder")) return {"cloud.bolt.rain.fill", app::L("Gök gürültülü")};
    if (has("sleet")) return {"cloud.sleet.fill", app::L("Karla karışık yağmur")};
    if (has("snow")) return {"cloud.snow.fill", app::L("Karlı")};
    if (has("heavyrain")) return {"cloud.heavyrain.fill", app::L("Şiddetli yağmur")};
    if (has("rainshowers"))
        return {pick("cloud.moon.rain.fill", "cloud.sun.rain.fill"), app::L("Sağanak")};
    if (has("lightrain")) return {"cloud.drizzle.fill", app::L("Hafif yağmur")};
    if (has("rain")) return {"cloud.rain.fill", app::L("Yağmurlu")};
    return {"cloud.fill", app::L("Bulutlu")};
}

std::optional<WeatherMonitor::Weather> WeatherMonitor::parse(const std::string& body,
                                                             rt::WallTime now) {
    auto parsed = rt::parseJson(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& root = *parsed;
    auto properties = root.find("properties");
    if (properties == root.end() || !properties->is_object()) return std::nullopt;
    auto series = properties->find("timeseries");
    if (series == properties->end() || !series->is_array() || series->empty()) return std::nullopt;
    const json& first = (*series)[0];
    // The first entry supplies the current temperature, so without one there the whole answer is
    // rejected. Later entries without a temperature are merely skipped.
    auto temperature = airTemperature(first);
    if (!temperature) return std::nullopt;
    Weather w;
    w.temperature = *temperature;
    // This counts entries, not hours, and includes the first, so the current temperature lies
    // between low and high. Entries of 12, 15, none and 9 give a high of 15 and a low of 9.
    const size_t count = std::min<size_t>(24, series->size());
    for (size_t i = 0; i < count; ++i) {
        auto t = airTemperature((*series)[i]);
        if (!t) continue;
        w.high = w.high ? std::max(*w.high, *t) : *t;
        w.low = w.low ? std::min(*w.low, *t) : *t;
    }
    std::tie(w.symbol, w.condition) = describe(symbolCode(first));
    w.updated = now;
    return w;
}

void WeatherMonitor::openApp(platform::Workspace& workspace) {
    if (auto app = workspace.urlForApplication("com.apple.weather"))
        workspace.openApplication(*app);
}

// The client is captured by reference and must outlive the returned function.
WeatherMonitor::Send WeatherMonitor::send(platform::HttpClient& client) {
    return [&client](const Request& request, Completion done) {
        platform::HttpRequest http;
        http.url = request.url;
        http.headers = request.headers;
        http.timeout = std::chrono::milliseconds(long(request.timeoutSeconds * 1000));
        auto task =
            client.send(std::move(http), [done = std::move(done)](platform::HttpResponse response) {
                // An error status is an answer that does not parse, not a
                // transport failure: the log line then names nothing.
                if (response.failed())
                    done(std::nullopt, response.error);
                else if (!response.success())
                    done(std::string(), "");
                else
                    done(std::move(response.body), "");
            });
        // The returned function keeps the task, so the caller can cancel the request for as long
        // as it holds on to the function.
        return std::function<void()>([task]() mutable { task.cancel(); });
    };
}

WeatherMonitor::WeatherMonitor(rt::MainLoop& loop, platform::Location& location, Send send,
                               std::string host, std::string userAgent)
    : loop_(loop),
      location_(location),
      send_(std::move(send)),
      host_(std::move(host)),
      userAgent_(std::move(userAgent)) {}

WeatherMonitor::~WeatherMonitor() {
    if (cancelFetch_) cancelFetch_();
}

void WeatherMonitor::start(const std::string& cityText) {
    const std::string city = trimmed(cityText);
    // A repeated start with the same city leaves the running refresh alone. After stopRefreshing()
    // the timer is no longer valid, so the same city starts afresh.
    if (timer_.isValid() && city == city_) return;
    city_ = city;
    // Otherwise the timer could go on fetching weather for the previous place while the new one is
    // being looked up.
    coordinate_.reset();
    if (!city.empty()) {
        geocode(city);
    } else {
        // Subscribed once, on the first start without a city, and kept through later starts. The
        // location and authorization handlers therefore check city_ and the timer themselves.
        if (delegate_.size() == 0) {
            delegate_ += location_.authorizationChanges().sink(lifetime_.guard(
                [this](platform::LocationAuthorization s) { authorizationChanged(s); }));
            delegate_ += location_.locations().sink(lifetime_.guard(
                [this](const std::vector<platform::Coordinate>& l) { locationsUpdated(l); }));
            delegate_ += location_.failures().sink(lifetime_.guard([this](const std::string& error) {
                app::Log::write("hava: konum alınamadı (" + error + ")");
                // With coordinates already known a failed location does not matter, because
                // fetch() can go on using them.
                if (!coordinate_) unavailable = true;
            }));
        }
        const auto status = location_.authorizationStatus();
        access = platform::locationAccess(status);
        if (status == platform::LocationAuthorization::notDetermined) {
            // No location is requested yet; authorizationChanged() does that once access is
            // granted.
            location_.requestWhenInUseAuthorization();
            questionWait_.cancel();
            questionWait_ = loop_.after(questionPatience, lifetime_.guard([this] {
                // Any answer to the question moves access away from unknown, and then this does
                // nothing.
                if (access.value() == Access::unknown && !coordinate_) unavailable = true;
            }));
        } else
            location_.requestLocation();
    }
    timer_.invalidate();
    // The timer does not fetch at once; the first fetch comes from the geocoding or location
    // answer.
    timer_ = loop_.every(std::chrono::seconds(1800), lifetime_.guard([this] {
        // Without coordinates fetch() returns immediately, so the location is asked for again and
        // its answer leads to the fetch.
        if (city_.empty() && !coordinate_) location_.requestLocation();
        fetch();
    }));
}

void WeatherMonitor::stopRefreshing() {
    timer_.invalidate();
    questionWait_.cancel();
    // An answer of this start must not arrive after the switch-off.
    ++generation_;
    if (cancelFetch_) {
        // The member is emptied before the call, so code reached from the cancellation does not
        // find the same function again.
        auto cancel = std::move(cancelFetch_);
        cancelFetch_ = nullptr;
        cancel();
    }
    // A cancelled request never reports back, so the flag must be reset here or each later fetch()
    // would return at its first line.
    fetching_ = false;
}

void WeatherMonitor::authorizationChanged(platform::LocationAuthorization status) {
    access = platform::locationAccess(status);
    // A valid timer stands for "switched on": permission granted after a stop, or while a city is
    // set, must not trigger a location request.
    if (access.value() == Access::granted && city_.empty() && timer_.isValid())
        location_.requestLocation();
}

void WeatherMonitor::locationsUpdated(const std::vector<platform::Coordinate>& locations) {
    if (locations.empty() || !city_.empty() || !timer_.isValid()) return;
    coordinate_ = locations.back();
    const uint64_t generation = generation_;
    location_.reverseGeocode(
        *coordinate_, app::L10n::isEnglish() ? "en_US" : "tr_TR",
        lifetime_.guard([this, generation](std::optional<platform::Placemark> placemark) {
            if (generation != generation_) return;
            place_.reset();
            // The administrative area stands in when there is no locality. Without a placemark the
            // weather is still fetched and simply carries no place.
            if (placemark)
                place_ = placemark->locality ? placemark->locality : placemark->administrativeArea;
            fetch();
        }));
}

void WeatherMonitor::geocode(const std::string& city) {
    const uint64_t generation = generation_;
    location_.geocode(city, lifetime_.guard([this, generation,
                                             city](std::optional<platform::Placemark> placemark) {
        if (generation != generation_) return;
        if (placemark && placemark->location) {
            coordinate_ = placemark->location;
            // The service's own name for the city is preferred; the text from the setting is used
            // when it gives none.
            place_ = placemark->locality.value_or(city);
            fetch();
        } else {
            app::Log::write("hava: şehir bulunamadı");
            unavailable = true;
        }
    }));
}

void WeatherMonitor::fetch() {
    // One request at a time: a tick that comes while one is open is skipped, not queued.
    if (!coordinate_ || fetching_) return;
    fetching_ = true;
    Request request{url(host_, *coordinate_), {{"User-Agent", userAgent_}}, 60};
    const uint64_t generation = generation_;
    cancelFetch_ = send_(
        request,
        lifetime_.guard([this, generation](std::optional<std::string> body, std::string error) {
            if (generation != generation_) return;
            // The request is finished, so neither stopRefreshing() nor the destructor should try
            // to cancel it.
            cancelFetch_ = nullptr;
            fetching_ = false;
            auto result = body ? parse(*body, loop_.wallNow()) : std::nullopt;
            if (!result) {
                app::Log::write("hava: alınamadı " + error);
                // The last weather stays published; only this flag tells that it was not renewed.
                unavailable = true;
                return;
            }
            // parse() knows nothing of the place, so it is filled in here from the last look-up.
            result->place = place_;
            weather = std::move(result);
            unavailable = false;
        }));
}

}  // namespace watchers
