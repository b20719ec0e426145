// What the drawing layer keeps from one frame to the next (blurred layers,
// shaped text, symbol images, the host's canvas) must draw exactly what
// drawing afresh draws.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>

#include "SceneTestSupport.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Raster.h"
#include "ui/drawing/Renderer.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/drawing/TextLayout.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

// The largest difference of any channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    EXPECT_EQ(a.size(), b.size());
    int most = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return most;
}

QImage blob(QColor color, QRectF where) {
    QImage img(120, 80, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(where, 12, 12);
    return img;
}

TEST(DrawingReuse, BlurOfTheSamePixelsIsReusedAndEqualToAFreshOne) {
    uitest::guiApp();
    const QImage source = blob(Qt::magenta, {20, 10, 70, 50});
    QImage fresh = source;
    gaussianBlur(fresh, 5);
    QImage first = source, again = source;
    gaussianBlurReusing(first, 5);
    gaussianBlurReusing(again, 5);
    EXPECT_EQ(largestDifference(first, fresh), 0);
    EXPECT_EQ(again.constBits(), first.constBits());  // the kept result itself
    struct Row {
        const char* name;
        QImage input;
        double sigma;
    };
    const Row others[] = {
        {"another sigma", source, 4},
        {"a pixel moved", blob(Qt::magenta, {21, 10, 70, 50}), 5},
        {"another colour", blob(Qt::cyan, {20, 10, 70, 50}), 5},
    };
    for (const Row& r : others) {
        QImage reused = r.input, expected = r.input;
        gaussianBlurReusing(reused, r.sigma);
        gaussianBlur(expected, r.sigma);
        EXPECT_NE(reused.constBits(), first.constBits()) << r.name;
        EXPECT_EQ(largestDifference(reused, expected), 0) << r.name;
    }
}

TEST(DrawingReuse, SolidSymbolsMatchTheirOutlineFilledInPlace) {
    uitest::guiApp();
    // A gradient of one colour draws through the outline; the solid colour
    // through the kept image, placed to a 64th of a pixel: the two may differ
    // only in the rounding of edge pixels, never by a shifted or missing
    // stroke.
    const ShapeStyle gradient = LinearGradient{Gradient::colors({Color::orange, Color::orange}),
                                               UnitPoint::leading, UnitPoint::trailing};
    for (const char* name : {"pause.fill", "timer", "forward.fill"}) {
        for (double x : {0.0, 0.3, 0.77}) {
            auto symbol = [&](const ShapeStyle& style) {
                return renderView(Image(name)
                                      .font(17, FontWeight::semibold)
                                      .foregroundStyle(style)
                                      .offset(x, x / 2)
                                      .frame(40, 40),
                                  {40, 40}, 2);
            };
            EXPECT_LE(largestDifference(symbol(Color::orange), symbol(gradient)), 12)
                << name << " at " << x;
        }
    }
}

TEST(DrawingReuse, ShapedTextDrawsWhatThePainterDraws) {
    uitest::guiApp();
    for (const Font& font : {Font{13, FontWeight::regular}, Font{15, FontWeight::semibold}}) {
        const TextMeasurer& m = TextMeasurer::of(font, 0);
        const QString text = QStringLiteral("Lumen Field, 3:14 \u2014 Neon");
        QImage ours(400, 60, QImage::Format_ARGB32_Premultiplied), painter = ours;
        for (QImage* img : {&ours, &painter}) {
            img->setDotsPerMeterX(2835);
            img->setDotsPerMeterY(2835);
            img->fill(Qt::transparent);
        }
        for (int i = 0; i < 2; ++i) {  // the second time from what was kept
            ours.fill(Qt::transparent);
            QPainter p(&ours);
            p.scale(2, 2);
            p.setPen(Qt::white);
            m.draw(p, 4.25, 20, text);
        }
        QPainter p(&painter);
        p.scale(2, 2);
        p.setPen(Qt::white);
        p.setFont(m.font());
        p.drawText(QPointF(4.25, 20), text);
        p.end();
        EXPECT_LE(largestDifference(ours, painter), 1) << font.size;
    }
}

TEST(DrawingReuse, HostCanvasIsReusedUnlessSomeoneHoldsIt) {
    uitest::SceneFixture f;
    Color color(1, 0, 0);
    f.host([&] { return Fill(color); }, {20, 10}, {.scale = 2});
    const uchar* bits = f.scene->image().constBits();
    color = Color(0, 0, 1);
    f.scene->renderNow();
    EXPECT_EQ(f.scene->image().constBits(), bits);
    EXPECT_EQ(uitest::pixelAt(f.scene->image(), 5, 5), QColor(Qt::blue));
    // A frame someone keeps is left as it was.
    const QImage kept = f.scene->image();
    color = Color(0, 1, 0);
    f.scene->renderNow();
    EXPECT_EQ(uitest::pixelAt(kept, 5, 5), QColor(Qt::blue));
    EXPECT_EQ(uitest::pixelAt(f.scene->image(), 5, 5).green(), 255);
}

}  // namespace
