/*
 * Turns a sprite's text record into colours, a body box and drawable runs. The constructor keeps
 * one frame buffer: it fills it from the base text, applies each delta on top of the last state,
 * and hands the buffer to runs() after each step. Deltas therefore have to be read in order, and a
 * frame cannot be decoded without those before it.
 */
#include "agents/ClawdSprite.h"

#include <algorithm>
#include <optional>

namespace agents {

namespace {

constexpr uint8_t transparent = 255;

std::optional<int> base36Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return std::nullopt;
}

// A digit gives 0 to 35, so a palette index can never collide with the transparent marker 255.
uint8_t pixel(char c) {
    return static_cast<uint8_t>(base36Digit(c).value_or(transparent));
}

// Every character but the last of a delta entry; none when one is no digit
// or the value grows past any pixel count.
std::optional<long> pixelIndex(std::string_view digits) {
    long value = 0;
    for (char c : digits) {
        auto d = base36Digit(c);
        if (!d) return std::nullopt;
        value = value * 36 + *d;
        if (value > (1L << 30)) return std::nullopt;
    }
    return value;
}

ui::Color paletteColor(std::string_view entry) {
    // The first character is the "#" and is dropped whatever it is.
    std::string_view hex = entry.empty() ? entry : entry.substr(1);
    uint32_t value = 0;
    // Eight hex digits are the most that fit the 32-bit value.
    bool ok = !hex.empty() && hex.size() <= 8;
    for (char c : hex) {
        if (!ok) break;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else {
            ok = false;
            break;
        }
        value = value * 16 + static_cast<uint32_t>(d);
    }
    if (!ok) value = 0;
    return ui::Color(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                     (value & 0xFF) / 255.0, 1);
}

}  // namespace

ClawdSprite::ClawdSprite(const ClawdSpriteData::Raw& raw) : width(raw.width), height(raw.height) {
    for (const auto& entry : raw.palette) colors.push_back(paletteColor(entry));
    // A box 21 wide at x 4 becomes 24 wide at x 3: one added column on the left, two on the right.
    const int w = std::max(raw.box[2], 24);
    box = {raw.box[0] - (w - raw.box[2]) / 2, raw.box[1], w, raw.box[3]};

    const size_t count = static_cast<size_t>(std::max(0, width) * std::max(0, height));
    std::vector<uint8_t> frame(count, transparent);
    // A base text shorter than the canvas leaves the remaining pixels transparent; surplus
    // characters are ignored.
    for (size_t i = 0; i < count && i < raw.base.size(); ++i) frame[i] = pixel(raw.base[i]);
    frames.push_back(runs(frame, width));
    for (const auto& delta : raw.deltas) {
        std::string_view rest = delta;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view entry = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (entry.size() < 2) continue;
            // In "1c5" the index is 1 * 36 + 12 = 48 and the colour is 5; on a canvas 28 wide that
            // is column 20 of row 1.
            auto index = pixelIndex(entry.substr(0, entry.size() - 1));
            if (!index || *index < 0 || static_cast<size_t>(*index) >= count) continue;
            frame[static_cast<size_t>(*index)] = pixel(entry.back());
        }
        frames.push_back(runs(frame, width));
    }
}

std::vector<ClawdSprite::Run> ClawdSprite::runs(const std::vector<uint8_t>& frame, int width) {
    std::vector<Run> out;
    if (width <= 0) return out;
    const size_t w = static_cast<size_t>(width);
    size_t p = 0;
    while (p < frame.size()) {
        const uint8_t v = frame[p];
        // With width 4, the pixels 1 1 2 2 2 give runs of length 2, 2 and 1, because the fifth
        // pixel starts a new row.
        size_t e = p + 1;
        while (e < frame.size() && frame[e] == v && e % w != 0) ++e;
        if (v != transparent)
            out.push_back(
                {static_cast<int>(p % w), static_cast<int>(p / w), static_cast<int>(e - p), v});
        p = e;
    }
    return out;
}

}  // namespace agents
