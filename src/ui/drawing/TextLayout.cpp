#include "ui/drawing/TextLayout.h"

#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace ui {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");
constexpr double kEpsilon = 1e-6;
// Texts repeat from frame to frame, so what a frame uses is small; what
// passes through (each notification's new title and body, laid out at
// every width of its card's opening) need not be kept long. The caches keep
// what was used within these many additions (twice as many at most). A
// shaped text costs about a kilobyte, a layout a few hundred bytes.
constexpr size_t kWidthGeneration = 512;
constexpr size_t kLayoutGeneration = 512;
constexpr size_t kShapedGeneration = 128;
// Code points, unlike texts, are few: that cache is dropped whole past this.
constexpr size_t kAdvanceCacheLimit = 4096;

bool isDigit(QChar c) {
    return c >= QChar('0') && c <= QChar('9');
}

QString trimmedRight(const QString& s) {
    int n = static_cast<int>(s.size());
    while (n > 0 && s.at(n - 1).isSpace()) --n;
    return s.left(n);
}

std::vector<int> boundaries(QTextBoundaryFinder::BoundaryType type, const QString& s) {
    std::vector<int> out;
    QTextBoundaryFinder finder(type, s);
    while (finder.toNextBoundary() != -1) out.push_back(static_cast<int>(finder.position()));
    return out;
}

}  // namespace

TextStyle TextStyle::from(const Environment& env) {
    return {env.font,
            env.tracking,
            env.lineLimit,
            env.truncationMode,
            env.minimumScaleFactor,
            env.lineSpacing,
            env.multilineTextAlignment};
}

// Tracking is added by hand after every character rather than through the
// font's letter spacing, which Qt's metrics do not report.
TextMeasurer::TextMeasurer(const Font& font, double tracking)
    : font_(makeQFont(font)),
      tracking_(tracking),
      metrics_(font_, measureDevice()),
      monoDigits_(font.monospacedDigits),
      widths_(kWidthGeneration),
      shaped_(kShapedGeneration) {
    ascent_ = metrics_.ascent();
    descent_ = metrics_.descent();
    leading_ = std::max(0.0, metrics_.leading());
    capHeight_ = metrics_.capHeight();
    if (monoDigits_) {
        for (char d = '0'; d <= '9'; ++d)
            digitAdvance_ = std::max(digitAdvance_, metrics_.horizontalAdvance(QChar(d)));
    }
}

const TextMeasurer& TextMeasurer::of(const Font& font, double tracking) {
    using Key = std::tuple<double, int, int, bool, bool, double>;
    static std::map<Key, std::unique_ptr<TextMeasurer>> cache;
    const Key key{font.size,
                  static_cast<int>(font.weight),
                  static_cast<int>(font.design),
                  font.monospacedDigits,
                  font.italic,
                  tracking};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::make_unique<TextMeasurer>(font, tracking)).first;
    return *it->second;
}

namespace {
int characterCount(const QString& s) {
    int n = 0;
    for (QChar c : s) {
        if (!c.isLowSurrogate()) ++n;
    }
    return n;
}
}  // namespace

double TextMeasurer::runWidth(const QString& run) const {
    return metrics_.horizontalAdvance(run) + tracking_ * characterCount(run);
}

void TextMeasurer::drawShaped(QPainter& p, double x, double y, const QString& s) const {
    const Shaped* kept = shaped_.find(s);
    if (!kept) {
        QTextLayout layout(s, font_, measureDevice());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) line.setLineWidth(std::numeric_limits<float>::max() / 4);
        layout.endLayout();
        Shaped shaped;
        if (line.isValid()) {
            shaped.runs = line.glyphRuns();
            shaped.ascent = line.ascent();
        }
        kept = &shaped_.emplace(s, std::move(shaped));
    }
    for (const QGlyphRun& run : kept->runs) p.drawGlyphRun(QPointF(x, y - kept->ascent), run);
}

void TextMeasurer::drawRun(QPainter& p, double x, double y, const QString& run) const {
    if (tracking_ == 0) {
        drawShaped(p, x, y, run);
        return;
    }
    for (int i = 0; i < run.size();) {
        const int len = run.at(i).isHighSurrogate() && i + 1 < run.size() ? 2 : 1;
        const QString ch = run.mid(i, len);
        drawShaped(p, x, y, ch);
        x += metrics_.horizontalAdvance(ch) + tracking_;
        i += len;
    }
}

double TextMeasurer::measure(const QString& s) const {
    if (!monoDigits_) return runWidth(s);
    double w = 0;
    int runStart = 0;
    const int n = static_cast<int>(s.size());
    for (int i = 0; i <= n; ++i) {
        if (i == n || isDigit(s.at(i))) {
            if (i > runStart) w += runWidth(s.mid(runStart, i - runStart));
            if (i < n) w += digitAdvance_ + tracking_;
            runStart = i + 1;
        }
    }
    return w;
}

double TextMeasurer::width(const QString& s) const {
    if (s.isEmpty()) return 0;
    if (const double* kept = widths_.find(s)) return *kept;
    const double w = measure(s);
    widths_.emplace(s, w);
    return w;
}

double TextMeasurer::advanceEstimate(const QString& s, int i) const {
    const QChar c = s.at(i);
    if (c.isLowSurrogate() && i > 0 && s.at(i - 1).isHighSurrogate()) return 0;
    if (monoDigits_ && isDigit(c)) return digitAdvance_ + tracking_;
    const bool pair = c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate();
    const char32_t code = pair ? QChar::surrogateToUcs4(c, s.at(i + 1)) : c.unicode();
    auto it = advances_.find(code);
    if (it == advances_.end()) {
        if (advances_.size() > kAdvanceCacheLimit) advances_.clear();
        it = advances_.emplace(code, metrics_.horizontalAdvance(pair ? s.mid(i, 2) : QString(c)))
                 .first;
    }
    return it->second + tracking_;
}

void TextMeasurer::draw(QPainter& p, double x, double y, const QString& s) const {
    p.setFont(font_);
    if (!monoDigits_) {
        drawRun(p, x, y, s);
        return;
    }
    int runStart = 0;
    const int n = static_cast<int>(s.size());
    for (int i = 0; i <= n; ++i) {
        if (i == n || isDigit(s.at(i))) {
            if (i > runStart) {
                const QString run = s.mid(runStart, i - runStart);
                drawRun(p, x, y, run);
                x += runWidth(run);
            }
            if (i < n) {
                // Each digit centred in a cell as wide as the widest digit.
                const double adv = metrics_.horizontalAdvance(s.at(i));
                drawShaped(p, x + (digitAdvance_ - adv) / 2, y, QString(s.at(i)));
                x += digitAdvance_ + tracking_;
            }
            runStart = i + 1;
        }
    }
}

namespace {

QString elide(const QString& text, double maxWidth, TruncationMode mode, const TextMeasurer& m) {
    if (m.width(text) <= maxWidth + kEpsilon) return text;
    std::vector<int> g = boundaries(QTextBoundaryFinder::Grapheme, text);  // ends of graphemes
    const int count = static_cast<int>(g.size());
    auto prefix = [&](int k) { return k <= 0 ? QString() : text.left(g[k - 1]); };
    auto suffix = [&](int k) {
        if (k <= 0) return QString();
        if (k >= count) return text;
        return text.mid(g[count - k - 1]);
    };
    auto build = [&](int kept) -> QString {
        switch (mode) {
            case TruncationMode::tail:
                return trimmedRight(prefix(kept)) + kEllipsis;
            case TruncationMode::head:
                return kEllipsis + suffix(kept).trimmed();
            case TruncationMode::middle: {
                const int head = (kept + 1) / 2, tail = kept / 2;
                return trimmedRight(prefix(head)) + kEllipsis +
                       (tail > 0 ? suffix(tail).trimmed() : QString());
            }
        }
        return text;
    };
    int lo = 0, hi = count - 1;  // the largest kept count that fits
    if (m.width(build(0)) > maxWidth + kEpsilon) return QString();
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (m.width(build(mid)) <= maxWidth + kEpsilon) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return build(lo);
}

struct Wrapped {
    std::vector<QString> lines;
    std::vector<int> starts;  // index in the text where each line starts
    bool brokeWord = false;
};

// No line is drawn wider than this: a longer unwrapped line is cut where its
// estimated width passes it, so that a text of any length is shaped only as
// far as a screen could show it.
constexpr double kWidestLine = 16384;

// The estimated widths of the prefixes of `s` (entry i for the first i code
// units), as far as the first one wider than `budget`.
std::vector<double> prefixWidths(const QString& s, const TextMeasurer& m, double budget) {
    std::vector<double> x{0.0};
    for (int i = 0; i < s.size() && x.back() <= budget; ++i)
        x.push_back(x.back() + m.advanceEstimate(s, i));
    // Never half a surrogate pair.
    if (x.size() - 1 < static_cast<size_t>(s.size()) && s.at(static_cast<int>(x.size()) - 1).isLowSurrogate())
        x.push_back(x.back());
    return x;
}

// The lines of one paragraph `para` at most `limit` wide, appended to `out`
// until it holds more than `maxLines`. Linear in the paragraph's length:
// every character's advance is looked up once, each line's break is found
// among the estimated widths, and only the few candidate lines around it are
// measured exactly (kerning can move the break by a character or so).
// Measuring the rest of the paragraph for each line, as a plain search
// would, is quadratic.
void wrapParagraph(const QString& para, const std::vector<double>& x, int paragraphStart,
                   double limit, const TextMeasurer& m, size_t maxLines, Wrapped& out) {
    const int len = static_cast<int>(para.size());
    // Kerning never doubles a width: far past the line, a piece does not fit
    // and is not shaped to find out.
    const auto plausible = [&](double estimate) { return estimate <= 2 * limit + 1; };
    if (para.isEmpty() || (plausible(x[len]) && m.width(para) <= limit)) {
        out.lines.push_back(trimmedRight(para));
        out.starts.push_back(paragraphStart);
        return;
    }
    const std::vector<int> breaks = boundaries(QTextBoundaryFinder::Line, para);
    const std::vector<int> graphemes = boundaries(QTextBoundaryFinder::Grapheme, para);
    size_t nextBreak = 0, nextGrapheme = 0;
    int start = 0;
    while (start < len && out.lines.size() <= maxLines) {
        while (nextBreak < breaks.size() && breaks[nextBreak] <= start) ++nextBreak;
        while (nextGrapheme < graphemes.size() && graphemes[nextGrapheme] <= start) ++nextGrapheme;
        // Among `ends[first..]`, the last one whose line fits: found by the
        // estimates, then moved while the exact measure disagrees.
        auto furthest = [&](const std::vector<int>& ends, size_t first, bool trim) {
            auto estimate = [&](int e) {
                if (trim)
                    while (e > start && para.at(e - 1).isSpace()) --e;
                return x[e] - x[start];
            };
            auto fits = [&](int e) {
                const QString line = para.mid(start, e - start);
                return m.width(trim ? trimmedRight(line) : line) <= limit;
            };
            size_t lo = first, hi = ends.size();
            while (lo < hi) {
                const size_t mid = lo + (hi - lo) / 2;
                if (estimate(ends[mid]) <= limit)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            ptrdiff_t k = static_cast<ptrdiff_t>(lo) - 1;
            const auto lowest = static_cast<ptrdiff_t>(first);
            while (k >= lowest && !fits(ends[k])) --k;
            while (k + 1 < static_cast<ptrdiff_t>(ends.size()) && plausible(estimate(ends[k + 1])) &&
                   fits(ends[k + 1]))
                ++k;
            return k >= lowest ? ends[k] : -1;
        };
        int best = furthest(breaks, nextBreak, true);
        if (best < 0) {
            out.brokeWord = true;
            // At least one character per line, fitting or not.
            best = furthest(graphemes, nextGrapheme, false);
            if (best < 0) best = nextGrapheme < graphemes.size() ? graphemes[nextGrapheme] : len;
        }
        out.lines.push_back(trimmedRight(para.mid(start, best - start)));
        out.starts.push_back(paragraphStart + start);
        start = best;
        while (start < len && para.at(start) == QChar(' ')) ++start;
    }
}

// Lines past the limit plus one are never shown (knowing that there are more
// is enough), so a paragraph is wrapped only as far as those lines reach:
// first a piece of it a few lines wide, then a larger one while that was
// not enough. A text of any length is shaped only as far as it shows.
Wrapped wrap(const QString& text, std::optional<double> maxWidth, const TextMeasurer& m,
             size_t maxLines) {
    Wrapped out;
    int paragraphStart = 0;
    const int n = static_cast<int>(text.size());
    while (paragraphStart <= n && out.lines.size() <= maxLines) {
        int end = static_cast<int>(text.indexOf(QChar('\n'), paragraphStart));
        if (end < 0) end = n;
        const QString para = text.mid(paragraphStart, end - paragraphStart);
        if (!maxWidth) {
            const std::vector<double> x = prefixWidths(para, m, kWidestLine);
            int keep = static_cast<int>(x.size()) - 1;
            if (x.back() > kWidestLine && keep > 1) keep -= para.at(keep - 1).isLowSurrogate() ? 2 : 1;
            out.lines.push_back(trimmedRight(para.left(keep)));
            out.starts.push_back(paragraphStart);
        } else {
            const double limit = *maxWidth + kEpsilon;
            // Each line shown takes at most about a line's width of the
            // estimate, spaces aside; a limit of many lines wraps it all.
            double budget = maxLines > 1000 ? std::numeric_limits<double>::infinity()
                                            : (static_cast<double>(maxLines) + 2) * (2 * limit + 1);
            for (;;) {
                const std::vector<double> x = prefixWidths(para, m, budget);
                const int cut = static_cast<int>(x.size()) - 1;
                if (cut == para.size()) {
                    wrapParagraph(para, x, paragraphStart, limit, m, maxLines, out);
                    break;
                }
                Wrapped piece = out;
                wrapParagraph(para.left(cut), x, paragraphStart, limit, m, maxLines, piece);
                // Enough when a line past those shown starts well before the
                // cut: the break opportunities near the cut, the end of the
                // piece's text, may not be the paragraph's.
                if (piece.lines.size() > maxLines &&
                    piece.starts[maxLines] - paragraphStart + 64 <= cut) {
                    out = std::move(piece);
                    break;
                }
                budget *= 4;
            }
        }
        paragraphStart = end + 1;
    }
    return out;
}

// What of `text` a line `limit` wide truncated at `mode` could show: its
// start, its end, or both, each cut where its estimated width passes twice
// the line (or after a bounded number of code units, for characters without
// width), so that eliding never shapes a long text whole.
QString visibleEnds(const QString& text, double limit, TruncationMode mode, const TextMeasurer& m) {
    const int n = static_cast<int>(text.size());
    const double budget = 2 * limit + 64;
    const int maxUnits = static_cast<int>(std::min(1e6, std::max(1024.0, 8 * limit)));
    auto headEnd = [&] {
        double w = 0;
        int i = 0;
        while (i < n && i < maxUnits && w <= budget) w += m.advanceEstimate(text, i++);
        if (i < n && text.at(i).isLowSurrogate()) ++i;
        return i;
    };
    auto tailStart = [&] {
        double w = 0;
        int i = n;
        while (i > 0 && n - i < maxUnits && w <= budget) w += m.advanceEstimate(text, --i);
        if (i > 0 && text.at(i).isLowSurrogate()) --i;
        return i;
    };
    switch (mode) {
        case TruncationMode::tail:
            return text.left(headEnd());
        case TruncationMode::head:
            return text.mid(tailStart());
        case TruncationMode::middle: {
            // The middle left out is where the ellipsis goes anyway.
            const int e = headEnd(), s = tailStart();
            return e >= s ? text : text.left(e) + text.mid(s);
        }
    }
    return text;
}

LaidOutText layoutAt(const QString& text, const TextStyle& style, ProposedSize proposal,
                     double scale, bool* fits) {
    const TextMeasurer& m = TextMeasurer::of(style.font.scaled(scale), style.tracking * scale);
    LaidOutText out;
    out.scale = scale;
    out.ascent = m.ascent();
    out.lineHeight = m.lineHeight();
    out.lineAdvance = m.lineHeight() + m.leading() + style.lineSpacing;
    std::optional<double> maxWidth = proposal.width;
    if (maxWidth && !std::isfinite(*maxWidth)) maxWidth.reset();

    size_t maxLines =
        style.lineLimit ? static_cast<size_t>(std::max(1, *style.lineLimit)) : SIZE_MAX;
    if (proposal.height && std::isfinite(*proposal.height)) {
        const double h = *proposal.height;
        const size_t byHeight = h < out.lineHeight
                                    ? 1
                                    : 1 + static_cast<size_t>(std::floor(
                                              (h - out.lineHeight) / out.lineAdvance + kEpsilon));
        maxLines = std::min(maxLines, byHeight);
    }

    Wrapped w = wrap(text, maxWidth, m, maxLines);
    bool ok = !w.brokeWord;
    if (w.lines.size() > maxLines) {
        ok = false;
        out.truncated = true;
        // The last line shown takes the rest of the text, newlines folded.
        w.lines.resize(maxLines);
        const double limit = maxWidth ? *maxWidth : m.width(w.lines.back());
        QString rest = visibleEnds(text.mid(w.starts[maxLines - 1]), limit, style.truncation, m);
        rest.replace(QChar('\n'), QChar(' '));
        w.lines.back() = elide(rest, limit, style.truncation, m);
    }
    if (maxWidth) {
        for (QString& line : w.lines) {
            if (m.width(line) > *maxWidth + kEpsilon) {
                line = elide(line, *maxWidth, style.truncation, m);
                out.truncated = true;
                ok = false;
            }
        }
    }
    double width = 0;
    for (const QString& line : w.lines) {
        const double lw = m.width(line);
        out.lines.push_back({line, lw});
        width = std::max(width, lw);
    }
    const size_t n = out.lines.size();
    out.size = {width, n == 0 ? 0 : out.lineHeight + static_cast<double>(n - 1) * out.lineAdvance};
    if (fits) *fits = ok;
    return out;
}

struct LayoutKey {
    QString text;
    TextStyle style;
    ProposedSize proposal;
    bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const {
        size_t h = qHash(k.text);
        auto mix = [&h](double v) {
            h ^= std::hash<double>()(v) + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
        };
        mix(k.style.font.size);
        mix(static_cast<double>(k.style.font.weight));
        mix(k.style.lineLimit.value_or(-1));
        mix(k.proposal.width.value_or(-1));
        mix(k.proposal.height.value_or(-1));
        return h;
    }
};

}  // namespace

const LaidOutText& layoutText(const QString& text, const TextStyle& style, ProposedSize proposal) {
    static RecentCache<LayoutKey, LaidOutText, LayoutKeyHash> cache(kLayoutGeneration);
    LayoutKey key{text, style, proposal};
    if (const LaidOutText* kept = cache.find(key)) return *kept;

    bool fits = true;
    LaidOutText laid = layoutAt(text, style, proposal, 1.0, &fits);
    if (!fits && style.minimumScaleFactor < 1 && proposal.width) {
        // The largest scale (in 1/64 steps) at which everything fits.
        const double lo = style.minimumScaleFactor;
        double bestFit = -1, a = lo, b = 1;
        for (int i = 0; i < 7; ++i) {
            const double mid = std::floor((a + b) / 2 * 64) / 64;
            if (mid <= a) break;
            bool f = false;
            layoutAt(text, style, proposal, mid, &f);
            if (f) {
                bestFit = mid;
                a = mid;
            } else {
                b = mid;
            }
        }
        laid = layoutAt(text, style, proposal, bestFit > 0 ? bestFit : lo, nullptr);
    }
    return cache.emplace(std::move(key), std::move(laid));
}

void drawText(QPainter& p, const LaidOutText& laid, const TextStyle& style, const Rect& frame,
              const QPen& pen) {
    const TextMeasurer& m =
        TextMeasurer::of(style.font.scaled(laid.scale), style.tracking * laid.scale);
    p.setPen(pen);
    // Lines the clip leaves out are not drawn: a long text scrolled through
    // a small view costs only the lines it shows. A line's ink may reach a
    // line height beyond its box (accents, descenders).
    double top = -std::numeric_limits<double>::infinity();
    double bottom = std::numeric_limits<double>::infinity();
    if (p.hasClipping()) {
        const QRectF clip = p.clipBoundingRect();
        top = clip.top() - laid.lineHeight;
        bottom = clip.bottom() + laid.lineHeight;
    }
    for (size_t i = 0; i < laid.lines.size(); ++i) {
        const double baseline = frame.y + laid.baseline(i);
        if (baseline + laid.lineHeight < top) continue;
        if (baseline - laid.lineHeight > bottom) break;
        const TextLine& line = laid.lines[i];
        double x = frame.x;
        if (style.alignment == TextAlignment::center) x += (frame.width - line.width) / 2;
        if (style.alignment == TextAlignment::trailing) x += frame.width - line.width;
        m.draw(p, x, baseline, line.text);
    }
}

}  // namespace ui
