#include "ui/drawing/Image.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/motion/ColorAnimation.h"
#include "ui/core/Node.h"
#include "ui/drawing/Symbols.h"

namespace ui {

double symbolSize(double fontSize) {
    return fontSize * 1.2;
}

namespace {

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
        QFont font(QString::fromLatin1(symbolFontFamily()));
        ensureFontsLoaded();
        font.setPointSizeF(em);
        font.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetricsF fm(font, measureDevice());
        const char32_t cp = *codepoint_;
        const QString glyph = QString::fromUcs4(&cp, 1);
        const double advance = fm.horizontalAdvance(glyph);
        const double x = e.frame.midX() - advance / 2;
        const double y = e.frame.midY() - (fm.ascent() + fm.descent()) / 2 + fm.ascent();
        QPainterPath path;
        path.addText(QPointF(x, y), font, glyph);
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, brush);
        // The icon font has one weight; heavier weights thicken the outline.
        const int weight = numericWeight(env.font.weight);
        if (weight > 400) {
            QPen pen(brush, em * (weight - 400) / 6000.0);
            pen.setJoinStyle(Qt::RoundJoin);
            p.strokePath(path, pen);
        }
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
    return Image(QImage(QString::fromStdString(path)));
}
Image Image::fromData(const std::string& bytes) {
    QImage img;
    img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return Image(std::move(img));
}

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
