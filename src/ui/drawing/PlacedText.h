#pragma once
// What a placed text element shows, for tests that look for cut texts.
#include <optional>
#include <string>

namespace ui {

struct Element;

// Its text, whether it was cut to an ellipsis, and the width it takes whole
// on one line at its full font size. None for any other element.
struct PlacedText {
    std::string text;
    bool truncated = false;
    double wholeWidth = 0;
};
std::optional<PlacedText> placedText(const Element& element);

}  // namespace ui
