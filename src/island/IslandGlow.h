#pragma once
// Whether and how the island glows: with the music that plays, or with one of
// three attention rhythms (an agent waiting for approval, a low battery,
// charging started). Attention takes precedence over music. The island
// controller sets it; the demo and preview set their own. Main thread only.
#include <optional>

#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/drawing/Color.h"

namespace island {

class IslandGlow {
public:
    struct Attention {
        enum class Kind { approval, lowBattery, charging };
        Kind kind = Kind::approval;
        rt::WallTime since{};  // the origin of the rhythm

        // The rhythm's brightness at `at`: approval pulses every 1.3 s between
        // 0.3 and 0.9, a low battery every 2.6 s between 0.12 and 0.57, and
        // charging once a second, dying out 2.5 s after `since`.
        double energy(rt::WallTime at) const;
        friend bool operator==(const Attention&, const Attention&) = default;
    };

    rt::Published<bool> music{false};
    rt::Published<ui::Color> musicColor{ui::Color::white};
    rt::Published<std::optional<Attention>> attention;

    bool active() const { return music.value() || attention->has_value(); }

    // Fires before every assignment to a published property.
    rt::Publisher<rt::Unit> objectWillChange() const {
        return rt::merge<rt::Unit>({music.objectWillChange(), musicColor.objectWillChange(),
                                    attention.objectWillChange()});
    }
};

}  // namespace island
