/*
 * Moves the queue's offset and clamps it: with content 320 and viewport 160, 150 + 30 gives 160.
 */
#include "media/QueueScrollState.h"

#include <algorithm>

namespace media {

void QueueScrollState::scroll(double delta) {
    const double limit = std::max(0.0, contentHeight - viewportHeight);
    offset = std::min(limit, std::max(0.0, offset.value() + delta));
}

}  // namespace media
