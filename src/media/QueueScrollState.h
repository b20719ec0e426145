#pragma once
// The queue panel's scroll position, kept outside the panel so that it
// survives the panel's rebuilds. Only `offset` is published: a scroll step
// re-evaluates the offset modifier and not the rows.
//
// Invariant after every `scroll`: 0 <= offset <= max(0, contentHeight - viewportHeight).
#include "rt/Published.h"

namespace media {

class QueueScrollState {
public:
    rt::Published<double> offset{0};
    double contentHeight = 0;   // rows × 32
    double viewportHeight = 0;  // at most 5 rows × 32
    // The window was already moved to the playing track for this queue.
    bool centered = false;

    // Moves the list by `delta` points, within the bounds; publishes every
    // time, also when the offset stays.
    void scroll(double delta);
};

}  // namespace media
