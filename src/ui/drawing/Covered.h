#pragma once
// Views that lie partly under opaque pixels drawn above them: a glow
// breathing behind an opaque island. A frame that redraws only a timeline
// inside such a view leaves the hidden pixels as they are instead of
// clearing them and drawing them again (glow and island both), since what
// covers them has not changed.
#include <vector>

#include "ui/core/Node.h"

namespace ui {

// Marks `view` as hidden within `rects` (in its own coordinates, the origin
// at its frame's top-left) by something opaque that is drawn above it and
// that stays put while the view's timelines tick. The caller vouches for the
// cover; where it is not opaque, stale pixels would show.
View coveredWithin(const View& view, std::vector<Rect> rects);

// The hidden rects, in root coordinates, of the nearest view marked by
// `coveredWithin` around `e` (`e` included). Empty when there is none, or
// when a geometry effect between it and the root moves it (the rects would
// then be elsewhere).
std::vector<Rect> coveredAround(const Element& e, const ValueResolver* values);

}  // namespace ui
