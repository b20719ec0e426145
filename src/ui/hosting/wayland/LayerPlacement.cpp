/*
 * Turns a frame into the output holding it and its anchor and margins there, and drawn device
 * pixels into surface points. No state is shared: outputForFrame gives an index into the caller's
 * list, and placeOnOutput measures the frame against one output's rectangle.
 */
#include "ui/hosting/wayland/LayerPlacement.h"

#include <algorithm>
#include <cmath>

namespace ui {

std::optional<size_t> outputForFrame(const std::vector<WaylandOutput>& outputs, const QRect& frame) {
    const QPoint topMiddle(frame.x() + frame.width() / 2, frame.y());
    for (size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].logical.contains(topMiddle)) return i;
    std::optional<size_t> best;
    // Starting at zero with a strict comparison leaves no result without overlap, and the earlier
    // output on a tie.
    qint64 bestArea = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const QRect common = outputs[i].logical.intersected(frame);
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

LayerPlacement placeOnOutput(const QRect& frame, const QRect& output) {
    constexpr uint32_t kTop = 1, kLeft = 4;
    LayerPlacement p;
    p.size = frame.size();
    p.marginTop = std::max(0, frame.y() - output.y());
    const int left = frame.x() - output.x();
    // A 301 wide frame at x 809 on a 1920 wide output at 0 leaves 809 and 810, which counts as
    // centred.
    const int right = output.x() + output.width() - (frame.x() + frame.width());
    // A point either way is the rounding of an odd width, which centring
    // settles the same.
    if (std::abs(left - right) <= 1) {
        p.anchor = kTop;
    } else {
        p.anchor = kTop | kLeft;
        p.marginLeft = std::max(0, left);
    }
    return p;
}

std::vector<QRect> inputRegionFromShape(const std::vector<QRect>& deviceRects, double scale) {
    std::vector<QRect> region;
    if (scale <= 0) return region;
    region.reserve(deviceRects.size());
    for (const QRect& r : deviceRects) {
        if (r.isEmpty()) continue;
        // Edges round outwards: at scale 2, x 3 and width 4 become points 1 to 4, three wide.
        const int x0 = int(std::floor(r.x() / scale));
        const int y0 = int(std::floor(r.y() / scale));
        const int x1 = int(std::ceil((r.x() + r.width()) / scale));
        const int y1 = int(std::ceil((r.y() + r.height()) / scale));
        const QRect points(x0, y0, x1 - x0, y1 - y0);
        // Bands of rows that round to the same points fall together.
        if (!region.empty() && region.back() == points) continue;
        region.push_back(points);
    }
    return region;
}

}  // namespace ui
