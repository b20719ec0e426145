#pragma once
// Where a panel given in the toolkit's global points goes on a Wayland
// desktop: which output holds it, how a layer surface anchored to that
// output's top edge reaches the same place, and which parts of the surface
// take the pointer. Pure functions of their arguments.
//
// The toolkit runs through XWayland, whose screens are the outputs' logical
// rectangles (xdg_output), so a frame in its points is a frame in the
// compositor's logical layout.
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct WaylandOutput {
    uint32_t name = 0;   // the registry's name of the wl_output
    QRect logical;       // in the compositor's logical layout
    int scale = 1;       // device pixels per logical point
    std::string connector;
};

// The output whose rectangle holds the middle of the frame's top edge; else
// the one it overlaps most; none when it overlaps none.
std::optional<size_t> outputForFrame(const std::vector<WaylandOutput>& outputs, const QRect& frame);

struct LayerPlacement {
    uint32_t anchor = 0;  // the layer surface's anchor bits (top 1, left 4)
    int marginTop = 0;
    int marginLeft = 0;
    QSize size;
};

// Anchored to the top edge only when the frame is centred on the output (the
// compositor then centres it itself and keeps it there when the output's
// mode changes); else to the top-left corner with a margin. A frame reaching
// above the output or off its left side is held at the edge.
LayerPlacement placeOnOutput(const QRect& frame, const QRect& output);

// The drawn part of a frame's pixels (device-pixel rectangles at `scale`)
// in surface points, each rectangle widened to whole points so that no
// drawn pixel is left out of the input region.
std::vector<QRect> inputRegionFromShape(const std::vector<QRect>& deviceRects, double scale);

}  // namespace ui
