#pragma once
// System-wide keys through the desktop portal's GlobalShortcuts interface,
// where the session's portal offers it and binds the keys.
//
// - A change of the bindings (coalesced within one turn of the loop) closes
//   the portal's session and binds every current purpose in a new one: the
//   portal binds a session's shortcuts only once.
// - `absent` runs once, when the portal turns out not to bind keys: no
//   portal or no such interface, a session refused, or a first binding
//   answered with no shortcut bound (as for a program outside a sandbox
//   on some desktops), or no answer within `kAnswerWait`. Nothing is sent
//   afterwards.
// - Only the `Activated` signals of our own session, for a bound purpose,
//   count as presses.
#include <map>
#include <string>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/keys/SessionKeys.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class PortalShortcutKeys : public SessionKeys {
public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr std::chrono::seconds kAnswerWait{60};

    PortalShortcutKeys(rt::MainLoop& loop, dbus::Bus& bus);
    ~PortalShortcutKeys() override;
    PortalShortcutKeys(const PortalShortcutKeys&) = delete;
    PortalShortcutKeys& operator=(const PortalShortcutKeys&) = delete;

    void bind(HotKeyPurpose purpose, uint32_t modifiers) override;
    void unbind(HotKeyPurpose purpose) override;
    // True once the portal bound shortcuts for us.
    bool binds() const { return binds_; }

    // Readers of what the portal sends. The purpose an Activated signal's
    // arguments ((osta{sv})) name for the session `session`.
    static std::optional<HotKeyPurpose> activatedPurpose(const dbus::Value& args, std::string_view session);
    // A CreateSession response's session handle (a{sv}); none when absent
    // or empty.
    static std::optional<std::string> sessionHandle(const dbus::Value& results);
    // How many shortcuts a BindShortcuts response (a{sv}) says are bound.
    static size_t boundShortcuts(const dbus::Value& results);

    std::function<void()> absent;

private:
    void changed();
    void rebind();
    // Calls `method` with a request token and hands the request's Response
    // (its code and results) to `done`; a failed call gives code 2.
    void request(const std::string& method, std::vector<dbus::Value> args,
                 std::function<void(uint32_t code, dbus::Value results)> done);
    void closeSession();
    void giveUp();

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    std::map<HotKeyPurpose, uint32_t> bound_;
    std::string session_;
    bool binds_ = false;
    bool gone_ = false;
    bool pending_ = false;
    bool busy_ = false;
    uint32_t nextToken_ = 0;
    uint64_t generation_ = 0;
    rt::Subscription response_;
    rt::Subscription activated_;
    rt::Timer answerWait_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
