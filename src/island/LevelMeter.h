#pragma once
// The process-wide store of smoothed audio levels: the system audio meter
// pushes raw loudness and band amplitudes from its audio queue; views read
// smoothed levels that fade once pushes stop, and a beat pulse, on the main
// thread.
//
// Guarantees:
// - `push`, `levels` and `beatPulse` may be called from any thread. The state
//   is read and written only under the meter's lock, held just for the copy
//   or the arithmetic of one push.
// - `levels(at)` gives the stored levels unchanged up to 0.15 s after the last
//   push, then fades them linearly to zero at 0.5 s; the stored values stay
//   until the next push.
// - `fixed` (previews) is written on the main thread before rendering and is
//   not guarded.
#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "rt/MainLoop.h"

namespace island {

class LevelMeter {
public:
    struct Levels {
        double level = 0;  // overall loudness, 0...1
        // Lowest (bass) first, 0...1; of a fixed count, so that a glow
        // reading them every frame asks the allocator for nothing.
        std::array<double, 4> bands{0, 0, 0, 0};
        Levels scaled(double factor) const;
        friend bool operator==(const Levels&, const Levels&) = default;
    };

    struct BandRange {
        double low;   // dB that maps to 0
        double high;  // dB that maps to 1
    };
    static constexpr std::array<BandRange, 4> bandRanges{
        {{-48, -16}, {-50, -18}, {-52, -22}, {-58, -28}}};
    // How often new levels arrive while music plays (the system audio
    // meter's blocks): a view drawing them gains nothing from more frames.
    static constexpr double pushInterval = 1.0 / 30;

    LevelMeter() = default;
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    // Lives to the end of the process, exit handlers included.
    static LevelMeter& shared();

    // `rms` and `bands` are linear amplitudes; `duration` is how many seconds
    // of audio they cover; `at` is their time.
    void push(float rms, const std::vector<float>& bands, double duration, rt::WallTime at);
    Levels levels(rt::WallTime at) const;
    // 1 at a detected beat, falling to 0 over 0.18 s.
    double beatPulse(rt::WallTime at) const;
    // When levels last arrived; none before the first.
    std::optional<rt::WallTime> lastUpdate() const;

    std::optional<Levels> fixed;

private:
    struct State {
        Levels levels;
        std::optional<rt::WallTime> updated;
        double bassAverage = 0;
        std::optional<rt::WallTime> beat;
    };
    mutable std::mutex mutex_;
    State state_;
};

}  // namespace island
