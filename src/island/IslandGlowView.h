#pragma once
// The glow drawn behind the island: two blurred copies of the island's
// outline (a wide halo and a tight rim), filled with a gradient of the glow's
// colour and a companion colour, breathing with the music or an attention
// rhythm. Redraws at most 60 times a second while the glow is active (30
// while music drives it, as often as its levels come) and not at all
// otherwise; fades in and out over 0.5 s; never takes the pointer.
#include "island/IslandGlow.h"
#include "ui/core/View.h"

namespace island {

struct IslandGlowView {
    const IslandGlow& glow;
    ui::Size size;  // the island's
    double earRadius = 0;
    double bottomRadius = 0;
    double topRadius = 0;
    // The island is drawn opaque above the glow, where the glow puts it, and
    // stays put while the glow breathes: what lies under it is not drawn
    // again every frame.
    bool underOpaqueIsland = false;

    ui::View body() const;

    // How far the glow's frame reaches past the island's sides, and below
    // it: the room a window hugging the island leaves it.
    static constexpr double reachBeside = 60;
    static constexpr double reachBelow = 60;

    struct Drive {
        double outer = 0;  // the halo's energy
        double inner = 0;  // the rim's
        ui::Color color;
        friend bool operator==(const Drive&, const Drive&) = default;
    };
    // The energies and colour at `at`: attention's rhythm and colour when
    // set, else the shared meter's loudness and bass in the music colour.
    static Drive drive(const IslandGlow& glow, rt::WallTime at);
    // The second colour of the gradient: the hue turned back by 0.07 and
    // saturation and brightness raised by a tenth, opaque.
    static ui::Color companion(const ui::Color& color);
};

}  // namespace island
