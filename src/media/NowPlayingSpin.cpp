// The spin model and the accent colour of the now-playing monitor.
#include <QColor>
#include <algorithm>

#include "media/NowPlayingMonitor.h"

namespace media {

namespace {

// Speeding up is quick; a record runs down slowly.
constexpr double kRampUp = 0.6;
constexpr double kRampDown = 1.6;
// The announcement after a stop waits for the ramp to end, and a little.
constexpr double kSettleAnnouncement = kRampDown + 0.05;

double ramp(double from, double to) {
    return to > from ? kRampUp : kRampDown;
}

}  // namespace

double NowPlayingMonitor::speed(rt::MonoTime at) const {
    const double a = spinFromSpeed_, b = spinToSpeed_, T = ramp(a, b);
    const double t = std::max(0.0, rt::toSeconds(at - spinChangedAt_));
    return a + (b - a) * std::min(1.0, t / T);
}

double NowPlayingMonitor::spinSeconds(rt::MonoTime at) const {
    const double a = spinFromSpeed_, b = spinToSpeed_, T = ramp(a, b);
    const double t = std::max(0.0, rt::toSeconds(at - spinChangedAt_));
    if (t < T) return spinBase_ + a * t + (b - a) * t * t / (2 * T);
    return spinBase_ + (a + b) * T / 2 + (t - T) * b;
}

bool NowPlayingMonitor::isMoving(rt::MonoTime at) const {
    if (spinToSpeed_ > 0) return true;
    return speed(at) > 0;
}

void NowPlayingMonitor::updateSpin(bool playing) {
    const double target = playing ? 1.0 : 0.0;
    if (target == spinToSpeed_) return;
    const rt::MonoTime now = s_.loop.now();
    spinBase_ = spinSeconds(now);
    spinFromSpeed_ = speed(now);
    spinToSpeed_ = target;
    spinChangedAt_ = now;
    if (!playing)
        s_.loop.after(rt::seconds(kSettleAnnouncement),
                      lifetime_.guard([this] { spinSettled_.send(); }));
}

ui::Color NowPlayingMonitor::accentOf(const QImage& image) {
    if (image.isNull()) return ui::Color::white;
    // The average of the premultiplied pixels, as drawing the whole image
    // into one pixel gives it.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    double r = 0, g = 0, b = 0, a = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            r += row[4 * x];
            g += row[4 * x + 1];
            b += row[4 * x + 2];
            a += row[4 * x + 3];
        }
    }
    if (a <= 0) return ui::Color::white;
    float h = 0, s = 0, v = 0;
    QColor::fromRgbF(static_cast<float>(r / a), static_cast<float>(g / a),
                     static_cast<float>(b / a))
        .getHsvF(&h, &s, &v);
    if (s <= 0.12f) return ui::Color::white;
    return ui::Color::hsb(h, std::min(1.0, s * 1.25), std::max(0.8, static_cast<double>(v)));
}

}  // namespace media
