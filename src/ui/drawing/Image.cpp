#include "ui/drawing/Image.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "ui/core/Node.h"
#include "ui/drawing/ImageFormats.h"
#include "ui/drawing/Symbols.h"
#include "ui/motion/ColorAnimation.h"

namespace ui {

double symbolSize(double fontSize) {
    return fontSize * 1.2;
}

namespace {

// A symbol's outline centred on the origin, and the outline of the stroke
// that thickens it for heavier weights (empty for regular).
struct SymbolOutline {
    QPainterPath fill;
    QPainterPath stroke;
};

// Symbol outlines are made once per glyph, size and weight: building a
// glyph's path and stroking it cost more than filling it, and the same
// symbols are drawn every frame.
SymbolOutline symbolOutline(char32_t codepoint, double em, int weight) {
    using Key = std::tuple<char32_t, double, int>;
    static std::mutex mutex;
    static std::map<Key, SymbolOutline> made;
    // Sizes come from the views' fonts and frames: a handful in practice.
    constexpr size_t kLimit = 1024;
    const int strokeWeight = weight > 400 ? weight : 400;
    const Key key{codepoint, em, strokeWeight};
    std::lock_guard lock(mutex);
    if (auto it = made.find(key); it != made.end()) return it->second;
    if (made.size() >= kLimit) made.clear();
    QFont font(QString::fromLatin1(symbolFontFamily()));
    ensureFontsLoaded();
    // The outline is made at a pixel size and scaled to the em: a path's text
    // takes a point size at the screen's resolution, not the 72 dpi the views
    // measure with, so a point size would draw the glyph a third larger than
    // its frame (over its neighbours) and off its centre.
    constexpr int kReference = 1024;
    font.setPixelSize(kReference);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(font);
    const QString glyph = QString::fromUcs4(&codepoint, 1);
    const double advance = fm.horizontalAdvance(glyph);
    SymbolOutline out;
    QPainterPath reference;
    reference.addText(QPointF(-advance / 2, -(fm.ascent() + fm.descent()) / 2 + fm.ascent()), font,
                      glyph);
    out.fill = QTransform::fromScale(em / kReference, em / kReference).map(reference);
    // The icon font has one weight; heavier weights thicken the outline.
    if (strokeWeight > 400) {
        QPainterPathStroker stroker;
        stroker.setWidth(em * (strokeWeight - 400) / 6000.0);
        stroker.setJoinStyle(Qt::RoundJoin);
        out.stroke = stroker.createStroke(out.fill);
    }
    return made.emplace(key, std::move(out)).first->second;
}

// An outline filled into a transparent image of `size`. An image painted on
// keeps its paint engine, with the rasterizer's buffers of its last fill,
// until it is destroyed: several kilobytes on each of hundreds of kept
// symbols, many times their pixels. So the outline is filled into a canvas
// kept for the thread, and only its pixels are copied out.
QImage filledOutline(const SymbolOutline& outline, const QTransform& transform, QSize size,
                     QRgb color) {
    constexpr int kKept = 128;
    const QBrush brush{QColor::fromRgba(color)};
    auto fill = [&](QImage& target) {
        QPainter ip(&target);
        ip.setRenderHint(QPainter::Antialiasing, true);
        ip.setTransform(transform);
        ip.fillPath(outline.fill, brush);
        if (!outline.stroke.isEmpty()) ip.fillPath(outline.stroke, brush);
    };
    if (size.width() > kKept || size.height() > kKept) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        fill(image);
        return image.copy();
    }
    static thread_local QImage canvas(kKept, kKept, QImage::Format_ARGB32_Premultiplied);
    const QRect area(QPoint(0, 0), size);
    for (int y = 0; y < size.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(canvas.scanLine(y)), size.width(), QRgb(0));
    fill(canvas);
    return canvas.copy(area);
}

// Positions of a kept symbol image within a device pixel, per axis.
constexpr int kSubpixels = 64;

// A symbol filled with one solid colour under one device scale at one
// sub-pixel position, kept as an image: filling a glyph's curves with
// anti-aliasing costs many times more than copying its pixels, and the same
// symbols are drawn frame after frame. `origin` receives where the image's
// top-left pixel goes, relative to the whole device pixel under the centre.
QImage symbolRaster(char32_t codepoint, double em, int weight, double sx, double sy, QRgb color,
                    int subX, int subY, QPoint* origin) {
    using Key = std::tuple<char32_t, double, int, double, double, QRgb, int, int>;
    struct Raster {
        QImage image;
        QPoint origin;
    };
    static std::mutex mutex;
    static std::map<Key, Raster> made;
    constexpr size_t kLimit = 512;
    const Key key{codepoint, em, weight > 400 ? weight : 400, sx, sy, color, subX, subY};
    {
        std::lock_guard lock(mutex);
        if (auto it = made.find(key); it != made.end()) {
            *origin = it->second.origin;
            return it->second.image;
        }
    }
    const SymbolOutline outline = symbolOutline(codepoint, em, weight);
    QTransform t;
    t.translate(subX / static_cast<double>(kSubpixels), subY / static_cast<double>(kSubpixels));
    t.scale(sx, sy);
    const QRect bounds =
        t.mapRect(outline.fill.boundingRect().united(outline.stroke.boundingRect()))
            .toAlignedRect()
            .adjusted(-1, -1, 1, 1);
    Raster r;
    r.origin = bounds.topLeft();
    r.image = filledOutline(outline, t * QTransform::fromTranslate(-bounds.x(), -bounds.y()),
                            bounds.size(), color);
    std::lock_guard lock(mutex);
    if (made.size() >= kLimit) made.clear();
    *origin = r.origin;
    return made.emplace(key, std::move(r)).first->second.image;
}

class ImageNode final : public Node {
public:
    explicit ImageNode(Image::Data d)
        : data_(std::move(d)), codepoint_(symbolCodepoint(data_.symbol)) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        const Size natural = naturalSize(e);
        if (!data_.resizable || (natural.width <= 0 && natural.height <= 0)) return natural;
        return p.replacingUnspecified(natural);
    }

    void draw(const Element& e, DrawContext& dc) const override {
        if (e.frame.isEmpty()) return;
        QPainter& p = dc.painter;
        const Environment& env = *e.env;
        if (isSymbol()) {
            if (!codepoint_) return;
            drawSymbol(p, e, env, foregroundBrush(e, dc));
            return;
        }
        if (data_.bitmap.isNull()) return;
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform,
                        data_.interpolation != Interpolation::none);
        const QRectF target(e.frame.x, e.frame.y, e.frame.width, e.frame.height);
        if (data_.renderingMode == ImageRenderingMode::template_) {
            // The image's alpha, filled with the foreground style.
            QImage tinted = data_.bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter tp(&tinted);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(tinted.rect(), representativeColor(env.foregroundStyle, env.foregroundBase,
                                                           env.colorScheme)
                                           .toQColor(env.colorScheme));
            tp.end();
            p.drawImage(target, tinted);
        } else {
            p.drawImage(target, data_.bitmap);
        }
        p.restore();
    }

    bool hitsSelf(const Element& e, Point pt) const override { return e.frame.contains(pt); }

    std::optional<uint64_t> contentKey(const Element&) const override {
        if (isSymbol()) return hashString(data_.symbol);
        return data_.bitmap.isNull() ? 0 : static_cast<uint64_t>(data_.bitmap.cacheKey());
    }

private:
    bool isSymbol() const { return !data_.symbol.empty(); }

    Size naturalSize(const Element& e) const {
        if (isSymbol()) {
            if (!codepoint_) return {};
            const double s = symbolSize(e.env->font.size);
            return {s, s};
        }
        if (data_.bitmap.isNull()) return {};
        const double scale = data_.scale > 0 ? data_.scale : 1;
        return {data_.bitmap.width() / scale, data_.bitmap.height() / scale};
    }

    void drawSymbol(QPainter& p, const Element& e, const Environment& env,
                    const QBrush& brush) const {
        const double em = std::min(e.frame.width, e.frame.height);
        const int weight = numericWeight(env.font.weight);
        const QPointF centre(e.frame.midX(), e.frame.midY());
        const QTransform world = p.worldTransform();
        if (brush.style() == Qt::SolidPattern && world.type() <= QTransform::TxScale &&
            world.m11() > 0 && world.m22() > 0 &&
            p.compositionMode() == QPainter::CompositionMode_SourceOver) {
            // Solid symbols are copied from their kept image, placed to a
            // 64th of a device pixel.
            const QPointF device = world.map(centre);
            const double fx = std::floor(device.x()), fy = std::floor(device.y());
            const int subX = static_cast<int>(std::lround((device.x() - fx) * kSubpixels));
            const int subY = static_cast<int>(std::lround((device.y() - fy) * kSubpixels));
            QPoint origin;
            const QImage image = symbolRaster(*codepoint_, em, weight, world.m11(), world.m22(),
                                              brush.color().rgba(), subX, subY, &origin);
            p.save();
            p.resetTransform();
            p.drawImage(QPoint(static_cast<int>(fx), static_cast<int>(fy)) + origin, image);
            p.restore();
            return;
        }
        const SymbolOutline outline = symbolOutline(*codepoint_, em, weight);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(outline.fill.translated(centre), brush);
        if (!outline.stroke.isEmpty()) p.fillPath(outline.stroke.translated(centre), brush);
        p.restore();
    }

    Image::Data data_;
    std::optional<char32_t> codepoint_;
};

}  // namespace

Image::Image(Data data) : View(std::make_shared<ImageNode>(data)), data_(std::move(data)) {}
Image::Image(std::string systemName) : Image(Data{std::move(systemName)}) {}
Image::Image(QImage bitmap, double scale) : Image(Data{{}, std::move(bitmap), scale}) {}

Image Image::fromFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    return Image(readKnownFormatOnly(reader) ? reader.read() : QImage());
}
Image Image::fromData(const std::string& bytes) { return Image(decodeImage(bytes)); }

Image Image::resizable() const {
    Data d = data_;
    d.resizable = true;
    return Image(std::move(d));
}
Image Image::interpolation(Interpolation q) const {
    Data d = data_;
    d.interpolation = q;
    return Image(std::move(d));
}
Image Image::renderingMode(ImageRenderingMode m) const {
    Data d = data_;
    d.renderingMode = m;
    return Image(std::move(d));
}
bool Image::isNull() const {
    return data_.symbol.empty() ? data_.bitmap.isNull() : !symbolExists(data_.symbol);
}

}  // namespace ui
