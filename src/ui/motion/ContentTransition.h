#pragma once
// How a view shows a change of its content (a text's string, a symbol's
// name) when the change animates: the old content goes while the new one
// comes, in the same place.
#include <cstdint>

namespace ui {

struct ContentTransition {
    enum class Kind : uint8_t {
        opacity,       // the old content fades out as the new fades in (the default)
        identity,      // the new content shows at once
        interpolate,   // drawn like opacity
        numericText,   // changed characters roll: out at the top, in from below
        symbolReplace  // the old symbol shrinks away, the new one grows in
    };
    Kind kind = Kind::opacity;
    bool countsDown = false;  // numeric text rolls the other way

    static constexpr ContentTransition opacity() { return {Kind::opacity}; }
    static constexpr ContentTransition identity() { return {Kind::identity}; }
    static constexpr ContentTransition interpolate() { return {Kind::interpolate}; }
    static constexpr ContentTransition numericText(bool countsDown = false) {
        return {Kind::numericText, countsDown};
    }
    static constexpr ContentTransition symbolReplace() { return {Kind::symbolReplace}; }
    friend bool operator==(const ContentTransition&, const ContentTransition&) = default;
};

}  // namespace ui
