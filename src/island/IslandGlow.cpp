/*
 * Turns the time since an attention began into a brightness, using raised cosines that start at
 * their lowest point; times before the start count as zero.
 */
#include "island/IslandGlow.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace island {

double IslandGlow::Attention::energy(rt::WallTime at) const {
    const double s =
        std::max(0.0, rt::toSeconds(std::chrono::duration_cast<rt::Duration>(at - since)));
    const double twoPi = 2 * std::numbers::pi;
    switch (kind) {
        case Kind::approval:
            return 0.3 + 0.6 * (0.5 - 0.5 * std::cos(twoPi * s / 1.3));
        case Kind::lowBattery:
            return 0.12 + 0.45 * (0.5 - 0.5 * std::cos(twoPi * s / 2.6));
        case Kind::charging:
            if (s > 2.5) return 0;
            // At 0.5 s the cosine term is 1 and the fade 1 - 0.5 / 2.5, giving 0.8.
            return (1 - s / 2.5) * (0.5 - 0.5 * std::cos(twoPi * s));
    }
    return 0;
}

}  // namespace island
