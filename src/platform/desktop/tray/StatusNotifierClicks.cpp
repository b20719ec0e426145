/*
 * Watches the session bus for calls to tray items and publishes the click points meant for this
 * process. The monitor's handler filters the calls, then `clicked` settles who owns the
 * destination, from its cache or by asking the bus for the process id. In the second case the
 * point is sent when the reply arrives.
 */
#include "platform/desktop/tray/StatusNotifierClicks.h"

#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
// Where the toolkit serves its item.
constexpr const char* kPath = "/StatusNotifierItem";
constexpr size_t kMaxNames = 64;

}  // namespace

StatusNotifierClicks::StatusNotifierClicks(dbus::Bus& session) : bus_(session) {
    std::vector<std::string> rules;
    for (const char* member : {"Activate", "ContextMenu", "SecondaryActivate"})
        rules.push_back(std::string("type='method_call',interface='") + kInterface + "',path='" +
                        kPath + "',member='" + member + "'");
    monitor_ = session.monitor(std::move(rules), lifetime_.guard([this](const dbus::Signal& call) {
        // The signature has to be checked before `args` is indexed.
        if (call.interface != kInterface || call.path != kPath || call.destination.empty() ||
            !call.args.is("(ii)"))
            return;
        const auto x = call.args[0].integer(), y = call.args[1].integer();
        if (x && y) clicked(call.destination, rt::Point{double(*x), double(*y)});
    }));
}

void StatusNotifierClicks::clicked(const std::string& destination, rt::Point at) {
    // A name known to be foreign ends here too, without another question to the bus.
    if (const auto known = ours_.find(destination); known != ours_.end()) {
        if (known->second) clicks_.send(at);
        return;
    }
    bus_.call({.destination = "org.freedesktop.DBus",
               .path = "/org/freedesktop/DBus",
               .interface = "org.freedesktop.DBus",
               .method = "GetConnectionUnixProcessID",
               .args = dbus::Value::tuple({dbus::Value::of(destination)})},
              lifetime_.guard([this, destination, at](dbus::Reply reply) {
                  // Without an answer the click is dropped and nothing is cached, so the next
                  // click asks again.
                  if (!reply.ok()) return;
                  const auto pid = reply.args[0].integer();
                  const bool ours = pid && *pid == ::getpid();
                  // A unique name is never given again; a well-known one
                  // may change hands, so it is asked each time.
                  if (destination.starts_with(':')) {
                      // Emptying the whole cache costs no more than asking again for the names
                      // still in use.
                      if (ours_.size() >= kMaxNames) ours_.clear();
                      ours_[destination] = ours;
                  }
                  if (ours) clicks_.send(at);
              }));
}

}  // namespace platform
