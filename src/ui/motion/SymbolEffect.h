#pragma once
// The symbol effects: `bounce` plays once whenever a watched value changes
// (the symbol jumps up in size and springs back); `pulse` repeats while
// active (the symbol's opacity swells and fades, 1.6 s a cycle).
#include <cstdint>
#include <optional>

#include "ui/core/EquatableValue.h"

namespace ui {

enum class SymbolEffect : uint8_t { bounce, pulse };

struct SymbolEffectOptions {
    // Bounce: plays each time this changes (nothing on first appearance).
    std::optional<EquatableValue> value;
    // Pulse: runs while true.
    bool isActive = true;
};

}  // namespace ui
