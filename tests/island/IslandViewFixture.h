#pragma once
// An island view hosted in a scene on the virtual-time loop, with its model,
// glow and slider drag state, re-rendered on every change of the model or the
// glow as the island panel does. Drawn at 2x in a scene as large as the
// largest island plus the glow's margins.
#include <memory>

#include "IslandSamples.h"
#include "IslandTestSupport.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "island/IslandView.h"
#include "island/LevelMeter.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

namespace islandtest {

class IslandViewFixture : public uitest::SceneFixture {
public:
    IslandViewFixture() { machine(); }
    ~IslandViewFixture() { island::LevelMeter::shared().fixed.reset(); }

    // Hosts the island, over a wallpaper when asked (the glass blurs what is
    // behind it; tests probing alpha go without).
    void hostIsland(bool wallpaper = false, bool withGlow = false) {
        const ui::Size max = model.maximumSize();
        panel = {max.width + 120, max.height + 60};
        host(
            [this, wallpaper, withGlow] {
                const ui::View island = island::IslandView(
                    model, withGlow ? &glow : nullptr, [this] { ++islandTaps; },
                    [this] { ++bubbleTaps; });
                if (!wallpaper) return island;
                return ui::ZStack({ui::Fill(ui::LinearGradient{
                                       ui::Gradient::colors({ui::Color::rgb255(58, 86, 160),
                                                             ui::Color::rgb255(150, 96, 170),
                                                             ui::Color::rgb255(230, 150, 110)}),
                                       ui::UnitPoint::topLeading, ui::UnitPoint::bottomTrailing}),
                                   island});
            },
            panel, {.scale = 2});
        scene->observe(model.objectWillChange());
        scene->observe(glow.objectWillChange());
    }
    // Lets every animation settle.
    void rest() { at(now() + 3); }
    double now() const { return rt::toSeconds(loop.now() - start); }
    double midX() const { return panel.width / 2; }

    island::IslandModel model{loop};
    island::IslandGlow glow;
    island::SliderDragState drag;
    ui::Size panel;
    int islandTaps = 0;
    int bubbleTaps = 0;
};

}  // namespace islandtest
