/*
 * Binds keys through a portal session that is replaced as a whole on each change. bind and unbind
 * update `bound_` and call changed, which posts one rebind; rebind closes the old session, asks
 * for a new one with CreateSession and then sends BindShortcuts. Both go through request, where
 * the answer arrives as a Response signal and the call's own reply matters only when it fails.
 * `busy_` spans the two steps, `pending_` marks a rebind still owed, `generation_` tells the
 * current request from older ones, and `gone_` ends the object's work for good.
 */
#include "platform/desktop/keys/PortalShortcutKeys.h"

#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kShortcutsPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

const char* description(HotKeyPurpose purpose) {
    return purpose == HotKeyPurpose::clipboardPicker ? "Open the clipboard picker" : "Open the search panel";
}

// The request object's path the portal will use: the sender's unique name
// without its colon, dots as underscores, then the token.
std::string requestPath(const std::string& uniqueName, const std::string& token) {
    // The name :1.42 and the token t give /org/freedesktop/portal/desktop/request/1_42/t.
    std::string sender;
    for (const char c : uniqueName) {
        if (c == ':') continue;
        sender += c == '.' ? '_' : c;
    }
    return std::string(kShortcutsPath) + "/request/" + sender + "/" + token;
}

// The object path grammar: the session is called at that path later.
bool isSessionPath(std::string_view path) {
    // Accepts /a/b_1 and a lone slash; turns down a/b, /a/, /a//b and /a-b.
    if (path.empty() || path.front() != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    char previous = '/';
    for (const char c : path.substr(1)) {
        const bool element = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!element && !(c == '/' && previous != '/')) return false;
        previous = c;
    }
    return true;
}

}  // namespace

std::optional<HotKeyPurpose> PortalShortcutKeys::activatedPurpose(const dbus::Value& args, std::string_view session) {
    if (!args.is("(osta{sv})") || session.empty() || args[0].text() != session) return std::nullopt;
    const auto id = args[1].text();
    return id ? chords::purposeOf(*id) : std::nullopt;
}

std::optional<std::string> PortalShortcutKeys::sessionHandle(const dbus::Value& results) {
    if (!results.is("a{sv}")) return std::nullopt;
    auto handle = results.member("session_handle").text();
    // A handle that fails here makes rebind give up, as the session could be neither bound nor
    // closed at it.
    if (!handle || handle->size() > 1024 || !isSessionPath(*handle)) return std::nullopt;
    return handle;
}

// An answer of another shape counts as nothing bound.
size_t PortalShortcutKeys::boundShortcuts(const dbus::Value& results) {
    if (!results.is("a{sv}")) return 0;
    const auto list = results.member("shortcuts");
    return list.is("a(sa{sv})") ? list.size() : 0;
}

PortalShortcutKeys::PortalShortcutKeys(rt::MainLoop& loop, dbus::Bus& bus) : loop_(loop), bus_(bus) {
    // One subscription serves every session: the handler compares the signal with the current
    // `session_`, which changes at each rebind.
    activated_ = bus_.subscribe({.sender = kService, .path = kShortcutsPath, .interface = kShortcutsInterface, .member = "Activated"},
                                lifetime_.guard([this](const dbus::Signal& s) {
                                    if (gone_ || session_.empty()) return;
                                    const auto purpose = activatedPurpose(s.args, session_);
                                    if (!purpose || !bound_.contains(*purpose)) return;
                                    if (pressed) pressed(*purpose);
                                }));
}

PortalShortcutKeys::~PortalShortcutKeys() { closeSession(); }

void PortalShortcutKeys::bind(HotKeyPurpose purpose, uint32_t modifiers) {
    if (!chords::actionName(purpose)) return;
    bound_[purpose] = modifiers;
    changed();
}

void PortalShortcutKeys::unbind(HotKeyPurpose purpose) {
    // A purpose that was not bound leaves the session as it is.
    if (bound_.erase(purpose)) changed();
}

void PortalShortcutKeys::changed() {
    // While `pending_` is set a rebind is already due, and it reads `bound_` when it runs, so
    // three changes in one turn still make one new session.
    if (gone_ || pending_) return;
    pending_ = true;
    loop_.post(lifetime_.guard([this] {
        // Cleared first, because rebind may set it again.
        pending_ = false;
        rebind();
    }));
}

void PortalShortcutKeys::giveUp() {
    if (gone_) return;
    // Set before anything else, so a second call returns at once and a bind or unbind from within
    // `absent` starts nothing.
    gone_ = true;
    answerWait_ = {};
    response_ = {};
    closeSession();
    if (absent) absent();
}

void PortalShortcutKeys::closeSession() {
    if (session_.empty()) return;
    bus_.call({.destination = kService, .path = session_, .interface = "org.freedesktop.portal.Session",
               .method = "Close"},
              [](dbus::Reply) {});
    // From here on a late Activated signal of the old session matches nothing.
    session_.clear();
}

// `args` must not be empty, as its last value is taken for the options. `done` is reached by the
// Response signal or by a failed call; silence ends in giveUp instead.
void PortalShortcutKeys::request(const std::string& method, std::vector<dbus::Value> args,
                                 std::function<void(uint32_t, dbus::Value)> done) {
    // The count makes each token new, and so each Response path: process 1234 starts with
    // velkanotch1234_1.
    const std::string token = "velkanotch" + std::to_string(::getpid()) + "_" + std::to_string(++nextToken_);
    const uint64_t generation = ++generation_;
    // Listened for before asking, so a quick answer is not missed.
    response_ = bus_.subscribe(
        {.sender = kService, .path = requestPath(bus_.uniqueName(), token),
         .interface = "org.freedesktop.portal.Request", .member = "Response"},
        lifetime_.guard([this, generation, done](const dbus::Signal& s) {
            if (generation != generation_ || !s.args.is("(ua{sv})")) return;
            answerWait_ = {};
            response_ = {};
            done(uint32_t(s.args[0].integer().value_or(2)), s.args[1]);
        }));
    answerWait_ = rt::Timer(loop_.after(kAnswerWait, lifetime_.guard([this, generation] {
        if (generation == generation_) giveUp();
    })));
    // The options dictionary is the last argument of every request.
    auto& options = args.back();
    // The dictionary is rebuilt with the token in front of the caller's entries, whose values are
    // unboxed because properties takes them plain.
    std::vector<std::pair<std::string, dbus::Value>> entries;
    entries.emplace_back("handle_token", dbus::Value::of(token));
    for (size_t i = 0; i < options.size(); ++i) {
        const auto entry = options[i];
        if (const auto key = entry[0].text()) entries.emplace_back(*key, entry[1].unboxed());
    }
    options = dbus::Value::properties(entries);
    // The 25 seconds limit the wait for the call's own reply; the longer `kAnswerWait` of 60
    // covers the Response.
    bus_.call({.destination = kService, .path = kShortcutsPath, .interface = kShortcutsInterface, .method = method,
               .args = dbus::Value::tuple(args), .timeout = std::chrono::seconds(25)},
              lifetime_.guard([this, generation, done](dbus::Reply reply) {
                  if (generation != generation_ || reply.ok()) return;
                  answerWait_ = {};
                  response_ = {};
                  done(2, {});
              }));
}

void PortalShortcutKeys::rebind() {
    if (gone_) return;
    // A change while a session is being made waits for it.
    if (busy_) {
        // `pending_` also keeps changed from posting more until the running attempt ends and picks
        // it up.
        pending_ = true;
        return;
    }
    closeSession();
    if (bound_.empty()) return;
    busy_ = true;
    // request counts up before it makes its token, so adding 1 here gives both the same number:
    // after 4 requests, _s5 and _5.
    const std::string sessionToken = "velkanotch" + std::to_string(::getpid()) + "_s" + std::to_string(nextToken_ + 1);
    request("CreateSession",
            {dbus::Value::properties({{"session_handle_token", dbus::Value::of(sessionToken)}})},
            [this](uint32_t code, dbus::Value results) {
                const auto handle = sessionHandle(results);
                if (code != 0 || !handle) {
                    busy_ = false;
                    return giveUp();
                }
                session_ = *handle;
                std::vector<dbus::Value> shortcuts;
                for (const auto& [purpose, modifiers] : bound_)
                    shortcuts.push_back(dbus::Value::tuple(
                        {dbus::Value::of(*chords::actionName(purpose)),
                         dbus::Value::properties(
                             {{"description", dbus::Value::of(description(purpose))},
                              {"preferred_trigger", dbus::Value::of(chords::portalTrigger(purpose, modifiers))}})}));
                request("BindShortcuts",
                        {dbus::Value::objectPath(session_), dbus::Value::array("(sa{sv})", shortcuts),
                         dbus::Value::of(""), dbus::Value::properties({})},
                        [this](uint32_t code, dbus::Value results) {
                            busy_ = false;
                            // Code 0 with an empty list also counts as not bound.
                            const bool some = code == 0 && boundShortcuts(results) > 0;
                            // Bound once: a later binding the user declines
                            // leaves the keys unbound, not the portal absent.
                            if (!some && !binds_) return giveUp();
                            binds_ = binds_ || some;
                            // `busy_` is already false here; otherwise this rebind would only mark
                            // itself pending again.
                            if (pending_) {
                                pending_ = false;
                                rebind();
                            }
                        });
            });
}

}  // namespace platform
