#pragma once
// System-wide keys on KDE Plasma: registered with the desktop's shortcut
// service (`org.kde.kglobalaccel` on the session bus, served by KWin), which
// takes them whatever window has the focus.
//
// - One component ("velkanotch") with one action per purpose; the service
//   is given the combination chosen in the settings, not one it remembers
//   (it keeps registrations across starts).
// - A cleared key is given no combination and unregistered, so the service
//   lets go of it at once.
// - The service answers with the keys it took: a combination it kept for
//   another program is reported as `refused`.
// - A service that appears (KWin started, or restarted) is given every
//   binding again.
// - Presses of our component's bound actions arrive as `pressed`; anything
//   else the service (or someone owning its name) sends is ignored. Presses
//   of one action closer than `kShortestPressGap` to the last one obeyed
//   are folded into it: no person presses that fast, and a broken or
//   hostile owner sending thousands a second is not obeyed each time.
// - Going away marks the actions inactive, so the keys are not taken
//   while no copy runs.
#include <map>
#include <set>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/keys/SessionKeys.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class KGlobalAccelKeys : public SessionKeys {
public:
    static constexpr const char* kService = "org.kde.kglobalaccel";
    static constexpr const char* kComponent = "velkanotch";
    static constexpr rt::Duration kShortestPressGap = std::chrono::milliseconds(100);

    explicit KGlobalAccelKeys(dbus::Bus& bus);
    ~KGlobalAccelKeys() override;
    KGlobalAccelKeys(const KGlobalAccelKeys&) = delete;
    KGlobalAccelKeys& operator=(const KGlobalAccelKeys&) = delete;

    void bind(HotKeyPurpose purpose, uint32_t modifiers) override;
    void unbind(HotKeyPurpose purpose) override;

    // Readers of what the service sends. The purpose a press signal's
    // arguments ((ssx): component, action, time) name for our component.
    static std::optional<HotKeyPurpose> pressedPurpose(const dbus::Value& args);
    // Whether setShortcut's answer ((ai): the keys it took) holds `key`.
    static bool tookKey(const dbus::Value& replyArgs, int32_t key);

private:
    void send(HotKeyPurpose purpose, uint32_t modifiers);
    void call(const char* method, dbus::Value args, std::function<void(dbus::Reply)> done = {});

    dbus::Bus& bus_;
    std::string owner_;
    std::map<HotKeyPurpose, uint32_t> bound_;
    std::map<HotKeyPurpose, rt::MonoTime> lastPress_;
    rt::Subscription ownerWatch_;
    rt::Subscription pressedSignal_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
