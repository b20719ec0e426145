/*
 * Keeps the wanted keys in `bound_` and brings the desktop's shortcut service into line with them
 * over D-Bus. `owner_` tells whether the service is there: bind records a key and sends it when it
 * is, and the name watch sends the whole of `bound_` once an owner appears. The reply to
 * setShortcut may lead to `refused`, and press signals are checked against `bound_` before they
 * reach `pressed`.
 */
#include "platform/desktop/keys/KGlobalAccelKeys.h"

namespace platform {

namespace {

constexpr const char* kAccelPath = "/kglobalaccel";
constexpr const char* kAccelInterface = "org.kde.KGlobalAccel";
// Present now, and the keys given here rather than the ones remembered.
constexpr uint32_t kSetPresent = 2;
constexpr uint32_t kNoAutoloading = 4;

const char* friendlyName(HotKeyPurpose purpose) {
    return purpose == HotKeyPurpose::clipboardPicker ? "Open the clipboard picker" : "Open the search panel";
}

// The service's name for one action: component, action, and their titles.
dbus::Value actionId(HotKeyPurpose purpose) {
    // The name is read without a check: bind keeps purposes without one out of `bound_`, and the
    // callers pass purposes taken from there.
    return dbus::Value::strings({KGlobalAccelKeys::kComponent, *chords::actionName(purpose), "VelkaNotch",
                                 friendlyName(purpose)});
}

// The element type is spelled out so that an empty list, which unbind sends, still has the type
// ai.
dbus::Value keys(std::vector<int32_t> codes) {
    std::vector<dbus::Value> items;
    for (const int32_t code : codes) items.push_back(dbus::Value::of(code));
    return dbus::Value::array("i", items);
}

}  // namespace

std::optional<HotKeyPurpose> KGlobalAccelKeys::pressedPurpose(const dbus::Value& args) {
    if (!args.is("(ssx)") || args[0].text() != kComponent) return std::nullopt;
    const auto action = args[1].text();
    return action ? chords::purposeOf(*action) : std::nullopt;
}

bool KGlobalAccelKeys::tookKey(const dbus::Value& replyArgs, int32_t key) {
    if (!replyArgs.is("(ai)")) return false;
    const auto taken = replyArgs[0];
    for (size_t i = 0; i < taken.size(); ++i)
        if (taken[i].integer() == key) return true;
    return false;
}

KGlobalAccelKeys::KGlobalAccelKeys(dbus::Bus& bus) : bus_(bus) {
    pressedSignal_ = bus_.subscribe(
        {.sender = kService,
         .interface = "org.kde.kglobalaccel.Component",
         .member = "globalShortcutPressed",
         .arg0 = kComponent},
        lifetime_.guard([this](const dbus::Signal& s) {
            const auto purpose = pressedPurpose(s.args);
            if (!purpose || !bound_.contains(*purpose)) return;
            const rt::MonoTime now = bus_.loop().now();
            const auto last = lastPress_.find(*purpose);
            // The gap runs from the last press obeyed, as dropped ones do not move it: of presses
            // at 0, 60 and 120 ms the first and third count.
            if (last != lastPress_.end() && now - last->second < kShortestPressGap) return;
            lastPress_[*purpose] = now;
            if (pressed) pressed(*purpose);
        }));
    ownerWatch_ = bus_.watchName(kService, lifetime_.guard([this](const std::string& owner) {
        // A change from one owner straight to another also counts as appearing, since the new one
        // has not had our keys.
        const bool appeared = !owner.empty() && owner != owner_;
        owner_ = owner;
        if (!appeared) return;
        for (const auto& [purpose, modifiers] : bound_) send(purpose, modifiers);
    }));
}

KGlobalAccelKeys::~KGlobalAccelKeys() {
    if (owner_.empty()) return;
    for (const auto& [purpose, modifiers] : bound_)
        call("setInactive", dbus::Value::tuple({actionId(purpose)}));
}

void KGlobalAccelKeys::call(const char* method, dbus::Value args, std::function<void(dbus::Reply)> done) {
    bus_.call({.destination = kService, .path = kAccelPath, .interface = kAccelInterface, .method = method, .args = args},
              [done = std::move(done)](dbus::Reply reply) {
                  if (done) done(std::move(reply));
              });
}

void KGlobalAccelKeys::send(HotKeyPurpose purpose, uint32_t modifiers) {
    const int32_t key = chords::qtKey(purpose, modifiers);
    // One connection delivers in order: the action exists before its keys
    // are set.
    call("doRegister", dbus::Value::tuple({actionId(purpose)}));
    call("setShortcut",
         dbus::Value::tuple({actionId(purpose), keys({key}), dbus::Value::of(kSetPresent | kNoAutoloading)}),
         lifetime_.guard([this, purpose, modifiers, key](dbus::Reply reply) {
             // A later choice has replaced this one, or it was cleared.
             const auto it = bound_.find(purpose);
             // Choosing one combination and then another quickly brings two replies; the first no
             // longer matches `bound_` and is dropped. A failed call is not taken for a refusal.
             if (it == bound_.end() || it->second != modifiers || !reply.ok()) return;
             if (!tookKey(reply.args, key) && refused) refused(purpose);
         }));
}

void KGlobalAccelKeys::bind(HotKeyPurpose purpose, uint32_t modifiers) {
    if (!chords::actionName(purpose)) return;
    // Recorded even without a service, for the name watch to send later.
    bound_[purpose] = modifiers;
    if (!owner_.empty()) send(purpose, modifiers);
}

// Erasing first means that a setShortcut reply still on its way finds no binding and cannot report
// the cleared key as refused.
void KGlobalAccelKeys::unbind(HotKeyPurpose purpose) {
    if (bound_.erase(purpose) == 0 || owner_.empty()) return;
    call("setShortcut", dbus::Value::tuple({actionId(purpose), keys({}), dbus::Value::of(kSetPresent | kNoAutoloading)}));
    call("unregister", dbus::Value::tuple({dbus::Value::of(kComponent), dbus::Value::of(*chords::actionName(purpose))}));
}

}  // namespace platform
