// The sprite text format: palettes, boxes, deltas and runs, and the stored
// sprites against the sizes the figure's clips rely on.
#include "agents/ClawdSprite.h"

#include <gtest/gtest.h>

#include "agents/ClawdAnimation.h"

namespace {

using agents::ClawdAnimation;
using agents::ClawdSprite;
using Raw = agents::ClawdSpriteData::Raw;
using SpriteRun = ClawdSprite::Run;

// Builds a small raw sprite with three colours. The base holds one character per pixel, row by
// row, so the default 4 by 2 size takes eight. The box is already 24 wide, which keeps the
// widening checked in PaletteAndBox out of the other tests.
Raw record(std::string base, std::vector<std::string> deltas, int width = 4, int height = 2) {
    return Raw{width,          height,          {"#ff8000", "#00ff00", "#0000ff"},
               {0, 0, 24, 16}, std::move(base), std::move(deltas)};
}

TEST(ClawdSpriteTest, DeltasChangeFramesCumulatively) {
    struct Case {
        const char* name;
        // Entries separated by commas. The last character of an entry is the new colour and what
        // precedes it is the pixel's position, counted row by row: "20" gives pixel 2 colour 0.
        // Positions here run from 0 to 7, so "80" falls outside and is skipped.
        std::string delta;
        std::vector<SpriteRun> runs;  // of the frame the delta makes from "0011" / "22.."
    };
    // A run is x, y, length and colour: {2, 0, 2, 1} covers pixels 2 and 3 of the first row in
    // colour 1. Transparent pixels have no run.
    const std::vector<SpriteRun> unchanged = {{0, 0, 2, 0}, {2, 0, 2, 1}, {0, 1, 2, 2}};
    const Case cases[] = {
        {"empty delta repeats the frame", "", unchanged},
        {"commas only", ",,,", unchanged},
        {"one pixel recoloured", "20", {{0, 0, 3, 0}, {3, 0, 1, 1}, {0, 1, 2, 2}}},
        {"pixel made transparent", "2.", {{0, 0, 2, 0}, {3, 0, 1, 1}, {0, 1, 2, 2}}},
        {"last character no digit is transparent",
         "3#",
         {{0, 0, 2, 0}, {2, 0, 1, 1}, {0, 1, 2, 2}}},
        {"upper-case digits", "7A,6A", {{0, 0, 2, 0}, {2, 0, 2, 1}, {0, 1, 2, 2}, {2, 1, 2, 10}}},
        {"short, unparsable and out-of-range entries skipped, the rest applies",
         "1,!!0,80,zz0,01",
         {{0, 0, 1, 1}, {1, 0, 1, 0}, {2, 0, 2, 1}, {0, 1, 2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second, empty delta shows that changes add up: frame 2 must equal frame 1, not go
        // back to the base.
        ClawdSprite sprite(
            record("0011"
                   "22..",
                   {c.delta, ""}));
        ASSERT_EQ(sprite.frames.size(), 3u);
        EXPECT_EQ(sprite.frames[0], unchanged);
        EXPECT_EQ(sprite.frames[1], c.runs);
        EXPECT_EQ(sprite.frames[2], c.runs);
    }
}

// In the pixel list 255 stands for transparent and the second argument is the row width, so six
// pixels of width 3 make two rows.
TEST(ClawdSpriteTest, RunsStopAtRowEndsAndSkipTransparency) {
    // Rows ending and beginning with the same colour stay two runs.
    EXPECT_EQ(ClawdSprite::runs({1, 1, 1, 1, 1, 1}, 3),
              (std::vector<SpriteRun>{{0, 0, 3, 1}, {0, 1, 3, 1}}));
    EXPECT_EQ(ClawdSprite::runs({255, 255, 255, 255}, 2), std::vector<SpriteRun>{});
    EXPECT_EQ(ClawdSprite::runs({255, 4, 4, 255, 0, 255}, 6),
              (std::vector<SpriteRun>{{1, 0, 2, 4}, {4, 0, 1, 0}}));
    // Base characters outside the digits are transparent.
    EXPECT_EQ(ClawdSprite(record("0?.1"
                                 "....",
                                 {}))
                  .frames[0],
              (std::vector<SpriteRun>{{0, 0, 1, 0}, {3, 0, 1, 1}}));
}

// Colours are read as hex pairs scaled to 0..1, so 80 becomes 128 / 255. The boxes check that a
// narrow one is widened to 24 columns around its middle.
TEST(ClawdSpriteTest, PaletteAndBox) {
    Raw raw = record("....", {}, 2, 2);
    raw.palette = {"#ff8000", "x0080ff", "#zz", "#", ""};
    raw.box = {7, 16, 18, 16};
    ClawdSprite sprite(raw);
    ASSERT_EQ(sprite.colors.size(), 5u);
    EXPECT_EQ(sprite.colors[0], ui::Color(1, 128 / 255.0, 0));
    EXPECT_EQ(sprite.colors[1],
              ui::Color(0, 128 / 255.0, 1));  // the first character goes, whatever it is
    // Entries without a readable colour turn black but keep their place, so the indices of the
    // others don't shift.
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(sprite.colors[i], ui::Color(0, 0, 0));
    // 18 columns are 6 short of 24, so 3 go on each side and x moves from 7 to 4.
    EXPECT_EQ(sprite.box, (ClawdSprite::Box{4, 16, 24, 16}));
    // A box wider than 24 must come through as it is.
    raw.box = {3, 0, 25, 16};
    EXPECT_EQ(ClawdSprite(raw).box, (ClawdSprite::Box{3, 0, 25, 16}));
    raw.box = {5, 1, 19, 16};  // 5 columns more: 2 left, 3 right
    EXPECT_EQ(ClawdSprite(raw).box, (ClawdSprite::Box{3, 1, 24, 16}));
}

// The frame counts back the clips that the animation uses: pointing has 43 frames, so index 42,
// the last one its pose test expects, exists. A sprite stored with other dimensions has to be
// updated here as well.
TEST(ClawdSpriteTest, StoredSpritesHaveTheirSizesPalettesAndFrames) {
    struct Case {
        const char* name;
        const ClawdSprite& sprite;
        int width, height;
        size_t colors;
        // In every row the box is 24 by 16 and touches the bottom of the image: confetti is 37
        // high and its box starts at 21. Extra height is thus always above the figure.
        ClawdSprite::Box box;
        size_t frames;
    };
    using A = ClawdAnimation;
    const Case cases[] = {
        {"laptop", A::laptop(), 34, 23, 4, {0, 7, 24, 16}, 43},
        {"desktop", A::desktop(), 36, 16, 7, {0, 0, 24, 16}, 88},
        {"lookingAround", A::lookingAround(), 24, 16, 3, {0, 0, 24, 16}, 31},
        {"pointing", A::pointing(), 28, 21, 3, {0, 5, 24, 16}, 43},
        {"jumpingHappy", A::jumpingHappy(), 24, 30, 3, {0, 14, 24, 16}, 21},
        {"confetti", A::confetti(), 41, 37, 5, {9, 21, 24, 16}, 34},
        {"excited", A::excited(), 24, 17, 3, {0, 1, 24, 16}, 23},
        {"lightbulb", A::lightbulb(), 24, 32, 9, {0, 16, 24, 16}, 50},
        {"disappointed", A::disappointed(), 24, 18, 3, {0, 2, 24, 16}, 44},
        {"dancingHappy", A::dancingHappy(), 24, 17, 3, {0, 1, 24, 16}, 40},
        {"hula", A::hula(), 30, 16, 6, {3, 0, 24, 16}, 54},
        {"breakDancing", A::breakDancing(), 34, 32, 3, {4, 16, 24, 16}, 149},
        {"swaying", A::swaying(), 28, 17, 2, {2, 1, 24, 16}, 49},
        {"meditating", A::meditating(), 24, 16, 3, {0, 0, 24, 16}, 60},
        {"dizzy", A::dizzy(), 28, 17, 3, {2, 1, 24, 16}, 41},
        {"thinking", A::thinking(), 24, 29, 4, {0, 13, 24, 16}, 38},
        {"waving", A::waving(), 24, 21, 3, {0, 5, 24, 16}, 17},
        {"facepalm", A::facepalm(), 24, 16, 3, {0, 0, 24, 16}, 35},
        {"dertli", A::dertliSprite(), 28, 22, 27, {2, 6, 24, 16}, 32},
        {"guitar", A::guitarSprite(), 28, 22, 27, {2, 6, 24, 16}, 12},
        {"acoustic", A::acousticSprite(), 28, 22, 27, {2, 6, 24, 16}, 16},
        {"conductor", A::conductorSprite(), 28, 22, 27, {2, 6, 24, 16}, 24},
        {"belly", A::bellySprite(), 28, 22, 27, {2, 6, 24, 16}, 12},
        {"sleeping", A::sleeping(), 28, 22, 27, {2, 6, 24, 16}, 4},
        {"headbang", A::headbangSprite(), 28, 22, 27, {2, 6, 24, 16}, 12},
        {"pump", A::pumpSprite(), 28, 22, 27, {2, 6, 24, 16}, 12},
        {"drums", A::drumsSprite(), 28, 22, 27, {2, 6, 24, 16}, 12},
        {"halay", A::halaySprite(), 28, 22, 27, {2, 6, 24, 16}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.sprite.width, c.width);
        EXPECT_EQ(c.sprite.height, c.height);
        EXPECT_EQ(c.sprite.colors.size(), c.colors);
        EXPECT_EQ(c.sprite.box, c.box);
        ASSERT_EQ(c.sprite.frames.size(), c.frames);
        for (const auto& frame : c.sprite.frames) {
            // A frame without runs would make the figure vanish for that step.
            ASSERT_FALSE(frame.empty());
            for (const SpriteRun& run : frame) {
                // Decoding accepts a colour beyond the palette, as the "7A" case shows with colour
                // 10 of 3, so the stored data is checked here.
                EXPECT_LT(run.color, static_cast<int>(c.colors));
                // x + length is one past the run's last pixel and may equal the width, whereas the
                // row below must stay under the height.
                EXPECT_LE(run.x + run.length, c.width);
                EXPECT_LT(run.y, c.height);
            }
        }
    }
}

}  // namespace
