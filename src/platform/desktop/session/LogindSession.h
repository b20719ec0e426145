#pragma once
// The login session this process runs in, as logind tells it: whether its
// screen is locked. The session is the one XDG_SESSION_ID names, else the
// one logind finds for this process ("auto"); its LockedHint property is
// read and followed, and its Lock and Unlock signals count as the lock
// coming and going.
//
// The application hears a locked screen as the two notifications the
// screen-lock monitor observes ("com.apple.screenIsLocked",
// "com.apple.screenIsUnlocked"): `onChange` is where the composition root
// posts them, and `locked` answers the window server's question for the
// session's lock flag.
//
// Guarantees:
// - Nothing here waits for the bus; answers and signals arrive through the
//   main loop, and those of an earlier logind (restarted) are dropped.
// - `locked` is none until logind answered, and while it is away or knows
//   no session of ours; `onChange` runs on every real change of a known
//   value (the first answer counts when it says locked).
// - Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/BusPresence.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class LogindSession {
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kLockedNotification = "com.apple.screenIsLocked";
    static constexpr const char* kUnlockedNotification = "com.apple.screenIsUnlocked";

    // `sessionId`: the session to follow; empty takes XDG_SESSION_ID, else
    // "auto".
    LogindSession(rt::MainLoop& loop, dbus::Bus& system, std::string sessionId = {});
    ~LogindSession();
    LogindSession(const LogindSession&) = delete;
    LogindSession& operator=(const LogindSession&) = delete;

    const rt::Published<std::optional<bool>>& locked() const { return locked_; }
    // The session's object path; empty until logind named it.
    const std::string& sessionPath() const { return path_; }
    // True once logind's first answers came in, or it is known to be away.
    const rt::Published<bool>& settled() const { return settled_; }

    std::function<void(bool locked)> onChange;

    // Session ids as logind makes them ("2", "c1", "auto"); anything else is
    // not asked for.
    static bool isSessionId(std::string_view id);
    // The LockedHint of a session's changed properties (an a{sv}), if told.
    static std::optional<bool> lockedHintIn(const dbus::Value& changed);

private:
    void ownerChanged(const std::string& owner);
    void follow(const std::string& path, uint64_t generation);
    void set(std::optional<bool> locked);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    std::string id_;
    std::string owner_;
    std::string path_;
    uint64_t generation_ = 0;
    // What `onChange` last said.
    bool told_ = false;
    rt::Published<std::optional<bool>> locked_;
    rt::Published<bool> settled_{false};
    BusPresence presence_;
    rt::Subscription nameWatch_;
    rt::Subscription properties_;
    rt::Subscription lock_;
    rt::Subscription unlock_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
