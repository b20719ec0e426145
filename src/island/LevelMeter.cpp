#include "island/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace island {

namespace {

// Moves `value` towards `target` as a first-order filter with time constant
// `tau` over `duration` seconds of audio. A duration that is not a positive
// number (NaN included) moves nothing: one bad buffer must not leave NaN in
// the state for good.
void smooth(double& value, double target, double tau, double duration) {
    if (!(duration > 0)) return;
    value += (target - value) * (1 - std::exp(-duration / tau));
}

double decibels(double amplitude) {
    return 20 * std::log10(amplitude);
}

double unit(double v) {
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

LevelMeter::Levels LevelMeter::Levels::scaled(double factor) const {
    Levels out = *this;
    out.level *= factor;
    for (double& b : out.bands) b *= factor;
    return out;
}

LevelMeter& LevelMeter::shared() {
    // Never destroyed: audio queues push into it until the process ends, and
    // an exit from inside the event loop (the X server gone) runs the exit
    // handlers while they still do.
    static LevelMeter* meter = new LevelMeter;
    return *meter;
}

void LevelMeter::push(float rms, const std::vector<float>& bands, double duration,
                      rt::WallTime at) {
    std::lock_guard lock(mutex_);
    State& s = state_;

    // Amplitudes that are not positive numbers (NaN included) are silence.
    const double level = !(rms > 0) ? 0 : unit((decibels(rms) + 46) / 34);
    smooth(s.levels.level, level, level > s.levels.level ? 0.035 : 0.28, duration);

    const size_t count = std::min({bands.size(), s.levels.bands.size(), bandRanges.size()});
    for (size_t k = 0; k < count; ++k) {
        const BandRange range = bandRanges[k];
        const double target =
            !(bands[k] > 0) ? 0 : unit((decibels(bands[k]) - range.low) / (range.high - range.low));
        double& current = s.levels.bands[k];
        const double tau = target > current ? 0.035 : (k == 0 ? 0.16 : 0.22);
        smooth(current, target, tau, duration);
    }

    double bass = 0;
    if (!bands.empty() && bands[0] > 0) {  // false for NaN as well
        bass = unit((decibels(bands[0]) + 48) / 32);
        const bool spaced =
            !s.beat || rt::toSeconds(std::chrono::duration_cast<rt::Duration>(at - *s.beat)) > 0.28;
        if (bass > 0.35 && bass - s.bassAverage > 0.12 && spaced) s.beat = at;
    }
    smooth(s.bassAverage, bass, 0.45, duration);
    s.updated = at;
}

LevelMeter::Levels LevelMeter::levels(rt::WallTime at) const {
    if (fixed) return *fixed;
    State s;
    {
        std::lock_guard lock(mutex_);
        s = state_;
    }
    if (!s.updated) return Levels{};
    const double age = rt::toSeconds(std::chrono::duration_cast<rt::Duration>(at - *s.updated));
    const double fade = age < 0.15 ? 1 : std::max(0.0, 1 - (age - 0.15) / 0.35);
    return s.levels.scaled(fade);
}

double LevelMeter::beatPulse(rt::WallTime at) const {
    std::optional<rt::WallTime> beat;
    {
        std::lock_guard lock(mutex_);
        beat = state_.beat;
    }
    if (!beat || at < *beat) return 0;
    const double since = rt::toSeconds(std::chrono::duration_cast<rt::Duration>(at - *beat));
    return std::max(0.0, 1 - since / 0.18);
}

std::optional<rt::WallTime> LevelMeter::lastUpdate() const {
    std::lock_guard lock(mutex_);
    return state_.updated;
}

}  // namespace island
