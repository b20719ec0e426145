#pragma once
// Measuring, wrapping, truncating and drawing text.
//
// Lines break at the Unicode line-break opportunities; a word wider than the
// line breaks between characters. When the lines do not fit the line limit
// (or the proposed height), the font first shrinks down to the minimum scale
// factor, then the last line is truncated with an ellipsis at its end, middle
// or start. Monospaced digits give every digit the advance of the widest one.
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ui/core/Environment.h"
#include "ui/core/Geometry.h"
#include "ui/drawing/RecentCache.h"

class QPainter;
class QPen;

namespace ui {

struct TextStyle {
    Font font;
    double tracking = 0;
    std::optional<int> lineLimit;
    TruncationMode truncation = TruncationMode::tail;
    double minimumScaleFactor = 1;
    double lineSpacing = 0;
    TextAlignment alignment = TextAlignment::leading;

    static TextStyle from(const Environment& env);
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One font at one size, with its metrics and a cache of string widths.
class TextMeasurer {
public:
    static const TextMeasurer& of(const Font& font, double tracking);

    double width(const QString& s) const;
    // The advance of the code unit at `i` of `s` as the character alone would
    // have it (0 for the second half of a surrogate pair): no shaping, so a
    // sum over a long text costs one table look-up per character. Kerning and
    // shaping across characters make `width` differ slightly from the sum.
    double advanceEstimate(const QString& s, int i) const;
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }
    double lineHeight() const { return ascent_ + descent_; }
    double leading() const { return leading_; }
    double capHeight() const { return capHeight_; }
    const QFont& font() const { return font_; }
    // Draws `s` with its baseline starting at (x, y).
    void draw(QPainter& p, double x, double y, const QString& s) const;

    TextMeasurer(const Font& font, double tracking);

private:
    double measure(const QString& s) const;
    double runWidth(const QString& run) const;
    void drawRun(QPainter& p, double x, double y, const QString& run) const;
    // Draws `s` shaped once and kept: shaping costs more than drawing, and
    // the same texts are drawn frame after frame.
    void drawShaped(QPainter& p, double x, double y, const QString& s) const;
    QFont font_;
    double tracking_;
    QFontMetricsF metrics_;
    bool monoDigits_;
    double digitAdvance_ = 0;
    double ascent_, descent_, leading_, capHeight_;
    mutable RecentCache<QString, double> widths_;
    mutable std::unordered_map<char32_t, double> advances_;
    struct Shaped {
        QList<QGlyphRun> runs;
        double ascent = 0;  // the baseline below the runs' origin
    };
    mutable RecentCache<QString, Shaped> shaped_;
};

struct TextLine {
    QString text;
    double width = 0;
};

struct LaidOutText {
    std::vector<TextLine> lines;
    double scale = 1;  // the font scale applied (minimum scale factor)
    double ascent = 0;
    double lineHeight = 0;
    double lineAdvance = 0;  // baseline to baseline
    bool truncated = false;
    Size size;
    double baseline(size_t line) const { return ascent + static_cast<double>(line) * lineAdvance; }
};

// Lays `text` out for `proposal` (width absent: one line per paragraph,
// unwrapped; height: limits the number of lines). Results are cached.
const LaidOutText& layoutText(const QString& text, const TextStyle& style, ProposedSize proposal);

// Draws laid-out lines into `frame` (lines aligned by the style's alignment).
void drawText(QPainter& p, const LaidOutText& laid, const TextStyle& style, const Rect& frame,
              const QPen& pen);

}  // namespace ui
