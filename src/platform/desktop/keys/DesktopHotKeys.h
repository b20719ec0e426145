#pragma once
// The hot keys of the Linux desktop: the X server's key grabs where there is
// one (an X session, or the X windows of a Wayland session), and on a Wayland
// session the desktop's own key service, chosen by the session.
//
// - A key registered for a purpose (the search panel, the clipboard picker)
//   is also handed to the key service, which takes it while native windows
//   have the focus; a key for no purpose is grabbed only.
// - Registration succeeds when either takes the key. A key service that
//   answers later that the combination is held elsewhere unregisters it
//   from the service only (the grab, where there is one, stays).
// - One press reaches the handler once: a press that both the service and
//   the grab report (within `kSamePress`) counts once.
// - The layout's keys and the paste keystroke are the X server's; without
//   one there is neither.
// - `takesKeysEverywhere` is false on a Wayland session without a key
//   service (sway and the other wlroots compositors): there the user binds
//   the application's commands in the compositor's configuration.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/HotKeys.h"
#include "platform/desktop/keys/SessionKeys.h"
#include "platform/desktop/keys/X11HotKeys.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform::dbus {
class Bus;
}

namespace platform {

class DesktopHotKeys : public HotKeys {
public:
    static constexpr std::chrono::milliseconds kSamePress{400};

    enum class Service { none, kglobalaccel, portal, gnomeCustom };
    struct Session {
        bool wayland = false;         // WAYLAND_DISPLAY is set
        std::string currentDesktop;   // XDG_CURRENT_DESKTOP
        // The command GNOME's shortcuts run: this executable.
        std::filesystem::path executable;
    };
    // The key service a session's desktop offers, as far as its name tells;
    // the portal is tried before it wherever the session is Wayland.
    static Service serviceFor(const Session& session);
    // The hot keys of this session: `x11` (may be null) and the service.
    static std::unique_ptr<DesktopHotKeys> forSession(rt::MainLoop& loop, dbus::Bus& sessionBus,
                                                      std::unique_ptr<X11HotKeys> x11, const Session& session);

    DesktopHotKeys(rt::MainLoop& loop, std::unique_ptr<X11HotKeys> x11, std::unique_ptr<SessionKeys> keys,
                   bool takesKeysEverywhere);
    ~DesktopHotKeys() override;

    bool registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
    bool registerHotKeyFor(uint32_t id, uint32_t keyCode, uint32_t modifiers, HotKeyPurpose purpose) override;
    void unregisterHotKey(uint32_t id) override;
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    std::optional<uint32_t> keyCodeFor(char32_t character) override;
    bool postPasteKeystroke(uint32_t keyCode) override;
    uint32_t pressTime() const override { return pressTime_; }
    bool takesKeysEverywhere() const override { return everywhere_; }

    X11HotKeys* x11() { return x11_.get(); }

private:
    void fire(uint32_t id, uint32_t time);

    rt::MainLoop& loop_;
    std::unique_ptr<X11HotKeys> x11_;
    std::unique_ptr<SessionKeys> keys_;
    bool everywhere_;
    Handler handler_;
    uint32_t pressTime_ = 0;
    std::map<uint32_t, HotKeyPurpose> purposes_;
    std::map<uint32_t, rt::MonoTime> lastPress_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
