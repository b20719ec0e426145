/*
 * Turns a label into pixels in two passes: a Layout picks the parts to show and adds up their
 * widths, the image is allocated to that size, and the layout then draws the same parts into it.
 * Both passes must use the same label and the same widths and gaps, or parts overlap or run off
 * the image. Heights are worked out in points growing upwards, with the middle line at 11, and go
 * through StatusCanvas on their way to the painter.
 */
#include "statusitem/StatusRenderer.h"

#include <algorithm>
#include <cmath>

#include "app/Fmt.h"

namespace statusitem {

namespace {

using Style = app::StatusStyle;

// Whole points for each part, so that every part after it also starts on a whole point.
double ceilWidth(double w) { return std::ceil(w); }

// The percentage's baseline: its capitals centred on the middle line.
double percentBaseline(const StatusFont& font) { return std::round(11 - font.capHeight() / 2); }

// The settings' scale, kept to what a menu bar can hold: a stored record
// from elsewhere must not ask for an image of any size.
double shapeScale(const Style& style) {
    // The finite check comes first because clamp would hand a NaN straight back. A stored 5
    // becomes 3, an infinity 1.
    return std::isfinite(style.scale) ? std::clamp(style.scale, 0.5, 3.0) : 1.0;
}

// On external power this setting overrides the chosen shape, so width, percentage placement and
// drawing all have to ask it before looking at the shape.
bool plainClassicOnAC(const StatusLabel& label) {
    return label.onAC && label.style.appleGlyphOnAC;
}

}  // namespace

StatusRenderer::TextBlock::TextBlock(const std::vector<std::string>& items, const Style& style)
    : font([&] {
          if (style.twoLine && items.size() >= 2) {
              Style heavier = style;
              if (heavier.fontWeight == Style::FontWeight::regular)
                  heavier.fontWeight = Style::FontWeight::semibold;
              // The small line stops growing at 9 points: a 12-point setting gives 8.4, a 13-point
              // one 9 instead of 9.1.
              return StatusFonts::font(heavier, std::min(0.7 * style.fontSize, 9.0));
          }
          return StatusFonts::font(style, style.fontSize);
      }()) {
    // The same test as for the font above; the two must agree, or one line gets the small font or
    // two get the large one.
    if (style.twoLine && items.size() >= 2) {
        lines.push_back(items[0]);
        std::string rest;
        // The first item stands alone and the rest share the second line: "a", "b", "c" become "a"
        // over "b · c".
        for (size_t i = 1; i < items.size(); ++i) rest += (i > 1 ? " · " : "") + items[i];
        lines.push_back(rest);
    } else if (!items.empty()) {
        std::string one;
        for (size_t i = 0; i < items.size(); ++i) one += (i ? "  " : "") + items[i];
        lines.push_back(one);
    }
    for (const auto& line : lines) width = std::max(width, font.width(line));
}

void StatusRenderer::TextBlock::drawRightAligned(QPainter& p, const QRectF& up,
                                                 const QColor& color) const {
    const double n = double(lines.size());
    const double c = font.capHeight();
    const double blockHeight = n * c + (n - 1) * 2.5;
    // Baseline of the top line. With capitals of 6 and two lines the block is 14.5 high, so around
    // 11 this is round(12.25) = 12 and the second line lands at 3.5. For one line it reduces to
    // the formula of percentBaseline.
    double baseline = std::round(up.center().y() + blockHeight / 2 - c);
    for (const auto& line : lines) {
        font.draw(p, up.right() - font.width(line), StatusCanvas::baseline(baseline), line, color);
        baseline -= c + 2.5;
    }
}

double StatusRenderer::Layout::batteryUnits(const StatusLabel& label) {
    if (plainClassicOnAC(label)) return 25;
    switch (label.style.shape) {
        case Style::Shape::filled: return 27.5;
        case Style::Shape::classic: return 25;
        case Style::Shape::ring: return 15;
    }
    // Reached only by a shape value outside the enum; it takes the widest width.
    return 27.5;
}

StatusRenderer::Layout::Layout(const StatusLabel& label, const SystemGlyphs& glyphs)
    : percentFont(StatusFonts::font(label.style, label.style.fontSize)) {
    const Style& style = label.style;
    const double s = shapeScale(style);
    if (!label.items.empty()) items.emplace(label.items, style);

    const bool modeShows = style.percentMode == Style::PercentMode::always ||
                           (style.percentMode == Style::PercentMode::onBattery && !label.onAC);
    const bool classic = style.shape == Style::Shape::classic;
    if (modeShows && label.hasBattery) {
        const std::string text = app::Fmt::percent(label.percent);
        switch (style.percentPosition) {
            case Style::PercentPosition::leading: leadingPercent = text; break;
            case Style::PercentPosition::trailing: trailingPercent = text; break;
            case Style::PercentPosition::inside:
                // The classic battery gets no digits inside, so the percentage moves in front of
                // it.
                if (classic || plainClassicOnAC(label)) leadingPercent = text;
                break;
        }
    }
    const bool digitsInside = modeShows &&
                              style.percentPosition == Style::PercentPosition::inside &&
                              !classic && !plainClassicOnAC(label);
    if (!label.hasBattery) {
        // Points into the caller's glyphs, which must outlive the layout. A missing glyph leaves
        // null and takes no room.
        outsideGlyph = glyphs.plug ? &*glyphs.plug : nullptr;
    } else {
        battery = BatteryShape{label, digitsInside, s, &glyphs};
        // Digits take up the inside of the battery, so the power state is shown beside it;
        // charging wins over merely plugged in.
        if (digitsInside && (label.charging || label.onAC) && !plainClassicOnAC(label) && !classic) {
            const auto& pair = label.charging ? glyphs.bolt : glyphs.plug;
            outsideGlyph = pair ? &*pair : nullptr;
        }
    }

    // Each gap here is repeated in draw. A filled battery at scale 1 with a trailing text 24.3
    // wide gives 28 + 25 + 4 = 57.
    double sum = 0;
    if (items) sum += ceilWidth(items->width) + 5;
    if (leadingPercent) sum += ceilWidth(percentFont.width(*leadingPercent)) + 4;
    if (outsideGlyph) sum += ceilWidth(s * outsideGlyph->glyph.size().width()) + 1;
    if (battery) sum += ceilWidth(s * batteryUnits(label));
    if (trailingPercent) sum += ceilWidth(percentFont.width(*trailingPercent)) + 4;
    // With nothing to show the width is still 1, so the image never has zero columns.
    width = std::ceil(std::max(1.0, sum));
}

void StatusRenderer::Layout::draw(QPainter& p, const StatusLabel& label,
                                  const Palette& colors) const {
    // Only the glyph and the battery follow this scale; texts keep their font size.
    const double s = shapeScale(label.style);
    double x = 0;
    if (items) {
        items->drawRightAligned(p, QRectF(0, 0, ceilWidth(items->width), 22), colors.foreground);
        x = ceilWidth(items->width) + 5;
    }
    if (leadingPercent) {
        percentFont.draw(p, x, StatusCanvas::baseline(percentBaseline(percentFont)),
                         *leadingPercent, colors.foreground);
        x += ceilWidth(percentFont.width(*leadingPercent)) + 4;
    }
    if (outsideGlyph) {
        const QSizeF size = outsideGlyph->glyph.size() * s;
        const QRectF at = StatusCanvas::rect(x, std::round(11 - size.height() / 2), size.width(),
                                             size.height());
        // Keeps the smoothing hint from reaching the parts drawn after the glyph.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(at, tinted(outsideGlyph->glyph.image, colors.foreground));
        p.restore();
        x += ceilWidth(size.width()) + 1;
    }
    if (battery) {
        if (plainClassicOnAC(label))
            battery->drawClassic(p, x, 11, colors);
        else if (label.style.shape == Style::Shape::filled)
            battery->drawFilled(p, x, 11, colors);
        else if (label.style.shape == Style::Shape::classic)
            battery->drawClassic(p, x, 11, colors);
        else
            battery->drawRing(p, x, 11, colors);
        x += ceilWidth(s * batteryUnits(label));
    }
    if (trailingPercent) {
        // This gap comes before the text, while the other parts add theirs behind them.
        x += 4;
        percentFont.draw(p, x, StatusCanvas::baseline(percentBaseline(percentFont)),
                         *trailingPercent, colors.foreground);
    }
}

StatusImage StatusRenderer::image(const StatusLabel& label, bool dark, bool allowTemplate,
                                  double scale, const SystemGlyphs& glyphs) {
    const Palette palette(label, dark);
    const bool asTemplate = allowTemplate && palette.isAutomatic;
    const Palette& colors = asTemplate ? Palette::templatePalette() : palette;
    const Layout layout(label, glyphs);
    StatusImage out;
    out.width = layout.width;
    // Zero, negative and non-finite scales fall back to 2; large ones stop at 8, which bounds the
    // memory of the image.
    out.scale = scale > 0 && std::isfinite(scale) ? std::min(scale, 8.0) : 2;
    out.isTemplate = asTemplate;
    // Rounded up so a fractional scale cuts nothing off: 57 points at 1.5 need 86 by 33 pixels.
    out.image = QImage(int(std::ceil(out.width * out.scale)), int(std::ceil(22 * out.scale)),
                       QImage::Format_ARGB32_Premultiplied);
    // One point of text is one point of the image.
    out.image.setDotsPerMeterX(2835);
    // 72 dots per inch is about 2835 per metre. It must be set before the painter opens, since
    // fonts take their resolution from the image.
    out.image.setDotsPerMeterY(2835);
    // A new QImage holds uninitialised pixels.
    out.image.fill(Qt::transparent);
    QPainter p(&out.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(out.scale, out.scale);
    // A positive offset moves the drawing up.
    const double offset = std::isfinite(label.style.verticalOffset) ? label.style.verticalOffset : 0;
    // Applied after the scale, so the offset counts in points: 1 at scale 2 moves the drawing by
    // two pixels.
    p.translate(0, -offset);
    layout.draw(p, label, colors);
    return out;
}

}  // namespace statusitem
