#pragma once
// The keyboard layouts of the X server (XKB): its groups, their names, the
// layouts the rules named for them, and the group in use, followed through
// the server's change events on a connection of its own.
//
// Guarantees:
// - Nothing here waits for the server after the first answers: every request
//   is sent without waiting, and replies and events are read on the main
//   loop when the connection's socket is readable. The constructor waits at
//   most `kFirstAnswers` for the first state, so the first read already has
//   it; past that it is filled in later.
// - `changes` fires on the main loop whenever what `current` answers
//   changes (another group, a new layout list, new names), not for the first
//   answers unless `current` was read without them.
// - Without a display, or a server without XKB, `available()` is false and
//   `current` answers none.
// - Main thread only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Keyboard.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class XkbInputSources {
public:
    static constexpr std::chrono::milliseconds kFirstAnswers{250};

    // `display` empty: $DISPLAY.
    XkbInputSources(rt::MainLoop& loop, const std::string& display = {});
    ~XkbInputSources();
    XkbInputSources(const XkbInputSources&) = delete;
    XkbInputSources& operator=(const XkbInputSources&) = delete;

    bool available() const;
    // The group in use as an input source: id "xkb:<layout>[(<variant>)]",
    // the group's name, and the layout's language.
    std::optional<InputSourceProperties> current();
    rt::Publisher<rt::Unit> changes() const { return changes_.publisher(); }

    // The layouts of each group from the rules' names property
    // ("us,tr" with variants ",f" → {"us", "tr(f)"}).
    static std::vector<std::string> layoutsFrom(std::string_view rulesProperty);
    // The language a layout is written in, as an ISO 639-1 code where it is
    // known ("us" → "en", "tr(f)" → "tr"); else the layout's own code.
    static std::string languageOf(std::string_view layout);

    struct X;

private:
    rt::Subject<rt::Unit> changes_;
    std::unique_ptr<X> x_;
};

}  // namespace platform
