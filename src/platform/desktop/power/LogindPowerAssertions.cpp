#include "platform/desktop/power/LogindPowerAssertions.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace platform {

// One Inhibit request; main thread only.
struct LogindPowerAssertions::Request {
    std::string why;
    Done done;
    // The caller has its answer (the inhibitor, a refusal, or no answer in
    // time).
    bool answered = false;
    // The bus still has the call, or the request still waits to connect.
    bool inFlight = true;
    rt::WorkItem deadline;
    rt::Subscription connecting;
};

namespace {

using Unavailable = PowerAssertions::Unavailable;

// Whether the bus's last failure says it is not there at all (rather than
// there and not letting us in: its own time limit ran out, or its queue of
// new connections is full).
bool busMissing(const std::string& lastError) {
    if (lastError.empty() || lastError == "the bus did not answer in time") return false;
    // The connection's own words carry the system's text for the error.
    return lastError.find(g_strerror(EAGAIN)) == std::string::npos;
}

Unavailable reasonFor(const dbus::Error& error) {
    const std::string& name = error.name;
    if (name == dbus::Error::timeout || name == dbus::Error::noReply) return Unavailable::noAnswer;
    if (name == dbus::Error::notConnected) return Unavailable::noSystemBus;
    if (name == dbus::Error::serviceUnknown || name == dbus::Error::unknownMethod ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.UnknownObject" ||
        name == "org.freedesktop.DBus.Error.UnknownInterface")
        return Unavailable::noLoginManager;
    return Unavailable::refused;
}

}  // namespace

LogindPowerAssertions::LogindPowerAssertions(rt::MainLoop& loop, dbus::Bus& system)
    : loop_(loop), bus_(system) {}

LogindPowerAssertions::~LogindPowerAssertions() {
    for (const auto& [id, fd] : fds_) ::close(fd);
}

void LogindPowerAssertions::create(std::string_view type, std::string_view name, Done done) {
    // Every assertion type the application takes keeps the machine from
    // idling; logind has one inhibitor for that.
    (void)type;
    if (unanswered_ && unanswered_->inFlight) {
        loop_.post([done = std::move(done)] {
            done({.id = std::nullopt,
                  .reason = Unavailable::noAnswer,
                  .detail = "the system bus has not answered an earlier request"});
        });
        return;
    }
    auto request = std::make_shared<Request>();
    request->why = std::string(name);
    request->done = std::move(done);
    unanswered_ = request;
    std::weak_ptr<Request> weak = request;
    request->deadline =
        loop_.after(std::chrono::milliseconds(kTimeoutMs), lifetime_.guard([this, weak] {
            auto request = weak.lock();
            if (!request || request->answered) return;
            // Still connecting: a bus that refused says so, one that hangs
            // gave no answer.
            const std::string why = bus_.lastError();
            const bool refused = !bus_.connected().value() && busMissing(why);
            request->connecting.cancel();
            if (!bus_.connected().value()) request->inFlight = false;
            answer(request, {.id = std::nullopt,
                             .reason = refused ? Unavailable::noSystemBus : Unavailable::noAnswer,
                             .detail = refused ? "no system bus (" + why + ")"
                                               : "no answer from the system bus within " +
                                                     std::to_string(kTimeoutMs / 1000) + " s"});
        }));
    if (bus_.connected().value()) {
        ask(request);
        return;
    }
    // A bus known to be missing answers at once; one that is still being
    // reached is waited for.
    if (const std::string why = bus_.lastError(); busMissing(why)) {
        request->inFlight = false;
        loop_.post(lifetime_.guard([this, request, why] {
            answer(request, {.id = std::nullopt,
                             .reason = Unavailable::noSystemBus,
                             .detail = "no system bus (" + why + ")"});
        }));
        return;
    }
    request->connecting =
        bus_.connected().publisher().sink(lifetime_.guard([this, weak](const bool& up) {
            auto request = weak.lock();
            if (!up || !request || request->answered) return;
            // Not from inside the delivery: the subscription is dropped there.
            loop_.post(lifetime_.guard([this, request] {
                request->connecting.cancel();
                if (!request->answered) ask(request);
            }));
        }));
}

void LogindPowerAssertions::ask(const std::shared_ptr<Request>& request) {
    dbus::Call call;
    call.destination = "org.freedesktop.login1";
    call.path = "/org/freedesktop/login1";
    call.interface = "org.freedesktop.login1.Manager";
    call.method = "Inhibit";
    call.args = dbus::Value::tuple({dbus::Value::of("idle"), dbus::Value::of("VelkaNotch"),
                                    dbus::Value::of(request->why), dbus::Value::of("block")});
    // Shorter than the deadline, so the bus's own reason is the one told.
    call.timeout = std::chrono::milliseconds(kTimeoutMs - 250);
    // The reply's descriptors close with it unless taken: a late inhibitor,
    // or one for an object that went, is dropped that way.
    bus_.call(std::move(call), lifetime_.guard([this, request](dbus::Reply reply) {
        request->inFlight = false;
        if (request->answered) return;
        if (!reply.ok()) {
            answer(request, {.id = std::nullopt,
                             .reason = reasonFor(*reply.error),
                             .detail = reply.error->message});
            return;
        }
        const auto index = reply.args[0].integer();
        const int fd = index && *index >= 0 ? reply.fds.take(size_t(*index)) : -1;
        if (fd < 0) {
            answer(request, {.id = std::nullopt,
                             .reason = Unavailable::refused,
                             .detail = "the login manager gave no descriptor"});
            return;
        }
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        const uint32_t id = next_++;
        fds_[id] = fd;
        answer(request, {.id = id});
    }));
}

void LogindPowerAssertions::answer(const std::shared_ptr<Request>& request, Outcome outcome) {
    if (request->answered) return;
    request->answered = true;
    request->deadline.cancel();
    request->connecting.cancel();
    auto done = std::move(request->done);
    if (done) done(std::move(outcome));
}

void LogindPowerAssertions::release(uint32_t id) {
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    ::close(it->second);
    fds_.erase(it);
}

}  // namespace platform
