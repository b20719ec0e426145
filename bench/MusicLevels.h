#pragma once
// Levels as music gives them to the shared meter, one display frame's worth
// at a time: loudness and bass swell and fade, the upper bands stay low.
#include <cmath>

#include "island/LevelMeter.h"
#include "rt/MainLoop.h"

namespace bench {

// The `frame`th push: loudness and bass swing 12 and 14 dB round their
// bases (in dB below full scale).
inline void pushMusicLevels(int frame, double loudness, double bass, rt::WallTime at) {
    const double phase = frame * 0.21;
    const auto amp = [](double db) { return static_cast<float>(std::pow(10.0, db / 20)); };
    island::LevelMeter::shared().push(
        amp(loudness + 12 * std::sin(phase)),
        {amp(bass + 14 * std::sin(phase * 1.7)), amp(-34), amp(-38), amp(-44)}, 1.0 / 60, at);
}

}  // namespace bench
