#pragma once
// The figure's sprites as compact text: a palette, the pixels of frame 0
// and, for every further frame, the pixels that change.
//
// Pixel characters: "." is transparent, a base-36 digit ("0"-"9", "a"-"z",
// either case) is a palette index, anything else is transparent. A delta is
// a list of entries separated by ","; an entry is a pixel index (y * width +
// x) in base 36 followed by one pixel character. Empty entries are skipped.
//
// scripts/sprites.py draws the sprites and writes these records when the
// library is built. Each record is made on first use and never changes
// afterwards.
#include <array>
#include <string>
#include <vector>

namespace agents {

namespace ClawdSpriteData {

struct Raw {
    int width = 0;
    int height = 0;
    // "#RRGGBB"; the position is the colour index.
    std::vector<std::string> palette;
    // x, y, width, height of the figure's body inside the sprite.
    std::array<int, 4> box{};
    std::string base;
    std::vector<std::string> deltas;
};

const Raw& laptop();
const Raw& desktop();
const Raw& lookingAround();
const Raw& pointing();
const Raw& jumpingHappy();
const Raw& confetti();
const Raw& excited();
const Raw& lightbulb();
const Raw& disappointed();
const Raw& dancingHappy();
const Raw& hula();
const Raw& breakDancing();
const Raw& swaying();
const Raw& meditating();
const Raw& dizzy();
const Raw& thinking();
const Raw& waving();
const Raw& facepalm();

}  // namespace ClawdSpriteData

// The dances' sprites share a 28 x 22 canvas and one palette of 27 colours.
namespace ClawdDanceData {
const ClawdSpriteData::Raw& dertli();
const ClawdSpriteData::Raw& guitar();
const ClawdSpriteData::Raw& acoustic();
const ClawdSpriteData::Raw& conductor();
const ClawdSpriteData::Raw& belly();
const ClawdSpriteData::Raw& sleeping();
}  // namespace ClawdDanceData

// The four grooves drawn last, in the same form.
namespace ClawdGrooveData {
const ClawdSpriteData::Raw& headbang();
const ClawdSpriteData::Raw& pump();
const ClawdSpriteData::Raw& drums();
const ClawdSpriteData::Raw& halay();
}  // namespace ClawdGrooveData

}  // namespace agents
