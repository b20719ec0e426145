#pragma once
// The paste keystroke on a Wayland desktop, where keys that XTest makes
// reach only X windows: a virtual keyboard of the application's own
// (wlroots compositors), else KWin's fake input where the desktop trusts the
// application with it; every other call goes to the hot keys it wraps.
//
// - The virtual keyboard carries a keymap compiled here from the standard
//   "us" layout, so its Ctrl+V types "v" whatever the user's layout is.
//   Fake input presses the compositor's own keys: the key in the V position
//   with the left Control key.
// - Without either (or until the compositor's globals are in) no paste
//   keystroke can be made: `canPostPasteKeystroke` is false and
//   `postPasteKeystroke` answers false.
// - Main thread only.
#include <memory>

#include "platform/HotKeys.h"
#include "platform/desktop/wayland/WaylandConnection.h"

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct org_kde_kwin_fake_input;

namespace platform {

class WaylandPasteKeys : public HotKeys {
public:
    WaylandPasteKeys(WaylandConnection& connection, std::unique_ptr<HotKeys> keys);
    ~WaylandPasteKeys() override;
    WaylandPasteKeys(const WaylandPasteKeys&) = delete;
    WaylandPasteKeys& operator=(const WaylandPasteKeys&) = delete;

    bool registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override {
        return keys_->registerHotKey(id, keyCode, modifiers);
    }
    void unregisterHotKey(uint32_t id) override { keys_->unregisterHotKey(id); }
    void setHandler(Handler handler) override { keys_->setHandler(std::move(handler)); }
    std::optional<uint32_t> keyCodeFor(char32_t character) override { return keys_->keyCodeFor(character); }
    uint32_t pressTime() const override { return keys_->pressTime(); }
    // The desktop's key service names a binding after what it opens.
    bool registerHotKeyFor(uint32_t id, uint32_t keyCode, uint32_t modifiers, HotKeyPurpose purpose) override {
        return keys_->registerHotKeyFor(id, keyCode, modifiers, purpose);
    }
    bool takesKeysEverywhere() const override { return keys_->takesKeysEverywhere(); }

    // `keyCode` is the X layout's; the keys here come from their own keymap.
    bool postPasteKeystroke(uint32_t keyCode) override;
    bool canPostPasteKeystroke() const override;

    enum class Path { none, virtualKeyboard, fakeInput };
    Path path() const;

private:
    void start();
    void stop();
    bool uploadKeymap();

    WaylandConnection& connection_;
    std::unique_ptr<HotKeys> keys_;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    // Evdev codes of the keymap's Control and V keys, and Control's mask.
    uint32_t controlKey_ = 0;
    uint32_t vKey_ = 0;
    uint32_t controlMask_ = 0;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
