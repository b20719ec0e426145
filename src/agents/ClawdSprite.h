#pragma once
// A decoded sprite of the agent figure: its colours, its body box and, for
// every frame, the horizontal runs of equally coloured pixels that the
// renderer fills as rectangles. Immutable once made; shared by every clip
// that shows it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "agents/ClawdSpriteData.h"
#include "ui/drawing/Color.h"

namespace agents {

class ClawdSprite {
public:
    struct Run {
        int x = 0;
        int y = 0;
        int length = 0;
        int color = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };
    struct Box {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        friend bool operator==(const Box&, const Box&) = default;
    };

    // The stored data always satisfies the format; what does not is read
    // as transparent (pixels), black (colours) or skipped (delta entries).
    explicit ClawdSprite(const ClawdSpriteData::Raw& raw);

    int width = 0;
    int height = 0;
    std::vector<ui::Color> colors;
    // The body box, widened to at least 24 columns (half of the added ones
    // on each side, an odd one on the right).
    Box box;
    std::vector<std::vector<Run>> frames;

    // One frame buffer (a byte per pixel, 255 transparent) as runs, in row
    // order; a run never continues past the end of its row.
    static std::vector<Run> runs(const std::vector<uint8_t>& frame, int width);
};

}  // namespace agents
