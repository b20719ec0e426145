/*
 * Follows one logind session and reduces what it tells to a published lock state. Each new owner
 * of the service's bus name starts a round: ownerChanged() drops the old subscriptions and asks
 * for the session's object path, then follow() subscribes to that object and reads its present
 * LockedHint. Signals and answers all end in set(), which publishes the state and decides whether
 * onChange is called. generation_ ties a reply to its round, and settled_ only ever goes from
 * false to true.
 */
#include "platform/desktop/session/LogindSession.h"

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

constexpr const char* kLoginManagerPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kSession = "org.freedesktop.login1.Session";

}  // namespace

bool LogindSession::isSessionId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

LogindSession::LogindSession(rt::MainLoop& loop, dbus::Bus& system, std::string sessionId)
    : loop_(loop), bus_(system), id_(std::move(sessionId)), presence_(loop, system, [this] {
          // No bus to reach: no session to tell of.
          if (presence_.known() && !presence_.up() && owner_.empty() && !*settled_) settled_ = true;
      }) {
    // A malformed environment value falls back to "auto", while a malformed id from the caller is
    // kept and later refused in ownerChanged().
    if (id_.empty()) {
        const char* given = std::getenv("XDG_SESSION_ID");
        id_ = given && isSessionId(given) ? given : "auto";
    }
    nameWatch_ = bus_.watchName(
        kService, lifetime_.guard([this](const std::string& owner) { ownerChanged(owner); }));
}

LogindSession::~LogindSession() = default;

void LogindSession::ownerChanged(const std::string& owner) {
    // The same owner is asked again as long as no path is known.
    if (owner == owner_ && !path_.empty()) return;
    owner_ = owner;
    // Replies under way carry the number they were asked under: one asked in round 1 that arrives
    // after a restart finds 2 here and is dropped.
    const uint64_t generation = ++generation_;
    path_.clear();
    properties_.cancel();
    lock_.cancel();
    unlock_.cancel();
    if (owner.empty() || !isSessionId(id_)) {
        set(std::nullopt);
        // Before the bus is reached, no owner says nothing yet.
        const bool decided = !owner.empty() || bus_.connected().value() || presence_.known();
        // While undecided, settled_ stays false; a later owner, or the presence callback of the
        // constructor, settles it.
        if (decided && !*settled_) settled_ = true;
        return;
    }
    dbus::Call call{kService, kLoginManagerPath, kLogindManager, "GetSession",
                    dbus::Value::tuple({dbus::Value::of(id_)})};
    bus_.call(std::move(call), lifetime_.guard([this, generation](dbus::Reply reply) {
        if (generation != generation_) return;
        auto path = reply.ok() ? reply.args[0].text() : std::nullopt;
        if (!path || !path->starts_with("/org/freedesktop/login1/session/")) {
            // Not in a session logind knows (started outside a login).
            set(std::nullopt);
            if (!*settled_) settled_ = true;
            return;
        }
        follow(*path, generation);
    }));
}

std::optional<bool> LogindSession::lockedHintIn(const dbus::Value& changed) {
    return changed.member("LockedHint").boolean();
}

void LogindSession::follow(const std::string& path, uint64_t generation) {
    path_ = path;
    dbus::SignalMatch changes;
    changes.sender = kService;
    changes.path = path;
    changes.interface = "org.freedesktop.DBus.Properties";
    changes.member = "PropertiesChanged";
    changes.arg0 = kSession;
    // Subscribing comes before reading the property, so a change between the two steps is not
    // missed.
    properties_ = bus_.subscribe(changes, lifetime_.guard([this](const dbus::Signal& s) {
        if (auto hint = lockedHintIn(s.args[1])) set(*hint);
    }));
    auto signal = [&](const char* member, bool locked) {
        dbus::SignalMatch match;
        match.sender = kService;
        match.path = path;
        match.interface = kSession;
        match.member = member;
        return bus_.subscribe(
            match, lifetime_.guard([this, locked](const dbus::Signal&) { set(locked); }));
    };
    lock_ = signal("Lock", true);
    unlock_ = signal("Unlock", false);
    bus_.get(kService, path, kSession, "LockedHint",
             lifetime_.guard([this, generation](dbus::Reply reply) {
                 if (generation != generation_) return;
                 // A signal may have told the state already; the answer is newer.
                 if (auto hint = reply.ok() ? reply.args[0].boolean() : std::nullopt) set(*hint);
                 if (!*settled_) settled_ = true;
             }));
}

void LogindSession::set(std::optional<bool> locked) {
    // locked_ follows every change, told_ only known values. Locked, unknown, locked calls
    // onChange once; locked, unknown, unlocked calls it twice. A first answer of unlocked equals
    // the initial told_ and stays silent.
    if (locked != *locked_) locked_ = locked;
    // Unknown says nothing new: the monitor keeps the last word until an
    // answer corrects it. It starts out believing unlocked.
    if (!locked || *locked == told_) return;
    told_ = *locked;
    if (onChange) onChange(*locked);
}

}  // namespace platform
