#include "ui/controls/ProgressView.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "ui/core/Node.h"
#include "ui/drawing/Canvas.h"
#include "ui/controls/ControlSupport.h"
#include "ui/motion/Timeline.h"

namespace ui {

namespace {

constexpr int kProgressSteps = 12;

// A step's picture: which spoke leads, in which tint (both schemes' values,
// since the canvas resolves the tint where it is drawn).
uint64_t spinnerStepKey(const Color& tint, int lead) {
    uint64_t h = hashCombine(0x5350494E, static_cast<uint64_t>(lead));
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const Rgba c = tint.resolve(scheme);
        for (double v : {c.r, c.g, c.b, c.a}) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = hashCombine(h, bits);
        }
    }
    return h;
}

}  // namespace

View ProgressView() {
    return WithContext([](const BuildContext& c) {
        const double side = c.env.controlSize == ControlSize::regular ? 32
                            : c.env.controlSize == ControlSize::small ? 16
                                                                      : 10;
        const Color tint =
            representativeColor(c.env.foregroundStyle, c.env.foregroundBase, c.env.colorScheme);
        return TimelineView(
                   // One entry per spoke step: a frame between two steps would
                   // draw the same picture again.
                   TimelineSchedule::every(1.0 / kProgressSteps),
                   [tint](const TimelineContext& t) {
                       const double seconds =
                           std::chrono::duration<double>(t.date.time_since_epoch()).count();
                       const int lead = static_cast<int>(
                           std::llround(std::floor(seconds * kProgressSteps + 1e-6)) % kProgressSteps);
                       return Canvas([tint, lead](GraphicsContext& g, Size s) {
                           const double r = std::min(s.width, s.height) / 2;
                           const double w = std::max(1.0, r * 0.17);
                           for (int i = 0; i < 12; ++i) {
                               const double a = (i * 30.0 - 90) * 3.14159265358979323846 / 180;
                               const int age = (lead - i + 12) % 12;
                               Path p;
                               p.move({s.width / 2 + std::cos(a) * r * 0.5,
                                       s.height / 2 + std::sin(a) * r * 0.5});
                               p.addLine({s.width / 2 + std::cos(a) * (r - w / 2),
                                          s.height / 2 + std::sin(a) * (r - w / 2)});
                               g.stroke(p, tint.opacity(1 - age / 13.0),
                                        StrokeStyle{w, LineCap::round});
                           }
                       })
                           // Twelve pictures, each drawn once and then copied:
                           // stroking the spokes again every step cost more
                           // than the rest of the frame.
                           .drawingCache(spinnerStepKey(tint, lead));
                   })
            .frame(side, side)
            .allowsHitTesting(false);
    });
}

}  // namespace ui
