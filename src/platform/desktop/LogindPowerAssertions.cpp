#include "platform/desktop/LogindPowerAssertions.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

// One Inhibit request, shared by the caller and the thread that asks the
// bus; whoever comes last cleans up.
struct LogindPowerAssertions::Request {
    std::mutex mutex;
    std::condition_variable answered;
    bool finished = false;
    // The caller stopped waiting: an inhibitor that still arrives is closed.
    bool abandoned = false;
    int fd = -1;
    std::string error;
};

namespace {

using Clock = std::chrono::steady_clock;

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

// Asks the login manager for an idle inhibitor over a private connection,
// giving up at `deadline`: the inhibitor's descriptor, or -1 with `error`.
// libdbus honours a call's time-out only once the connection is
// authenticated, so the handshake is driven here, one bounded step at a
// time.
int inhibit(const std::string& address, const std::string& why, Clock::time_point deadline,
            std::string& error) {
    DBusError failure;
    dbus_error_init(&failure);
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &failure);
    if (!bus) {
        error = "no system bus (" + describe(failure, address) + ")";
        dbus_error_free(&failure);
        return -1;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    int fd = -1;
    DBusMessage* hello = nullptr;
    DBusMessage* call = nullptr;
    DBusMessage* reply = nullptr;
    while (!dbus_connection_get_is_authenticated(bus) && remainingMs(deadline) > 0)
        if (!dbus_connection_read_write(bus, remainingMs(deadline))) break;
    if (!dbus_connection_get_is_authenticated(bus)) {
        error = dbus_connection_get_is_connected(bus) ? "no answer from the system bus"
                                                      : "the system bus closed the connection";
    } else {
        hello = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                             "org.freedesktop.DBus", "Hello");
        DBusMessage* registered =
            hello ? dbus_connection_send_with_reply_and_block(bus, hello, std::max(1, remainingMs(deadline)),
                                                              &failure)
                  : nullptr;
        if (!registered) {
            error = describe(failure, "no answer from the system bus");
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
                error = describe(failure, "no answer from the login manager");
            } else if (!dbus_message_get_args(reply, &failure, DBUS_TYPE_UNIX_FD, &fd,
                                              DBUS_TYPE_INVALID)) {
                error = "the login manager gave no descriptor";
                fd = -1;
            } else {
                // Our own copy, closed on exec like every other descriptor.
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        }
    }
    if (reply) dbus_message_unref(reply);
    if (call) dbus_message_unref(call);
    if (hello) dbus_message_unref(hello);
    dbus_error_free(&failure);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return fd;
}

}  // namespace

LogindPowerAssertions::LogindPowerAssertions(std::optional<std::string> address)
    : address_(address ? std::move(*address) : systemBusAddress()) {}

LogindPowerAssertions::~LogindPowerAssertions() {
    for (const auto& [id, fd] : fds_) ::close(fd);
}

std::optional<uint32_t> LogindPowerAssertions::create(std::string_view type, std::string_view name) {
    // Every assertion type the application takes keeps the machine from
    // idling; logind has one inhibitor for that.
    (void)type;
    if (unanswered_) {
        std::lock_guard lock(unanswered_->mutex);
        if (!unanswered_->finished) {
            error_ = "the system bus has not answered an earlier request";
            return std::nullopt;
        }
    }
    unanswered_.reset();

    auto request = std::make_shared<Request>();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // Detached: a bus that never lets the connection through would keep a
    // joined thread, and with it the application, waiting. The thread shares
    // nothing with this object but the request.
    std::thread([request, address = address_, why = std::string(name), deadline] {
        std::string error;
        int fd = inhibit(address, why, deadline, error);
        std::lock_guard lock(request->mutex);
        if (request->abandoned && fd >= 0) {
            ::close(fd);
            fd = -1;
        }
        request->fd = fd;
        request->error = std::move(error);
        request->finished = true;
        request->answered.notify_all();
    }).detach();

    std::unique_lock lock(request->mutex);
    if (!request->answered.wait_until(lock, deadline, [&] { return request->finished; })) {
        request->abandoned = true;
        unanswered_ = request;
        error_ = "no answer from the system bus within " + std::to_string(kTimeoutMs / 1000) + " s";
        return std::nullopt;
    }
    if (request->fd < 0) {
        error_ = request->error;
        return std::nullopt;
    }
    const uint32_t id = next_++;
    fds_[id] = request->fd;
    request->fd = -1;
    error_.clear();
    return id;
}

void LogindPowerAssertions::release(uint32_t id) {
    auto it = fds_.find(id);
    if (it == fds_.end()) return;
    ::close(it->second);
    fds_.erase(it);
}

}  // namespace platform
