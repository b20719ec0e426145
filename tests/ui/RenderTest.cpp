// Pixel probes of small scenes drawn at 2x.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "UiTestSupport.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Renderer.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"

using namespace ui;
using uitest::alphaAt;
using uitest::pixelAt;

namespace {

// Draws small views off screen and compares single pixels, pixel counts and layout frames with
// values worked out from the geometry. A test builds a view and passes it to draw, which renders
// at 2x, so a 100 by 40 view gives a 200 by 80 picture, while the probes take their coordinates in
// points. Tests that also need the place of a tagged view make a LayoutResult first and render
// that same layout, so frame and picture agree. SetUp makes sure the Qt application exists before
// anything is drawn. Blended colours are compared with a tolerance, since rounding and pixel
// centres shift them slightly.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::guiApp(); }
    static QImage draw(const View& v, Size size, Environment env = {}) {
        return renderView(v, size, 2, std::move(env));
    }
    // Counts the pixels that are more than half opaque, so faint anti-aliased edges are left out.
    // The area is in pixels, not points, and a null one means the whole picture. QRect's bottom
    // and right are inclusive, hence the <= in both loops.
    static int opaquePixels(const QImage& img, QRect area = {}) {
        if (area.isNull()) area = img.rect();
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                n += img.pixelColor(x, y).alpha() > 128;
        }
        return n;
    }
};

TEST_F(RenderTest, CapsuleEdgeIsRoundAndAntialiased) {
    const QImage img = draw(Capsule().fill(Color::white), {100, 40});
    ASSERT_EQ(img.size(), QSize(200, 80));
    EXPECT_EQ(alphaAt(img, 50, 20), 255);    // inside
    EXPECT_EQ(alphaAt(img, 50, 0.25), 255);  // top edge, straight part
    // The round end has radius 20 about (20, 20). This point is 18.5 away on both axes, about 26.2
    // in all, so it lies outside; a plain rectangle would cover it.
    EXPECT_EQ(alphaAt(img, 1.5, 1.5), 0);    // the rounded corner is cut
    EXPECT_EQ(alphaAt(img, 0.5, 20), 255);   // the leftmost point of the round end
    // Along the round end there is a partly covered pixel (anti-aliasing).
    bool partial = false;
    // Pixel column 6 is about 3.25 points from the left, where the arc passes y = 20 - sqrt(20² -
    // 16.75²), about 9.1 points or row 18. Rows 0 to 39 are therefore sure to cross the edge.
    for (int y = 0; y < 40; ++y) {
        const int a = img.pixelColor(6, y).alpha();
        partial = partial || (a > 0 && a < 255);
    }
    EXPECT_TRUE(partial);
}

TEST_F(RenderTest, LinearGradientStops) {
    const View v =
        Fill(LinearGradient{Gradient::withStops({{Color(1, 0, 0), 0}, {Color(0, 0, 1), 1}}),
                            UnitPoint::leading, UnitPoint::trailing});
    const QImage img = draw(v, {100, 10});
    const QColor left = pixelAt(img, 0.5, 5), right = pixelAt(img, 99.5, 5),
                 mid = pixelAt(img, 50, 5);
    EXPECT_GT(left.red(), 240);
    EXPECT_LT(left.blue(), 15);
    EXPECT_GT(right.blue(), 240);
    // Half way along, red and blue have each moved by half of 255, so both are near 128. Equal
    // channels alone would also accept a wrong but balanced mix, so the next check fixes the
    // level.
    EXPECT_NEAR(mid.red(), mid.blue(), 12);
    EXPECT_NEAR(mid.red(), 128, 12);
}

TEST_F(RenderTest, RadialAndAngularGradients) {
    const QImage radial = draw(Fill(RadialGradient{Gradient::colors({Color::white, Color::clear}),
                                                   UnitPoint::center, 0, 20}),
                               {40, 40});
    EXPECT_GT(alphaAt(radial, 20, 20), 240);
    // The fade runs from radius 0 to 20 and this probe is 10 points from the centre, so half the
    // alpha is left. The corner at (1, 1) is about 26.9 points away, where the last colour, clear,
    // carries on.
    EXPECT_NEAR(alphaAt(radial, 30, 20), 128, 14);
    EXPECT_EQ(alphaAt(radial, 1, 1), 0);  // beyond the end radius
    // Clockwise from three o'clock: a quarter turn later (six o'clock) is a
    // quarter of the way from red to blue.
    const QImage angular =
        draw(Fill(AngularGradient{Gradient::colors({Color(1, 0, 0), Color(0, 0, 1)})}), {40, 40});
    const QColor six = pixelAt(angular, 20, 38);
    // A quarter of the way leaves 0.75 * 255 = 191 of red and brings in 0.25 * 255 = 64 of blue. A
    // sweep that ran the other way would give the two values swapped.
    EXPECT_NEAR(six.red(), 191, 20);
    EXPECT_NEAR(six.blue(), 64, 20);
}

TEST_F(RenderTest, ThreeStopGradientBand) {
    // The island's top band: black to 0.3, fading out by 0.5.
    const View v = Fill(LinearGradient{Gradient::withStops(
        {{Color::black, 0}, {Color::black, 0.3}, {Color::black.opacity(0), 0.5}})});
    const QImage img = draw(v, {10, 100});
    // The view is 100 points high, so y reads as a percentage: 29 is before the fade, 40 is half
    // way between the stops at 30 and 50, and 60 is past the last stop, whose clear colour is
    // held.
    EXPECT_EQ(alphaAt(img, 5, 29), 255);
    EXPECT_NEAR(alphaAt(img, 5, 40), 128, 12);
    EXPECT_EQ(alphaAt(img, 5, 60), 0);
}

TEST_F(RenderTest, ClippedChildStaysInsideTheShape) {
    // The fill is 100 points wide inside a 50 point frame, so it overflows and would paint the
    // corners of the picture. The clip uses the outer frame's circle of radius 25: (2, 2) is about
    // 32.5 from the centre and is cut, (25, 1) is 24 away and stays.
    const View v = Fill(Color::red).frame(100, 100).frame(50, 50).clipShape(Circle());
    const QImage img = draw(v, {50, 50});
    EXPECT_EQ(pixelAt(img, 25, 25), QColor(255, 59, 48));
    EXPECT_EQ(alphaAt(img, 2, 2), 0);     // outside the circle
    EXPECT_EQ(alphaAt(img, 25, 1), 255);  // just inside the top
}

TEST_F(RenderTest, KnockedOutDigitShowsWhatIsBehind) {
    const View digit =
        Text("8").font(40, FontWeight::bold).blendMode(BlendMode::destinationOut).id("digit");
    // The digit erases what lies beneath it, and the compositing group makes the capsule and the
    // digit one layer for that erasing to work on.
    const View v = ZStack({Capsule().fill(Color::white), digit}).compositingGroup().frame(80, 60);
    LayoutResult layout(v, {80, 60});
    const QImage img = renderImage(layout, 2);
    const Rect f = *layout.frame("digit");
    // Layout frames are in points, so they are doubled to address pixels of the 2x picture.
    const QRect textArea(static_cast<int>(f.x * 2), static_cast<int>(f.y * 2),
                         static_cast<int>(f.width * 2), static_cast<int>(f.height * 2));
    const int holes = textArea.width() * textArea.height() - opaquePixels(img, textArea);
    // Holes are the pixels of the digit's box that are not opaque. A digit painted normally over
    // the white capsule would leave hardly any, so a tenth of the box is enough to prove the cut.
    EXPECT_GT(holes, textArea.width() * textArea.height() / 10);
    EXPECT_EQ(alphaAt(img, 12, 30), 255);  // the capsule beside the digit stays
}

TEST_F(RenderTest, SymbolGlyphPresentOrAbsent) {
    // Both names are checked first, because the widths and pixel counts below mean nothing unless
    // one is in the table and the other is not. A missing symbol takes no width and draws nothing.
    ASSERT_TRUE(symbolExists("wifi"));
    ASSERT_FALSE(symbolExists("wifi.exclamationmark.nonexistent"));
    LayoutResult present(Image("wifi").font(20).foregroundStyle(Color::white).id("s"), {40, 40});
    LayoutResult absent(Image("wifi.exclamationmark.nonexistent").font(20).id("s"), {40, 40});
    EXPECT_EQ(present.frame("s")->width, symbolSize(20));
    EXPECT_EQ(absent.frame("s")->width, 0);
    EXPECT_GT(opaquePixels(renderImage(present, 2)), 100);
    EXPECT_EQ(opaquePixels(renderImage(absent, 2)), 0);
}

TEST_F(RenderTest, ForegroundLevelsFollowTheColourScheme) {
    Environment dark;
    dark.colorScheme = ColorScheme::dark;
    struct Case {
        const char* name;
        View view;
        Environment env;
        QColor expected;
    };
    // The expected alphas are shares of 255: 0.85 gives 217, 0.65 gives 166 and 0.5 gives 128. The
    // secondary row takes its colour from the white foreground style and only lowers its alpha. An
    // environment left as {} behaves as the light scheme here, which is why primary is black in
    // the first row and white in the second.
    const Case cases[] = {
        {"primary_light", Fill(ShapeStyle::primary()), {}, QColor(0, 0, 0, 217)},
        {"primary_dark", Fill(ShapeStyle::primary()), dark, QColor(255, 255, 255, 217)},
        {"secondary_of_white", Fill(ShapeStyle::secondary()).foregroundStyle(Color::white), dark,
         QColor(255, 255, 255, 166)},
        {"named_dark_variant", Fill(Color::red), dark, QColor(255, 69, 58)},
        {"opacity", Fill(Color::white).opacity(0.5), {}, QColor(255, 255, 255, 128)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor got = pixelAt(draw(c.view, {4, 4}, c.env), 2, 2);
        EXPECT_NEAR(got.red(), c.expected.red(), 2);
        EXPECT_NEAR(got.green(), c.expected.green(), 2);
        EXPECT_NEAR(got.blue(), c.expected.blue(), 2);
        EXPECT_NEAR(got.alpha(), c.expected.alpha(), 2);
    }
}

TEST_F(RenderTest, BlurSpreadsAndShadowFalls) {
    // The 10 point square is centred in 40 points, so it spans 15 to 25 on both axes.
    const QImage blurred = draw(Fill(Color::black).frame(10, 10).blur(4), {40, 40});
    EXPECT_GT(alphaAt(blurred, 12, 20), 0);      // 3 points outside the square
    EXPECT_LT(alphaAt(blurred, 15.5, 20), 250);  // its edge is soft
    const QImage shadowed = draw(
        Fill(Color::white).frame(10, 10).shadow(Color::black.opacity(0.35), 1, 0, 6), {40, 40});
    EXPECT_EQ(pixelAt(shadowed, 20, 20), QColor(255, 255, 255));
    // The shadow is moved 6 points down and so spans about 21 to 31, while the white square ends
    // at 25. At y = 27 only the shadow shows: dark, with an alpha of about 0.35 * 255 = 89.
    const QColor below = pixelAt(shadowed, 20, 27);
    EXPECT_GT(below.alpha(), 40);
    EXPECT_LT(below.red(), 10);
}

TEST_F(RenderTest, MaskAndGradientFade) {
    const View v = Fill(Color::red)
                       .mask(Fill(LinearGradient{Gradient::colors({Color::black, Color::clear}),
                                                 UnitPoint::leading, UnitPoint::trailing}));
    const QImage img = draw(v, {100, 10});
    // The mask's alpha falls from 1 to 0 across the width, leaving about 0.99 of the red at x = 1
    // and 0.01 at x = 99.
    EXPECT_GT(alphaAt(img, 1, 5), 240);
    EXPECT_LT(alphaAt(img, 99, 5), 15);
}

TEST_F(RenderTest, RingTrimStartsAtTopAfterRotation) {
    // A progress ring: a quarter, rotated so that it starts at twelve o'clock.
    const View ring = Circle()
                          .trim(0, 0.25)
                          .rotation(Angle::degrees(-90))
                          .stroke(Color::white, StrokeStyle{4, LineCap::butt});
    const QImage img = draw(ring.frame(40, 40), {40, 40});
    // The circle has radius 20 and its 4 point stroke covers distances 18 to 22 from the centre.
    // This probe is 13.4 away on both axes, about 18.95 in all, so it is on the ring. The three
    // probes after it are on the ring's track too, so they are empty because of the trim and not
    // because they miss the line.
    EXPECT_GT(alphaAt(img, 33.4, 6.6), 200);  // between twelve and three o'clock
    EXPECT_EQ(alphaAt(img, 6.6, 6.6), 0);     // not between nine and twelve
    EXPECT_EQ(alphaAt(img, 38, 24), 0);       // not past three
    EXPECT_EQ(alphaAt(img, 20, 38), 0);       // not at six
}

TEST_F(RenderTest, StrokeBorderStaysInside) {
    const QImage border =
        draw(Rectangle().strokeBorder(Color::white, 4).frame(20, 20).padding(5), {30, 30});
    EXPECT_EQ(alphaAt(border, 6, 15), 255);
    // The padded rectangle starts at 5, so an inside border covers 5 to 9. A stroke centred on the
    // edge would cover 3 to 7 and paint x = 4.
    EXPECT_EQ(alphaAt(border, 4, 15), 0);
    const QImage dashed =
        draw(Rectangle()
                 .strokeBorder(Color::white,
                               StrokeStyle{1.5, LineCap::butt, LineJoin::miter, 10, {6, 5}})
                 .frame(100, 10),
             {100, 10});
    // Dash lengths count in points: a dash of 6 covers x = 3 and the gap of 5 after it covers 8.5.
    // Counted in line widths, as a QPen pattern is, the dash would be 9 long and fill the gap
    // probe.
    EXPECT_GT(alphaAt(dashed, 3, 0.5), 200);  // a dash
    EXPECT_EQ(alphaAt(dashed, 8.5, 0.5), 0);  // a gap
}

TEST_F(RenderTest, ScaleRotationAndOffsetMoveTheDrawing) {
    const QImage rotated =
        draw(Fill(Color::white).frame(100, 10).rotationEffect(Angle::degrees(90)), {100, 100});
    // The bar lies across y 45 to 55 before the turn and stands at x 45 to 55 after it, so the two
    // probes swap what they would have shown.
    EXPECT_EQ(alphaAt(rotated, 50, 20), 255);
    EXPECT_EQ(alphaAt(rotated, 20, 50), 0);
    const QImage moved = draw(Fill(Color::white).frame(10, 10).offset(20, 0), {50, 10});
    // Centred, the box spans 20 to 30; the offset takes it to 40 to 50.
    EXPECT_EQ(alphaAt(moved, 25, 5), 0);
    EXPECT_EQ(alphaAt(moved, 45, 5), 255);
    const QImage scaled =
        draw(Fill(Color::white).frame(20, 20).scaleEffect(0.5, UnitPoint::top), {20, 20});
    // Halved about the top, the square covers y 0 to 10. Scaled about its centre it would cover 5
    // to 15 and leave y = 2 empty.
    EXPECT_EQ(alphaAt(scaled, 10, 2), 255);
    EXPECT_EQ(alphaAt(scaled, 10, 15), 0);
}

TEST_F(RenderTest, ColourFiltersAndGlass) {
    const QColor grey = pixelAt(draw(Fill(Color::red).grayscale(1), {4, 4}), 2, 2);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    const QColor darker = pixelAt(draw(Fill(Color::ofWhite(0.5)).brightness(-0.08), {4, 4}), 2, 2);
    // Brightness is added, not multiplied: (0.5 - 0.08) * 255 is 107, whereas 0.5 * 0.92 * 255
    // would be 117.
    EXPECT_NEAR(darker.red(), 107, 2);
    // Glass over a half-black, half-white backdrop: the blurred edge mixes.
    const View backdrop = HStack({.spacing = 0}, {Fill(Color::black), Fill(Color::white)});
    const QImage glass = draw(
        ZStack({backdrop, Fill(Color::clear).frame(60, 20).glassEffect(Capsule())}), {100, 40});
    const QColor centre = pixelAt(glass, 50, 20);
    // The probe is on the seam at x = 50, where an unblurred backdrop would read close to 0 or
    // 255; the bounds shut out both.
    EXPECT_GT(centre.red(), 40);
    EXPECT_LT(centre.red(), 215);
}

TEST_F(RenderTest, CanvasAndBitmapImages) {
    const View canvas = Canvas([](GraphicsContext& g, Size s) {
        g.fill(Path().addRect({0, 0, s.width / 2, s.height}), Color::white);
    });
    const QImage c = draw(canvas, {20, 10});
    EXPECT_EQ(alphaAt(c, 5, 5), 255);
    EXPECT_EQ(alphaAt(c, 15, 5), 0);

    QImage bitmap(4, 2, QImage::Format_ARGB32);
    bitmap.fill(QColor(0, 255, 0));
    QTemporaryDir dir;
    const std::string path = dir.filePath("b.png").toStdString();
    ASSERT_TRUE(savePng(bitmap, path));
    const Image loaded = Image::fromFile(path);
    ASSERT_FALSE(loaded.isNull());
    LayoutResult natural(loaded.id("i"), {100, 100});
    EXPECT_EQ(natural.frame("i")->size(), (Size{4, 2}));
    LayoutResult fitted(loaded.resizable().scaledToFit().id("i"), {100, 100});
    // The limiting ratio is the width, 100 / 4 = 25 against 100 / 2 = 50, so the picture becomes
    // 100 by 50 and is centred with 25 points above it.
    EXPECT_EQ(*fitted.frame("i"), (Rect{0, 25, 100, 50}));
    EXPECT_EQ(pixelAt(renderImage(fitted, 2), 50, 50), QColor(0, 255, 0));
    EXPECT_TRUE(Image::fromData("not an image").isNull());

    // Encoded bytes of the other formats the interface shows.
    for (const char* format : {"JPEG", "TIFF"}) {
        SCOPED_TRACE(format);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(bitmap.save(&buffer, format));
        const Image decoded = Image::fromData(bytes.toStdString());
        ASSERT_FALSE(decoded.isNull());
        // Only the size is compared, because JPEG is lossy and need not return the exact green.
        EXPECT_EQ(decoded.data().bitmap.size(), QSize(4, 2));
    }
}

}  // namespace
