/*
 * Answers one location request at a time through a GeoClue client. A request goes from the bus
 * connection to a client, its properties, Start, a location object and that object's coordinate,
 * with replies and signals driving it from step to step. `wanted_` marks a request in progress,
 * and later steps check it because the deadline may have ended the request meanwhile. Success and
 * failure both stop the client but keep its path for the next request.
 */
#include "platform/desktop/network/GeoClueLocation.h"

#include <cmath>

namespace platform {

namespace {

constexpr const char* kGeoClueManager = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClient = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocation = "org.freedesktop.GeoClue2.Location";
constexpr const char* kAccessDenied = "org.freedesktop.DBus.Error.AccessDenied";

}  // namespace

GeoClueLocation::GeoClueLocation(rt::MainLoop& loop, dbus::Bus& system, WebGeocoder& geocoder,
                                 std::string desktopId, rt::Duration patience)
    : loop_(loop),
      bus_(system),
      geocoder_(geocoder),
      desktopId_(std::move(desktopId)),
      patience_(patience) {
    // GeoClue going away (or restarting) drops its clients: the next request
    // makes a new one.
    owner_ = bus_.watchName(service, lifetime_.guard([this](const std::string& owner) {
        if (!owner.empty()) return;
        client_.clear();
        // This subscription is bound to the old client's path, so it goes with it.
        updates_ = rt::Subscription();
    }));
}

GeoClueLocation::~GeoClueLocation() {
    if (wanted_) stopClient();
}

void GeoClueLocation::requestLocation() {
    if (wanted_) return;
    wanted_ = true;
    // One deadline covers the whole chain, the wait for the bus included.
    deadline_ = loop_.after(patience_, lifetime_.guard([this] {
        fail(bus_.connected().value() ? "no location found in time" : "no system bus");
    }));
    if (bus_.connected().value()) {
        proceed();
        return;
    }
    // At start the bus may still be connecting: go on once it is up (on the
    // loop's next turn, when the connection is in place for calls).
    waitingForBus_ = true;
    connection_ = bus_.connected().publisher().sink(lifetime_.guard([this](bool up) {
        if (!up || !waitingForBus_) return;
        waitingForBus_ = false;
        loop_.post(lifetime_.guard([this] {
            // Dropped here and not in the handler above, which belongs to this very subscription.
            connection_ = rt::Subscription();
            if (wanted_) proceed();
        }));
    }));
}

void GeoClueLocation::proceed() {
    if (client_.empty())
        makeClient();
    else
        startClient();
}

void GeoClueLocation::makeClient() {
    dbus::Call call{service, managerPath, kGeoClueManager, "GetClient", {}};
    // GeoClue is started by the bus when it is installed and not running.
    call.autoStart = true;
    call.timeout = std::chrono::seconds(10);
    bus_.call(std::move(call), lifetime_.guard([this](dbus::Reply reply) {
        if (!wanted_) return;
        if (!reply.ok()) {
            refused(*reply.error);
            return;
        }
        const auto path = reply.args[0].text();
        if (!path || path->empty() || path->front() != '/') {
            fail("GeoClue gave no client");
            return;
        }
        client_ = *path;
        dbus::SignalMatch match;
        match.sender = service;
        match.path = client_;
        match.interface = kClient;
        match.member = "LocationUpdated";
        // Subscribed before Start is sent, so the first update cannot be missed. The signal
        // carries the old location's path, then the new one.
        updates_ = bus_.subscribe(match, lifetime_.guard([this](const dbus::Signal& signal) {
            if (auto path = signal.args[1].text()) located(*path);
        }));
        // GeoClue refuses to start a client that does not name its
        // application, and gives the accuracy asked for at most.
        bus_.set(service, client_, kClient, "DesktopId", dbus::Value::of(desktopId_),
                 [](dbus::Reply) {});
        // Start waits for this reply only: messages on one connection keep their order, so
        // DesktopId reaches GeoClue first. The result of either set is not looked at; a refusal
        // shows in the reply to Start.
        bus_.set(service, client_, kClient, "RequestedAccuracyLevel",
                 dbus::Value::of(cityAccuracy), lifetime_.guard([this](dbus::Reply) {
                     if (wanted_) startClient();
                 }));
    }));
}

void GeoClueLocation::startClient() {
    bus_.call({service, client_, kClient, "Start", {}}, lifetime_.guard([this](dbus::Reply reply) {
        if (!wanted_) return;
        if (!reply.ok()) {
            refused(*reply.error);
            return;
        }
        // A client started again may already hold the location it found
        // before, and then announces no new one until it moves.
        bus_.get(service, client_, kClient, "Location", lifetime_.guard([this](dbus::Reply held) {
            if (!held.ok()) return;
            if (auto path = held.args[0].text()) located(*path);
        }));
    }));
}

void GeoClueLocation::located(const std::string& path) {
    if (!wanted_ || path.empty() || path == "/") return;
    // The signal and the held location can both lead here for one request. The first reply with a
    // coordinate clears `wanted_`, and the other returns at the check.
    bus_.getAll(service, path, kLocation, lifetime_.guard([this](dbus::Reply reply) {
        if (!wanted_) return;
        if (!reply.ok()) {
            fail(reply.error->message);
            return;
        }
        const auto coordinate = coordinateIn(reply.args[0]);
        if (!coordinate) {
            fail("GeoClue gave no coordinate");
            return;
        }
        // Cleared before the send, so a listener may ask for a new location from its handler.
        wanted_ = false;
        deadline_.cancel();
        stopClient();
        locations_.send({*coordinate});
    }));
}

std::optional<Coordinate> GeoClueLocation::coordinateIn(const dbus::Value& properties) {
    const auto latitude = properties.member("Latitude").number();
    const auto longitude = properties.member("Longitude").number();
    // NaN needs the finite check, as it would pass both range comparisons. The limits themselves
    // are valid: latitude 90 passes, 90.5 does not.
    if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude) ||
        std::fabs(*latitude) > 90 || std::fabs(*longitude) > 180)
        return std::nullopt;
    return Coordinate{*latitude, *longitude};
}

void GeoClueLocation::refused(const dbus::Error& error) {
    if (error.missingService()) {
        fail(noService);
        return;
    }
    // The status changes only on the first denial; later ones still fail their request but
    // announce nothing new.
    if (error.name == kAccessDenied && status_ != LocationAuthorization::denied) {
        status_ = LocationAuthorization::denied;
        changes_.send(status_);
    }
    fail(error.message.empty() ? error.name : error.message);
}

void GeoClueLocation::fail(const std::string& why) {
    // Several paths can fail the same request, such as the deadline and a late reply; only the
    // first is reported.
    if (!wanted_) return;
    wanted_ = false;
    waitingForBus_ = false;
    deadline_.cancel();
    stopClient();
    failures_.send(why);
}

void GeoClueLocation::stopClient() {
    if (client_.empty()) return;
    bus_.call({service, client_, kClient, "Stop", {}}, [](dbus::Reply) {});
}

}  // namespace platform
