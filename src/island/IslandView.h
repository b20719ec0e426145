#pragma once
// The root view of the island panel: the outline around the notch (solid
// black, or dark glass when expanded in the glass theme), the primary
// activity's compact or expanded content, the side bubble of the secondary
// activity with the liquid bridge that grows out of the island, the indicator
// dots and the glow behind everything.
//
// It keeps no state: every frame is built from the model (the host re-renders
// on the model's and the glow's `objectWillChange`). The theme is read at each
// build. Size and outline changes spring whenever the model's `animationKey`
// changes; content changes run through `islandContent`.
#include <functional>

#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "ui/core/View.h"
#include "ui/motion/Transition.h"

namespace island {

struct IslandView {
    IslandView(IslandModel& model, IslandGlow* glow = nullptr,
               std::function<void()> onTapIsland = {}, std::function<void()> onTapBubble = {})
        : model(model),
          glow(glow),
          onTapIsland(std::move(onTapIsland)),
          onTapBubble(std::move(onTapBubble)) {}

    IslandModel& model;
    IslandGlow* glow;  // none: no glow
    std::function<void()> onTapIsland;
    std::function<void()> onTapBubble;

    ui::View body() const;
    // The activity laid out for a presentation (nothing when hidden).
    ui::View content(const IslandActivity& activity, IslandModel::Presentation presentation) const;

    // How the island's content comes in (blurred, transparent and shrunk
    // about the top, springing in after 0.05 s) and goes out (the same in
    // reverse, ease-in over 0.12 s).
    static ui::AnyTransition islandContent();
};

// In the glass theme the content drips down and narrows briefly about its
// top, rebounds and settles whenever `trigger` changes; otherwise it is left
// as it is.
ui::View DropletSag(const ui::View& content, ui::EquatableValue trigger);

// The island's glow alone, where the island view puts it and moving as it
// does: for a host that draws it in a layer of its own behind an island view
// given no glow, so that the glow breathing at display rate does not draw
// the whole island again every frame.
struct IslandGlowLayer {
    IslandModel& model;
    IslandGlow& glow;

    ui::View body() const;
};

}  // namespace island
