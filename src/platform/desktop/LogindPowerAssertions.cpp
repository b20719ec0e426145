#include "platform/desktop/LogindPowerAssertions.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <thread>

namespace platform {

// One Inhibit request. Main thread only: the thread that asks the bus
// hands its result back through the main loop.
struct LogindPowerAssertions::Request {
    Done done;
    // The caller has its answer (the inhibitor, a refusal, or no answer in
    // time).
    bool answered = false;
    // The thread that asks the bus has finished.
    bool finished = false;
    rt::WorkItem deadline;
};

namespace {

using Clock = std::chrono::steady_clock;
using Unavailable = PowerAssertions::Unavailable;

// What the thread that asks the bus finds: an inhibitor's descriptor, or -1
// and why not.
struct Answer {
    int fd = -1;
    Unavailable reason = Unavailable::refused;
    std::string detail;
};

// What libdbus would take for the system bus, read here because its own
// lookup connects at the same time.
std::string systemBusAddress() {
    const char* given = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return given && *given ? given : "unix:path=/var/run/dbus/system_bus_socket";
}

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

std::string describe(const DBusError& error, const std::string& otherwise) {
    return dbus_error_is_set(&error) && error.message ? std::string(error.message) : otherwise;
}

bool named(const DBusError& error, std::initializer_list<const char*> names) {
    if (!dbus_error_is_set(&error) || !error.name) return false;
    for (const char* name : names)
        if (std::strcmp(error.name, name) == 0) return true;
    return false;
}

// Why a call to the bus failed: no answer in time, the bus going away, or,
// for a call to the login manager, its absence.
Unavailable failedCall(const DBusError& error, bool toLoginManager) {
    if (!dbus_error_is_set(&error) || named(error, {DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_TIMED_OUT}))
        return Unavailable::noAnswer;
    if (named(error, {DBUS_ERROR_DISCONNECTED, DBUS_ERROR_NO_SERVER, DBUS_ERROR_NO_NETWORK}))
        return Unavailable::noSystemBus;
    if (toLoginManager && named(error, {DBUS_ERROR_SERVICE_UNKNOWN, DBUS_ERROR_NAME_HAS_NO_OWNER,
                                        DBUS_ERROR_UNKNOWN_OBJECT, DBUS_ERROR_UNKNOWN_INTERFACE,
                                        DBUS_ERROR_UNKNOWN_METHOD}))
        return Unavailable::noLoginManager;
    return toLoginManager ? Unavailable::refused : Unavailable::noSystemBus;
}

// Asks the login manager for an idle inhibitor over a private connection,
// giving up at `deadline`.
// libdbus honours a call's time-out only once the connection is
// authenticated, so the handshake is driven here, one bounded step at a
// time.
Answer inhibit(const std::string& address, const std::string& why, Clock::time_point deadline) {
    Answer answer;
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &failure);
    if (!bus) {
        answer.reason = Unavailable::noSystemBus;
        answer.detail = "no system bus (" + describe(failure, address) + ")";
        dbus_error_free(&failure);
        return answer;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    DBusMessage* hello = nullptr;
    DBusMessage* call = nullptr;
    DBusMessage* reply = nullptr;
    while (!dbus_connection_get_is_authenticated(bus) && remainingMs(deadline) > 0)
        if (!dbus_connection_read_write(bus, remainingMs(deadline))) break;
    if (!dbus_connection_get_is_authenticated(bus)) {
        const bool connected = dbus_connection_get_is_connected(bus);
        answer.reason = connected ? Unavailable::noAnswer : Unavailable::noSystemBus;
        answer.detail = connected ? "no answer from the system bus" : "the system bus closed the connection";
    } else {
        hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "Hello");
        DBusMessage* registered =
            hello ? dbus_connection_send_with_reply_and_block(bus, hello, std::max(1, remainingMs(deadline)),
                                                              &failure)
                  : nullptr;
        if (!registered) {
            answer.reason = failedCall(failure, false);
            answer.detail = describe(failure, "no answer from the system bus");
        } else {
            dbus_message_unref(registered);
            call = dbus_message_new_method_call("org.freedesktop.login1", "/org/freedesktop/login1",
                                                "org.freedesktop.login1.Manager", "Inhibit");
            const char* what = "idle";
            const char* who = "VelkaNotch";
            const char* reason = why.c_str();
            const char* mode = "block";
            if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who,
                                                 DBUS_TYPE_STRING, &reason, DBUS_TYPE_STRING, &mode,
                                                 DBUS_TYPE_INVALID))
                reply = dbus_connection_send_with_reply_and_block(
                    bus, call, std::max(1, remainingMs(deadline)), &failure);
            if (!reply) {
                answer.reason = failedCall(failure, true);
                answer.detail = describe(failure, "no answer from the login manager");
            } else if (!dbus_message_get_args(reply, &failure, DBUS_TYPE_UNIX_FD, &answer.fd,
                                              DBUS_TYPE_INVALID)) {
                answer.reason = Unavailable::refused;
                answer.detail = "the login manager gave no descriptor";
                answer.fd = -1;
            } else {
                // Our own copy, closed on exec like every other descriptor.
                ::fcntl(answer.fd, F_SETFD, FD_CLOEXEC);
            }
        }
    }
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    if (hello) dbus_message_unref(hello);
    dbus_error_free(&failure);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return answer;
}

}  // namespace

LogindPowerAssertions::LogindPowerAssertions(rt::MainLoop& loop, std::optional<std::string> address)
    : loop_(loop), address_(address ? std::move(*address) : systemBusAddress()) {}

LogindPowerAssertions::~LogindPowerAssertions() {
    for (const auto& [id, fd] : fds_) ::close(fd);
}

void LogindPowerAssertions::create(std::string_view type, std::string_view name, Done done) {
    // Every assertion type the application takes keeps the machine from
    // idling; logind has one inhibitor for that.
    (void)type;
    if (unanswered_ && !unanswered_->finished) {
        loop_.post([done = std::move(done)] {
            done({.id = std::nullopt,
                  .reason = Unavailable::noAnswer,
                  .detail = "the system bus has not answered an earlier request"});
        });
        return;
    }
    auto request = std::make_shared<Request>();
    request->done = std::move(done);
    unanswered_ = request;
    std::weak_ptr<char> alive = alive_;

    // The main loop gives up at the deadline; the thread a little before, so
    // that its own reason (which step went unanswered) is the one told.
    request->deadline = loop_.after(std::chrono::milliseconds(kTimeoutMs),
                                    [weak = std::weak_ptr<Request>(request), alive] {
        auto request = weak.lock();
        if (alive.expired() || !request || request->answered) return;
        request->answered = true;
        auto answer = std::move(request->done);
        answer({.id = std::nullopt,
                .reason = Unavailable::noAnswer,
                .detail = "no answer from the system bus within " + std::to_string(kTimeoutMs / 1000) + " s"});
    });
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs - 250);
    // Detached: a bus that never lets the connection through would keep a
    // joined thread, and with it the application, waiting. The thread
    // touches nothing but its copies; its answer is looked at on the main
    // thread, where this object's going is known.
    std::thread([this, request, alive, poster = loop_.poster(), address = address_,
                 why = std::string(name), deadline] {
        auto answer = std::make_shared<Answer>(inhibit(address, why, deadline));
        const bool posted = poster->post([this, request, alive, answer] {
            request->finished = true;
            if (alive.expired() || request->answered) {
                if (answer->fd >= 0) ::close(answer->fd);
                return;
            }
            request->answered = true;
            request->deadline.cancel();
            auto done = std::move(request->done);
            if (answer->fd < 0) {
                done({.id = std::nullopt, .reason = answer->reason, .detail = answer->detail});
                return;
            }
            const uint32_t id = next_++;
            fds_[id] = answer->fd;
            done({.id = id});
        });
        if (!posted && answer->fd >= 0) ::close(answer->fd);
    }).detach();
}

void LogindPowerAssertions::release(uint32_t id) {
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    ::close(it->second);
    fds_.erase(it);
}

}  // namespace platform
