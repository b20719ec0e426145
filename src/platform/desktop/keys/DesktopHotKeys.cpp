/*
 * Combines two sources of hot key presses: X11 grabs by id, and on Wayland a session service that
 * binds by purpose. `forSession` picks the service, trying the portal first and falling back to
 * the one the desktop's name suggests. A registration goes to both sources where it can, and
 * presses from either meet in `fire`, which drops the second report of one press before calling
 * the handler. `purposes_` links the service's purposes back to ids and must hold at most one id
 * for each purpose.
 */
#include "platform/desktop/keys/DesktopHotKeys.h"

#include <algorithm>
#include <cctype>

#include "platform/desktop/keys/GnomeCustomKeys.h"
#include "platform/desktop/keys/KGlobalAccelKeys.h"
#include "platform/desktop/keys/PortalShortcutKeys.h"

namespace platform {

namespace {

bool names(const std::string& desktops, std::string_view wanted) {
    // XDG_CURRENT_DESKTOP is a list ("ubuntu:GNOME"), compared without case.
    size_t start = 0;
    // For "ubuntu:GNOME" the items are 0 to 6 and 7 to 12, and the next start, 13, is past the
    // size and ends the loop. Whole items are compared, so "GNOME-Classic" does not match "GNOME".
    while (start <= desktops.size()) {
        const size_t end = std::min(desktops.find(':', start), desktops.size());
        const std::string_view one(desktops.data() + start, end - start);
        if (one.size() == wanted.size() &&
            std::equal(one.begin(), one.end(), wanted.begin(),
                       [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); }))
            return true;
        start = end + 1;
    }
    return false;
}

// The portal where it binds keys, else the service the desktop's name
// promises: the bindings made so far move over when the portal turns out
// to be absent.
class PortalFirst : public SessionKeys {
public:
    PortalFirst(std::unique_ptr<PortalShortcutKeys> portal, std::function<std::unique_ptr<SessionKeys>()> fallback)
        : fallback_(std::move(fallback)) {
        use(std::move(portal));
        // The cast holds because `use` has just stored the portal there; it must not be null.
        static_cast<PortalShortcutKeys*>(current_.get())->absent = lifetime_.guard([this] {
            auto next = fallback_ ? fallback_() : nullptr;
            // Replaced after this call returns: the portal is still running it.
            deadPortal_ = std::move(current_);
            use(std::move(next));
            // The callbacks are in place by now, so a refusal during these binds is passed on.
            // Without a fallback the bindings are only remembered.
            if (current_)
                for (const auto& [purpose, modifiers] : bound_) current_->bind(purpose, modifiers);
        });
    }
    void bind(HotKeyPurpose purpose, uint32_t modifiers) override {
        // Recorded before it is passed on, so the binding is part of the replay if the portal
        // turns out to be absent.
        bound_[purpose] = modifiers;
        if (current_) current_->bind(purpose, modifiers);
    }
    void unbind(HotKeyPurpose purpose) override {
        bound_.erase(purpose);
        if (current_) current_->unbind(purpose);
    }
    uint32_t pressTime() const override { return current_ ? current_->pressTime() : 0; }

private:
    void use(std::unique_ptr<SessionKeys> keys) {
        current_ = std::move(keys);
        if (!current_) return;
        // Looks up `pressed` when the key is pressed and not now, as the owner sets it only after
        // this object is built. The same goes for `refused`.
        current_->pressed = [this](HotKeyPurpose p) {
            if (pressed) pressed(p);
        };
        current_->refused = [this](HotKeyPurpose p) {
            if (refused) refused(p);
        };
    }
    std::function<std::unique_ptr<SessionKeys>()> fallback_;
    std::unique_ptr<SessionKeys> current_;
    std::unique_ptr<SessionKeys> deadPortal_;
    std::map<HotKeyPurpose, uint32_t> bound_;
    rt::Lifetime lifetime_;
};

}  // namespace

DesktopHotKeys::Service DesktopHotKeys::serviceFor(const Session& session) {
    if (!session.wayland) return Service::none;
    // A list naming both desktops gets the KDE service, as it is tested first.
    if (names(session.currentDesktop, "KDE")) return Service::kglobalaccel;
    if (names(session.currentDesktop, "GNOME")) return Service::gnomeCustom;
    return Service::none;
}

std::unique_ptr<DesktopHotKeys> DesktopHotKeys::forSession(rt::MainLoop& loop, dbus::Bus& sessionBus,
                                                           std::unique_ptr<X11HotKeys> x11,
                                                           const Session& session) {
    // An X session's grabs see every window.
    if (!session.wayland) return std::make_unique<DesktopHotKeys>(loop, std::move(x11), nullptr, true);
    const Service service = serviceFor(session);
    std::function<std::unique_ptr<SessionKeys>()> fallback;
    if (service == Service::kglobalaccel)
        fallback = [&sessionBus]() -> std::unique_ptr<SessionKeys> {
            return std::make_unique<KGlobalAccelKeys>(sessionBus);
        };
    else if (service == Service::gnomeCustom)
        fallback = [&loop, executable = session.executable]() -> std::unique_ptr<SessionKeys> {
            return std::make_unique<GnomeCustomKeys>(loop, GnomeCustomKeys::Options{.executable = executable});
        };
    auto keys = std::make_unique<PortalFirst>(std::make_unique<PortalShortcutKeys>(loop, sessionBus),
                                              std::move(fallback));
    // Where neither the portal nor a service of the desktop binds keys, only
    // X windows' presses are seen; a portal that binds them after all makes
    // that too gloomy a word, but no worse than the truth of the others.
    return std::make_unique<DesktopHotKeys>(loop, std::move(x11), std::move(keys), service != Service::none);
}

DesktopHotKeys::DesktopHotKeys(rt::MainLoop& loop, std::unique_ptr<X11HotKeys> x11,
                               std::unique_ptr<SessionKeys> keys, bool takesKeysEverywhere)
    : loop_(loop), x11_(std::move(x11)), keys_(std::move(keys)), everywhere_(takesKeysEverywhere) {
    if (x11_) x11_->setHandler(lifetime_.guard([this](uint32_t id) { fire(id, x11_->pressTime()); }));
    if (keys_) {
        keys_->pressed = lifetime_.guard([this](HotKeyPurpose purpose) {
            // Returns after the first match, which is the only one; going on would also be wrong,
            // as the handler may change `purposes_` during the walk.
            for (const auto& [id, p] : purposes_)
                if (p == purpose) return fire(id, keys_->pressTime());
        });
        // Another program holds it there; the grab, if any, stays.
        keys_->refused = lifetime_.guard([this](HotKeyPurpose purpose) { keys_->unbind(purpose); });
    }
}

DesktopHotKeys::~DesktopHotKeys() = default;

bool DesktopHotKeys::registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
    // With this purpose the session service is passed over and only the X11 grab is tried.
    return registerHotKeyFor(id, keyCode, modifiers, HotKeyPurpose::other);
}

bool DesktopHotKeys::registerHotKeyFor(uint32_t id, uint32_t keyCode, uint32_t modifiers,
                                       HotKeyPurpose purpose) {
    // An id registered again first gives up its old grab and purpose, so neither outlives the
    // change.
    unregisterHotKey(id);
    const bool grabbed = x11_ && x11_->registerHotKey(id, keyCode, modifiers);
    const bool handed = keys_ && purpose != HotKeyPurpose::other;
    if (handed) {
        // One registration per purpose at the service.
        for (auto it = purposes_.begin(); it != purposes_.end();)
            it = it->second == purpose ? purposes_.erase(it) : std::next(it);
        keys_->bind(purpose, modifiers);
        purposes_[id] = purpose;
    }
    // True as soon as the service has been asked; a refusal comes later, through `refused`.
    return grabbed || handed;
}

void DesktopHotKeys::unregisterHotKey(uint32_t id) {
    if (x11_) x11_->unregisterHotKey(id);
    // Forgotten so that the first press after a new registration is not taken for a repeat.
    lastPress_.erase(id);
    const auto it = purposes_.find(id);
    if (it == purposes_.end()) return;
    if (keys_) keys_->unbind(it->second);
    purposes_.erase(it);
}

void DesktopHotKeys::fire(uint32_t id, uint32_t time) {
    const auto now = loop_.now();
    const auto last = lastPress_.find(id);
    // A dropped report does not renew the time, so the window runs from the last press that was
    // let through.
    if (last != lastPress_.end() && now - last->second < kSamePress) return;
    lastPress_[id] = now;
    // Set before the handler is called, so the time already belongs to this press while the
    // handler runs.
    pressTime_ = time;
    if (handler_) handler_(id);
}

std::optional<uint32_t> DesktopHotKeys::keyCodeFor(char32_t character) {
    return x11_ ? x11_->keyCodeFor(character) : std::nullopt;
}

bool DesktopHotKeys::postPasteKeystroke(uint32_t keyCode) { return x11_ && x11_->postPasteKeystroke(keyCode); }

}  // namespace platform
