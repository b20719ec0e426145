#pragma once
// The keyboard for the island: the current input source and the level of
// the built-in keyboard's backlight.
//
// - `inputSourceChanges` gets one event per real input-source change (the
//   id or the name differ; the icon alone does not count).
// - `backlightChanges` gets one event per outside backlight change of at
//   least 0.04, except within 0.6 s after the application's own
//   `setBacklight` (dragging our own slider raises no alert).
// - After the application sets more than 5 %, the level is read back 1 s
//   later: a keyboard that reports less than 1 % then (the system keeps the
//   light off) publishes `backlightBlocked`.
// - Without the backlight framework, its client, one of the client's
//   methods needed, or a backlit keyboard, `backlight` stays none for the
//   monitor's life and the backlight calls do nothing.
//
// Main thread only (the client's change block hops to the main loop).
#include <memory>
#include <optional>
#include <string>

#include "platform/DistributedNotifications.h"
#include "platform/Keyboard.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Image.h"

namespace devices {

struct InputSource {
    struct Icon {
        ui::Image image;
        // Drawn tinted rather than in its own colours.
        bool isTemplate = false;
    };

    std::string id;
    std::string name;
    // At most two characters, upper case: the island's label ("TR", "EN").
    std::string shortLabel;
    std::optional<Icon> icon;

    // The label and the icon take no part: they follow from the source.
    bool operator==(const InputSource& other) const { return id == other.id && name == other.name; }
};

class KeyboardMonitor {
public:
    // Reads and registers nothing. `keyboard` and `notifications` may be null
    // for monitors that are only filled with `override` (demo, preview).
    KeyboardMonitor(rt::MainLoop& loop, platform::Keyboard* keyboard,
                    platform::DistributedNotifications* notifications);
    KeyboardMonitor(const KeyboardMonitor&) = delete;
    KeyboardMonitor& operator=(const KeyboardMonitor&) = delete;
    ~KeyboardMonitor();

    rt::Published<std::optional<InputSource>> inputSource;
    rt::Published<std::optional<double>> backlight;
    rt::Published<bool> backlightBlocked{false};
    rt::Subject<rt::Unit> inputSourceChanges;
    rt::Subject<rt::Unit> backlightChanges;

    // Publishes the current source, observes its changes, binds the
    // backlight. Once.
    void start();
    void setBacklight(double level);
    void refreshBacklight();
    // Demo and preview: publishes sample state; no event. Cancels a pending
    // read-back.
    void override(std::optional<InputSource> source, std::optional<double> level, bool blocked);

    // The source's raw properties → what the island shows.
    static InputSource inputSourceFrom(const platform::InputSourceProperties& properties);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devices
