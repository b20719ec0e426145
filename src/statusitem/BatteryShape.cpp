/*
 * Paints a battery as a filled body, a classic outline or a ring, from a label, a scale and a set
 * of glyph pictures. The pictures come from a resource lookup when one is given, else from a
 * symbol font, and each pairs a glyph with a slightly larger mask that cuts a gap around it.
 * Layout is done in y-up points, and StatusCanvas converts rectangles and baselines as they are
 * drawn. Digits inside the battery take the place of the bolt or plug.
 */
#include "statusitem/BatteryShape.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/drawing/Font.h"
#include "ui/drawing/Symbols.h"

namespace statusitem {

namespace {

// Glyph pictures are drawn at this many pixels per point: enough for the
// largest scale a menu bar uses, and they are only ever drawn smaller.
constexpr double kGlyphScale = 4;

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QImage blankImage(QSizeF points) {
    // Rounded up so no edge is cut off, and at least one pixel each way because a painter cannot
    // work on an empty image.
    QImage image(std::max(1, int(std::ceil(points.width() * kGlyphScale))),
                 std::max(1, int(std::ceil(points.height() * kGlyphScale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // 2835 dots per metre is 72 per inch, so one point of font size equals one unit before the
    // painter is scaled.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    return image;
}

std::optional<SystemGlyphs::Pair> symbolPair(std::string_view name) {
    const auto codepoint = ui::symbolCodepoint(name);
    if (!codepoint) return std::nullopt;
    ui::ensureFontsLoaded();
    QFont font(QString::fromLatin1(ui::symbolFontFamily()));
    font.setPointSizeF(10);
    font.setWeight(QFont::Bold);
    // Without hinting the outline scales evenly, so the box measured here still fits when the
    // glyph is drawn enlarged.
    font.setHintingPreference(QFont::PreferNoHinting);
    const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&*codepoint), 1);
    const QRectF tight = QFontMetricsF(font, ui::measureDevice()).tightBoundingRect(text);
    // Nothing visible to draw: returning nothing lets pair() try its next symbol.
    if (tight.isEmpty()) return std::nullopt;
    const QSizeF own(std::ceil(tight.width()), std::ceil(tight.height()));
    // One spare point on every side, the room the mask needs to grow into.
    const QSizeF grown(own.width() + 2, own.height() + 2);
    auto draw = [&](QImage& image, double dx, double dy) {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(kGlyphScale, kGlyphScale);
        p.setFont(font);
        p.setPen(Qt::black);
        // Subtracting the box's corner puts the ink, not the text origin, at (dx, dy). With a top
        // of -8 and dy of 1 the baseline lands at 9.
        p.drawText(QPointF(dx - tight.left(), dy - tight.top()), text);
    };
    SystemGlyphs::Pair pair{{blankImage(grown), kGlyphScale}, {blankImage(grown), kGlyphScale}};
    // Offset 1 is the middle of the mask's 0 to 2, so glyph and mask line up when both are drawn
    // into the same rectangle.
    draw(pair.glyph.image, 1, 1);
    // The mask: the symbol at every offset of 0, 1 and 2 points, which is
    // its silhouette grown by one point on every side.
    for (int dx = 0; dx <= 2; ++dx)
        for (int dy = 0; dy <= 2; ++dy) draw(pair.mask.image, dx, dy);
    return pair;
}

// Draws `glyph` into `target` (y-up points).
void drawGlyph(QPainter& p, const QImage& image, const QRectF& target,
               QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver) {
    p.save();
    p.setCompositionMode(mode);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(StatusCanvas::rect(target.x(), target.y(), target.width(), target.height()),
                image);
    p.restore();
}

QPainterPath roundedPath(const QRectF& upRect, double radius) {
    QPainterPath path;
    // Holds the radius between zero and half the shorter side: a bar 2 wide and 8 high asked for 3
    // gets 1.
    const double r = std::max(0.0, std::min({radius, upRect.width() / 2, upRect.height() / 2}));
    path.addRoundedRect(
        StatusCanvas::rect(upRect.x(), upRect.y(), upRect.width(), upRect.height()), r, r);
    return path;
}

}  // namespace

QImage tinted(const QImage& image, const QColor& color) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // SourceAtop keeps the picture's own transparency and colours only what is already there.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), color);
    return out;
}

std::optional<SystemGlyphs::Pair> SystemGlyphs::pair(const Resources& resources,
                                                     std::string_view name,
                                                     const std::vector<std::string_view>& symbols) {
    if (resources) {
        auto glyph = resources(name);
        auto mask = resources(std::string(name) + "-mask");
        // A glyph without its mask, or the reverse, is not used; the symbols are then tried in
        // order.
        if (glyph && mask) return Pair{*glyph, *mask};
    }
    for (auto symbol : symbols)
        if (auto made = symbolPair(symbol)) return made;
    return std::nullopt;
}

SystemGlyphs SystemGlyphs::make(const Resources& resources) {
    SystemGlyphs g;
    if (resources) {
        // These two have no symbol to fall back on. When either is empty, drawClassic() strokes an
        // outline of its own.
        g.outline = resources("battery-outline");
        g.cap = resources("battery-cap");
    }
    g.bolt = pair(resources, "battery-bolt", {"bolt.fill"});
    g.plug = pair(resources, "battery-plug", {"powerplug.portrait.fill", "powerplug.fill"});
    return g;
}

const SystemGlyphs& SystemGlyphs::shared() {
    // Built once, on first use, from the symbol font alone. The font must be available by then,
    // since a glyph not found stays absent for the life of the process.
    static const SystemGlyphs glyphs = make(nullptr);
    return glyphs;
}

double BatteryShape::level() const {
    // Only the drawn level is clamped, so 130 fills the battery completely; the digits print the
    // label's percent as it is.
    return double(std::clamp<int64_t>(label.percent, 0, 100)) / 100.0;
}

StatusFont BatteryShape::digitFont(double size) const {
    app::StatusStyle bold = label.style;
    bold.fontWeight = app::StatusStyle::FontWeight::bold;
    return StatusFonts::font(bold, size);
}

void BatteryShape::drawCenteredGlyph(QPainter& p, const QRectF& body, const Palette& colors) const {
    if (digitsInside) return;
    const SystemGlyphs::Pair* pair = nullptr;
    // Charging wins over merely being on AC, and on battery power nothing is drawn.
    if (label.charging)
        pair = glyphs->bolt ? &*glyphs->bolt : nullptr;
    else if (label.onAC)
        pair = glyphs->plug ? &*glyphs->plug : nullptr;
    if (!pair) return;
    const QSizeF size = pair->glyph.size() * scale;
    // The corner is rounded to whole points: a glyph 8 wide centred on 12.5 would start at 8.5 and
    // is moved to 9.
    const QRectF at(std::round(body.center().x() - size.width() / 2),
                    std::round(body.center().y() - size.height() / 2), size.width(),
                    size.height());
    // The mask first erases what is already painted beneath it, then the glyph goes into the hole,
    // leaving a clear rim. The body and its level must therefore be painted before this is called.
    drawGlyph(p, pair->mask.image, at, QPainter::CompositionMode_DestinationOut);
    drawGlyph(p, tinted(pair->glyph.image, colors.foreground), at);
}

void BatteryShape::drawFilled(QPainter& p, double x, double cy, const Palette& colors) const {
    const double s = scale;
    const QRectF body(x, std::round(cy - 6 * s), 25 * s, 12 * s);
    const QColor& fg = colors.foreground;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The nub goes first, under the body.
    p.setBrush(withAlpha(fg, 0.4));
    // The nub starts one scaled point beyond the body and is 1.5 wide, so the whole shape takes
    // 27.5 points at scale 1.
    p.drawPath(roundedPath(
        QRectF(body.right() + s, body.center().y() - 2.25 * s, 1.5 * s, 4.5 * s), 0.75 * s));
    const QPainterPath outline = roundedPath(body, 3.8 * s);
    p.setBrush(withAlpha(fg, 0.35));
    p.drawPath(outline);

    const QRectF levelRect(body.x(), body.y(), level() * 25 * s, 12 * s);
    p.save();
    // Clipping to the body rounds the level's left end while its right edge stays straight. At
    // scale 1, 40 percent covers 10 of the 25 points.
    p.setClipPath(outline);
    p.fillRect(StatusCanvas::rect(levelRect.x(), levelRect.y(), levelRect.width(),
                                  levelRect.height()),
               colors.fill);
    p.restore();

    if (digitsInside) {
        const auto text = std::to_string(label.percent);
        // Three digits need a smaller size to fit the same body.
        const StatusFont font = digitFont(s * (label.percent >= 100 ? 8.5 : 9.5));
        const double tx = std::floor(body.center().x() - font.width(text) / 2) + 0.25;
        const double baseline = std::round(body.center().y() - font.capHeight() / 2);
        // Over the level the digits are punched out of the fill; over the
        // empty part they are drawn in the foreground.
        p.save();
        p.setClipRect(StatusCanvas::rect(levelRect.x(), levelRect.y(), levelRect.width(),
                                         levelRect.height()));
        // Only the text's opacity matters in this mode, so the black is never seen. Fill and body
        // tint are both cut away, and whatever lies behind the battery shows through the digits.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        font.draw(p, tx, StatusCanvas::baseline(baseline), text, QColor(0, 0, 0));
        p.restore();
        p.save();
        p.setClipRect(StatusCanvas::rect(levelRect.right(), body.y(),
                                         std::max(0.0, body.right() - levelRect.right()),
                                         body.height()));
        // Same position as the punched pass, with the clip covering the other side of the level's
        // edge, so a digit that straddles the edge changes its look there without a break.
        font.draw(p, tx, StatusCanvas::baseline(baseline), text, fg);
        p.restore();
    } else {
        drawCenteredGlyph(p, body, colors);
    }
    p.restore();
}

void BatteryShape::drawClassic(QPainter& p, double x, double cy, const Palette& colors) const {
    const double s = scale;
    const QRectF b(x, std::round(cy - 6 * s), 23 * s, 12 * s);
    const QColor& fg = colors.foreground;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Both pictures are needed; with only one, the whole frame is drawn by hand.
    if (glyphs->outline && glyphs->cap) {
        drawGlyph(p, tinted(glyphs->outline->image, fg), b);
        drawGlyph(p, tinted(glyphs->cap->image, fg), QRectF(b.right(), b.y(), 2 * s, b.height()));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(fg, 0.45), 1));
        // The pen is centred on the path, so the frame is inset by half its one-point width to
        // stay inside the body, and the radius shrinks by the same half.
        p.drawPath(roundedPath(b.adjusted(0.5, 0.5, -0.5, -0.5), 3.5 * s - 0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(fg, 0.45));
        const double nubWidth = 1.5 * s;
        p.drawPath(roundedPath(QRectF(b.right() + 0.5, b.center().y() - 2 * s, nubWidth, 4 * s),
                               std::min(0.75, nubWidth / 2)));
    }
    const QRectF inner = b.adjusted(2 * s, 2 * s, -2 * s, -2 * s);
    const double l = level();
    // At scale 1 the inside is 19 points wide, so 1 percent would be 0.19 and is raised to 2 to
    // stay visible. Zero stays empty.
    const double w = l == 0 ? 0 : std::max(2.0, l * inner.width());
    if (w > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.fill);
        p.drawPath(roundedPath(QRectF(inner.x(), inner.y(), w, inner.height()),
                               std::min(w / 2, 1.5 * s)));
    }
    // Comes after the fill, because the mask has to cut through it.
    drawCenteredGlyph(p, b, colors);
    p.restore();
}

void BatteryShape::drawRing(QPainter& p, double x, double cy, const Palette& colors) const {
    const double s = scale;
    const QRectF square(x, std::round(cy - 7.5 * s), 15 * s, 15 * s);
    const double line = 2.2 * s;
    const QColor& fg = colors.foreground;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the line width keeps the stroke's outer edge within the 15-point square.
    const QRectF circle = square.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(fg, 0.3), line));
    p.drawEllipse(StatusCanvas::rect(circle.x(), circle.y(), circle.width(), circle.height()));
    const double l = level();
    if (l > 0) {
        // From the top, clockwise.
        const double radius = (15 * s - line) / 2;
        const QPointF c = StatusCanvas::rect(square.x(), square.y(), square.width(),
                                             square.height())
                              .center();
        QPainterPath arc;
        const QRectF bounds(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
        arc.arcMoveTo(bounds, 90);
        // Qt measures angles anticlockwise from three o'clock, so 90 is the top and a negative
        // sweep runs clockwise: 25 percent sweeps -90 and ends at three o'clock.
        arc.arcTo(bounds, 90, -l * 360);
        p.setPen(QPen(colors.fill, line, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(arc);
    }
    if (digitsInside) {
        const auto text = std::to_string(label.percent);
        const StatusFont font = digitFont(s * (label.percent >= 100 ? 5.5 : 6.5));
        const double tx = square.center().x() - font.width(text) / 2;
        const double baseline = std::round(square.center().y() - font.capHeight() / 2);
        // The digits sit in the ring's empty middle, so they need no punching out.
        font.draw(p, tx, StatusCanvas::baseline(baseline), text, fg);
    } else {
        const SystemGlyphs::Pair* pair = nullptr;
        if (label.charging)
            pair = glyphs->bolt ? &*glyphs->bolt : nullptr;
        else if (label.onAC)
            pair = glyphs->plug ? &*glyphs->plug : nullptr;
        // The height is a divisor below, so an empty picture is skipped.
        if (pair && pair->glyph.size().height() > 0) {
            // The hole less one point: 15 - 4.4 - 1 = 9.6 at scale 1. The width follows from the
            // picture's proportions, and no mask is needed because nothing is painted underneath.
            const double h = 15 * s - 2 * line - 1;
            const double w = pair->glyph.size().width() * h / pair->glyph.size().height();
            drawGlyph(p, tinted(pair->glyph.image, fg),
                      QRectF(square.center().x() - w / 2, square.center().y() - h / 2, w, h));
        }
    }
    p.restore();
}

}  // namespace statusitem
