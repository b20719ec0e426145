#pragma once
// Hot keys of a simulated Mac. Tests press combinations, mark combinations
// as held by another application, switch the layout and read the paste
// keystrokes that were sent.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/HotKeys.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class SimHotKeys : public HotKeys {
public:
    struct Combination {
        uint32_t keyCode = 0;
        uint32_t modifiers = 0;
        auto operator<=>(const Combination&) const = default;
    };

    // Starts with the ANSI U.S. layout for letters and Space.
    explicit SimHotKeys(rt::MainLoop& loop);

    bool registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) override;
    void unregisterHotKey(uint32_t id) override;
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    std::optional<uint32_t> keyCodeFor(char32_t character) override;
    bool postPasteKeystroke(uint32_t keyCode) override;

    // The user presses a combination: a registered one reaches the handler
    // on the next turn of the loop. False when nothing is registered on it.
    bool press(uint32_t keyCode, uint32_t modifiers);
    // Another application holds (or releases) a combination.
    void holdElsewhere(Combination combination, bool held);
    // The layout: which key code types which character (lower case).
    void setLayout(std::map<char32_t, uint32_t> layout) { layout_ = std::move(layout); }
    // The Dvorak layout's letters, for tests of a layout that moves "v".
    static std::map<char32_t, uint32_t> dvorak();
    static std::map<char32_t, uint32_t> ansi();
    void setLayoutReadable(bool readable) { layoutReadable_ = readable; }
    void setPasteFails(bool fails) { pasteFails_ = fails; }
    // A session where no paste keystroke reaches the application in front.
    void setCanPaste(bool can) { canPaste_ = can; }
    bool canPostPasteKeystroke() const override { return canPaste_; }

    const std::map<uint32_t, Combination>& registered() const { return registered_; }
    const std::vector<uint32_t>& pastes() const { return pastes_; }

private:
    rt::MainLoop& loop_;
    Handler handler_;
    std::map<uint32_t, Combination> registered_;
    std::vector<Combination> heldElsewhere_;
    std::map<char32_t, uint32_t> layout_;
    bool layoutReadable_ = true;
    bool pasteFails_ = false;
    std::vector<uint32_t> pastes_;
    bool canPaste_ = true;
    rt::Lifetime lifetime_;
};

}  // namespace platform
