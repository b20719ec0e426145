#pragma once
// Hot keys on an X11 desktop: key grabs on the root window through a
// connection of our own, whose descriptor is watched on the main loop.
//
// - Virtual key codes are mapped to the X key of the same physical position
//   (evdev code + 8), so the layout's own key for a character is found by
//   reading what each position types in the current keyboard group.
// - Modifiers: Command is Super, Option is Alt, Control and Shift are
//   themselves. Caps Lock and Num Lock do not matter: each combination is
//   grabbed with every state of the two.
// - A grab another client holds fails at once (the error is awaited), and
//   leaves nothing grabbed.
// - The paste keystroke is Control and the key, sent with the XTest
//   extension, as Linux applications paste.
// - `open` gives none without an X display.
#include <map>
#include <memory>
#include <optional>

#include "platform/HotKeys.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class X11HotKeys : public HotKeys {
public:
    // `displayName` empty: the DISPLAY of the environment.
    static std::unique_ptr<X11HotKeys> open(rt::MainLoop& loop, const char* displayName = nullptr);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    bool registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
    void unregisterHotKey(uint32_t id) override;
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    std::optional<uint32_t> keyCodeFor(char32_t character) override;
    bool postPasteKeystroke(uint32_t keyCode) override;
    uint32_t pressTime() const override { return pressTime_; }

    // The X key code of a virtual key code's position; none off the table.
    static std::optional<unsigned> xKeyCode(uint32_t keyCode);
    // Sends a key press and release with these modifiers through XTest, as a
    // user typing it would (tests press grabbed combinations with it).
    bool sendKeystroke(uint32_t keyCode, uint32_t modifiers);

private:
    struct X;
    X11HotKeys(rt::MainLoop& loop, std::unique_ptr<X> x);
    void read();
    // A round trip (a sync, a keyboard query) reads whatever the server sent
    // meanwhile into Xlib's queue, where the descriptor's watch never sees
    // it: those key presses are read on the next turn instead of waiting for
    // (and then acting together with) the next one.
    void readQueuedLater();

    rt::MainLoop& loop_;
    std::unique_ptr<X> x_;
    Handler handler_;
    uint32_t pressTime_ = 0;
    struct Grab {
        unsigned keycode = 0;
        unsigned modifiers = 0;
    };
    std::map<uint32_t, Grab> grabs_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
