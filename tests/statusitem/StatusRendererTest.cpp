/*
 * Checks the drawn menu bar image, from the layout's widths down to single pixels. A reading and a
 * style become a label, the layout decides which parts appear and where, and the renderer paints
 * them at a given scale. Most tests then probe alpha values at points of the image, so they depend
 * on geometry and opacity and not on stored pictures. The last test saves strips of many states
 * and styles as pictures.
 */
#include "statusitem/StatusRenderer.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "support/Snapshots.h"
#include "ui/UiTestSupport.h"

namespace statusitem {
namespace {

using Style = app::StatusStyle;

// Minutes, temperature and power stay at their defaults; a test that needs them sets them on the
// returned copy.
devices::BatterySnapshot rendererBattery(int64_t percent, bool onAC = false, bool charging = false) {
    devices::BatterySnapshot s;
    s.hasBattery = true;
    s.percent = percent;
    s.onAC = onAC;
    s.isCharging = charging;
    return s;
}

class StatusRendererTest : public testing::Test {
protected:
    // Runs before each test body, so the Qt application exists and the language is fixed before
    // any text is measured or drawn.
    StatusRendererTest() {
        uitest::guiApp();
        services.useEnglish();
    }
    // Light bar, drawn in its own colours (black, not a template).
    StatusImage draw(const devices::BatterySnapshot& s, const Style& style, double scale = 1,
                     bool dark = false) {
        return StatusRenderer::image(StatusLabel(s, style), dark, false, scale);
    }
    // Alpha at a point of the image (points, y down).
    static int alpha(const StatusImage& image, double x, double y) {
        // Points are scaled and cut down to a pixel index, so one probe serves both scales: x 26.6
        // reads column 26 at 1x and column 53 at 2x.
        return qAlpha(image.image.pixel(int(x * image.scale), int(y * image.scale)));
    }
    // Counts pixels in an area given in points whose alpha is under the first limit or over the
    // second. A negative limit is switched off, so -1, 200 counts only strong pixels. The area has
    // to lie inside the image.
    static int countAlpha(const StatusImage& image, QRectF points, int below, int above = -1) {
        int n = 0;
        const QRect px(int(points.x() * image.scale), int(points.y() * image.scale),
                       int(points.width() * image.scale), int(points.height() * image.scale));
        // QRect's bottom and right are the last pixels inside it, so the loops must include them.
        for (int y = px.top(); y <= px.bottom(); ++y)
            for (int x = px.left(); x <= px.right(); ++x) {
                const int a = qAlpha(image.image.pixel(x, y));
                if ((below >= 0 && a < below) || (above >= 0 && a > above)) ++n;
            }
        return n;
    }
    apptest::AppTestServices services;
};

// Hides the percentage, so that digits can't cover the points being probed.
Style without(Style s) {
    s.percentMode = Style::PercentMode::never;
    return s;
}

TEST_F(StatusRendererTest, LayoutWidthsAndWhereThePercentageGoes) {
    // Text and glyph widths depend on the fonts and artwork present, so the expected values are
    // measured here in the way the layout should do it: rounded up to whole points, then a gap of
    // 4 for the percentage or 1 for a glyph.
    const StatusFont percentFont = StatusFonts::font(Style{}, Style{}.fontSize);
    const double pct57 = std::ceil(percentFont.width(app::Fmt::percent(57))) + 4;
    const auto& glyphs = SystemGlyphs::shared();
    // Must stop the test here, since both are dereferenced next.
    ASSERT_TRUE(glyphs.bolt && glyphs.plug);
    const double bolt = std::ceil(glyphs.bolt->glyph.size().width()) + 1;
    const double plug = std::ceil(glyphs.plug->glyph.size().width()) + 1;
    struct Row {
        const char* name;
        devices::BatterySnapshot s;
        std::function<void(Style&)> style;
        double width;
        bool digitsInside, leading, trailing, outside;
    };
    // The fixed widths are 28 for the filled battery, 25 for the classic one and 15 for the ring.
    // The filled battery is really 27.5 wide and is rounded up after scaling: 27.5 times 1.3 is
    // 35.75, so 36. Rounding first would give 28 times 1.3, which is 36.4, and so 37.
    const Row rows[] = {
        {"defaultOnBattery", rendererBattery(57), nullptr, 28, true, false, false, false},
        {"defaultCharging", rendererBattery(57, true, true), nullptr, 25, false, false, false, false},
        {"ring", rendererBattery(57), [](Style& s) { s.shape = Style::Shape::ring; }, 15, true, false,
         false, false},
        {"classicMovesPercentLeft", rendererBattery(57), [](Style& s) { s.shape = Style::Shape::classic; },
         pct57 + 25, false, true, false, false},
        {"trailing", rendererBattery(57),
         [](Style& s) { s.percentPosition = Style::PercentPosition::trailing; }, 28 + pct57, false,
         false, true, false},
        {"insideChargingBoltOutside", rendererBattery(57, true, true),
         [](Style& s) {
             // With the digits kept inside and the classic look switched off, the bolt has no room
             // in the body and stands beside it, adding its own width. The next row leaves the
             // switch on, and there it is the percentage that moves out.
             s.percentMode = Style::PercentMode::always;
             s.appleGlyphOnAC = false;
         },
         bolt + 28, true, false, false, true},
        {"appleGlyphOnACMovesPercentLeft", rendererBattery(57, true, true),
         [](Style& s) { s.percentMode = Style::PercentMode::always; }, pct57 + 25, false, true,
         false, false},
        {"noBatteryPlugOnly", devices::BatterySnapshot{},
         [](Style& s) { s.percentMode = Style::PercentMode::always; }, plug, false, false, false,
         true},
        {"scaled", rendererBattery(57), [](Style& s) { s.scale = 1.3; }, std::ceil(27.5 * 1.3), true,
         false, false, false},
    };
    for (const Row& row : rows) {
        Style style;
        if (row.style) row.style(style);
        const StatusRenderer::Layout layout{StatusLabel(row.s, style)};
        EXPECT_DOUBLE_EQ(layout.width, row.width) << row.name;
        // Without a battery part there are no digits inside, so the missing part counts as false
        // and is not dereferenced.
        EXPECT_EQ(layout.battery && layout.battery->digitsInside, row.digitsInside) << row.name;
        EXPECT_EQ(bool(layout.leadingPercent), row.leading) << row.name;
        EXPECT_EQ(bool(layout.trailingPercent), row.trailing) << row.name;
        EXPECT_EQ(layout.outsideGlyph != nullptr, row.outside) << row.name;
    }
    // Nothing to draw at all: one point wide.
    SystemGlyphs bare;
    // An empty glyph set has no plug to show for the missing battery. The width must still be one,
    // because an image of no width can't be drawn into.
    EXPECT_DOUBLE_EQ(StatusRenderer::Layout(StatusLabel({}, Style{}), bare).width, 1);
}

TEST_F(StatusRendererTest, TextBlockOneOrTwoLines) {
    Style style;
    const StatusRenderer::TextBlock one({"1:35"}, style);
    EXPECT_EQ(one.lines, std::vector<std::string>{"1:35"});
    EXPECT_DOUBLE_EQ(one.font.pointSize(), style.fontSize);
    // The first item gets a line of its own and the rest share the second, joined by a dot. Two
    // lines have to fit the bar's height, hence the fixed 9 points and heavier weight in place of
    // the style's size.
    const StatusRenderer::TextBlock two({"1:35", "37°", "12W"}, style);
    EXPECT_EQ(two.lines, (std::vector<std::string>{"1:35", "37° · 12W"}));
    EXPECT_DOUBLE_EQ(two.font.pointSize(), 9);
    EXPECT_EQ(two.font.font().weight(), QFont::DemiBold);
    // On one line the items are joined by two spaces, not by the dot.
    style.twoLine = false;
    EXPECT_EQ(StatusRenderer::TextBlock({"1:35", "37°"}, style).lines,
              std::vector<std::string>{"1:35  37°"});

    // The block stands left of the rendererBattery, with 5 points between.
    Style timed;
    timed.showTime = true;
    auto s = rendererBattery(57);
    s.minutesToEmpty = 95;
    // The text width is rounded up by itself before the gap of 5 and the battery's 28 are added,
    // so the battery starts on a whole point.
    const StatusRenderer::Layout layout{StatusLabel(s, timed)};
    ASSERT_TRUE(layout.items);
    EXPECT_DOUBLE_EQ(layout.width, std::ceil(layout.items->width) + 5 + 28);
}

TEST_F(StatusRendererTest, ShapesAndLevelsAtBothScales) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Filled: body 0...25 × 5...17 (y down), nub from 26.
        const Style filled = without(Style{});
        // At 60 percent the level covers 15 of the body's 25 points, so x 3 lies in it and x 21
        // beyond it. The opacities become alpha values: 0.35 of 255 is about 89 and 0.4 is 102.
        auto img = draw(rendererBattery(60), filled, scale);
        EXPECT_EQ(img.image.width(), int(28 * scale));
        EXPECT_EQ(img.image.height(), int(22 * scale));
        EXPECT_EQ(alpha(img, 3, 11), 255);           // level
        EXPECT_NEAR(alpha(img, 21, 11), 89, 3);      // empty body at 0.35
        EXPECT_NEAR(alpha(img, 26.6, 11), 102, 3);   // nub at 0.4
        EXPECT_EQ(alpha(img, 12, 2), 0);             // above the body
        // At zero no sliver of level may remain, so the same point shows the empty body.
        EXPECT_NEAR(alpha(draw(rendererBattery(0), filled, scale), 3, 11), 89, 3);
        // Five percent of 25 is 1.25 points, just wide enough to cover the probed pixel at both
        // scales.
        EXPECT_EQ(alpha(draw(rendererBattery(5), filled, scale), 0.6, 11), 255);
        // Without the limit a level of 150 percent would be 37.5 points wide and run over the nub,
        // which has to keep its own 0.4.
        auto full = draw(rendererBattery(150), filled, scale);  // clamped to the body
        EXPECT_EQ(alpha(full, 23, 11), 255);
        EXPECT_NEAR(alpha(full, 26.6, 11), 102, 3);

        // Classic: inner 2...21 × 7...15.
        Style classic = filled;
        classic.shape = Style::Shape::classic;
        // Half of the inner 19 points is 9.5, so the level ends at 11.5: x 5 is filled and x 18 is
        // clear. Unlike the filled shape, the classic one leaves its empty part fully transparent.
        EXPECT_EQ(alpha(draw(rendererBattery(50), classic, scale), 5, 11), 255);
        EXPECT_EQ(alpha(draw(rendererBattery(50), classic, scale), 18, 11), 0);
        EXPECT_EQ(alpha(draw(rendererBattery(0), classic, scale), 3, 11), 0);
        // One percent would be 0.19 points, too thin to see. Raised to 2 it covers 2 to 4 and so
        // the probe at 3, while the line above shows that zero gets no minimum.
        EXPECT_EQ(alpha(draw(rendererBattery(1), classic, scale), 3, 11), 255);  // 2-point minimum
        EXPECT_GT(alpha(draw(rendererBattery(50), classic, scale), 11, 5.5), 80);  // outline

        // Ring: centre (7.5, 10.5), radius 6.4, from the top clockwise.
        Style ring = filled;
        ring.shape = Style::Shape::ring;
        // The probes sit on the middle of the stroke, 6.4 from the centre: 7.5 + 6.4 is 13.9 on
        // the right and 7.5 - 6.4 is 1.1 on the left. The other two use 10.5 + 6.4, which is 16.9
        // at the bottom, and 10.5 - 6.4, which is 4.1 at the top. The unfilled track is near 77,
        // about 0.3 of 255.
        auto quarter = draw(rendererBattery(25), ring, scale);
        EXPECT_EQ(img.image.height(), quarter.image.height());
        EXPECT_GT(alpha(quarter, 13.9, 10.5), 240);            // 3 o'clock: filled
        EXPECT_NEAR(alpha(quarter, 1.1, 10.5), 77, 12);         // 9 o'clock: track
        EXPECT_GT(alpha(draw(rendererBattery(50), ring, scale), 7.5, 16.9), 240);
        EXPECT_NEAR(alpha(draw(rendererBattery(0), ring, scale), 7.5, 4.1), 77, 12);
    }
}

TEST_F(StatusRendererTest, DigitsAreKnockedOutOfTheLevelAndDrawnOverTheRest) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto img = draw(rendererBattery(60), Style{}, scale);
        // Level 0...15: holes where the digits cross it.
        EXPECT_GT(countAlpha(img, QRectF(6, 7, 9, 8), 60), int(4 * scale * scale));
        // Empty body 15...25: digit pixels darker than the body's 0.35.
        EXPECT_GT(countAlpha(img, QRectF(15.5, 7, 4, 8), -1, 200), int(2 * scale * scale));
        // A hundred and more: the smaller size, the number as it came.
        auto over = draw(rendererBattery(120), Style{}, scale);
        // The level is full here, so the holes of the digits can be looked for across nearly the
        // whole body.
        EXPECT_GT(countAlpha(over, QRectF(3, 7, 19, 8), 60), 0);
        // Ring digits in the foreground.
        Style ring;
        ring.shape = Style::Shape::ring;
        EXPECT_GT(countAlpha(draw(rendererBattery(60), ring, scale), QRectF(4, 8, 7, 5), -1, 200), 0);
    }
}

TEST_F(StatusRendererTest, GlyphsBoltPlugAndClearedMargin) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // Default look while charging: the classic rendererBattery with the bolt in
        // its middle over a cleared margin.
        auto charging = draw(rendererBattery(90, true, true), Style{}, scale);
        // The width tells that the shape was swapped: the style's own filled battery would be 28.
        EXPECT_DOUBLE_EQ(charging.width, 25);
        EXPECT_GT(countAlpha(charging, QRectF(9, 8, 5, 6), -1, 200), 0);   // the bolt
        EXPECT_GT(countAlpha(charging, QRectF(3, 8, 17, 6), 30), 0);       // cleared margin
        // Plugged in, not charging: the plug.
        auto plugged = draw(rendererBattery(80, true), Style{}, scale);
        EXPECT_NE(plugged.image, charging.image);
        // No rendererBattery: the plug alone.
        auto none = draw(devices::BatterySnapshot{}, Style{}, scale);
        // With no battery the glyph is the entire image, so the area searched is as wide as the
        // image itself.
        EXPECT_GT(countAlpha(none, QRectF(0, 5, none.width, 12), -1, 200), 0);
        // Ring while charging: the bolt inside.
        Style ring = without(Style{});
        // The percentage is hidden so that strong pixels in the middle of the ring come from the
        // bolt and not from digits.
        ring.shape = Style::Shape::ring;
        // With this off, a charging battery keeps the style's own shape and isn't swapped for the
        // classic one.
        ring.appleGlyphOnAC = false;
        EXPECT_GT(countAlpha(draw(rendererBattery(40, true, true), ring, scale), QRectF(6, 8, 3, 5), -1, 200),
                  0);
    }
}

TEST_F(StatusRendererTest, ArtworkOfTheSystemTakesPrecedenceOverSymbols) {
    // Makes an opaque block measured in points, with four pixels to a point, so a width of 6 gives
    // 24 pixels and is reported as 6 again.
    auto solid = [](double w, double h) {
        QImage image(int(w * 4), int(h * 4), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        return GlyphImage{image, 4};
    };
    // The lookup is asked by name and answers nullopt where it has no artwork, which is what sends
    // the plug to the symbols.
    const SystemGlyphs glyphs = SystemGlyphs::make([&](std::string_view name) -> std::optional<GlyphImage> {
        if (name == "battery-outline") return solid(23, 12);
        if (name == "battery-cap") return solid(2, 12);
        if (name == "battery-bolt" || name == "battery-bolt-mask") return solid(6, 9);
        return std::nullopt;  // no plug artwork: symbols
    });
    // All four must be there, including the plug that the lookup never supplied.
    ASSERT_TRUE(glyphs.outline && glyphs.cap && glyphs.bolt && glyphs.plug);
    EXPECT_DOUBLE_EQ(glyphs.bolt->glyph.size().width(), 6);
    EXPECT_NE(glyphs.plug->glyph.size(), glyphs.bolt->glyph.size());
    // The mask of a symbol is its glyph grown by a point on every side.
    const auto& mask = glyphs.plug->mask.image;
    // Both images are read at the glyph's coordinates, so the mask has to be at least as large as
    // the glyph.
    const auto& glyph = glyphs.plug->glyph.image;
    int maskPixels = 0, glyphPixels = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            // Each comparison adds one or nothing, giving the number of pixels that are more than
            // half opaque.
            maskPixels += qAlpha(mask.pixel(x, y)) > 128;
            glyphPixels += qAlpha(glyph.pixel(x, y)) > 128;
        }
    EXPECT_GT(maskPixels, glyphPixels);
    // The classic shape draws the artwork as it is: a solid outline.
    Style classic = without(Style{});
    classic.shape = Style::Shape::classic;
    // At zero percent there is no level, so opaque pixels inside the body can only come from the
    // solid outline, and those at x 24 from the cap.
    auto img = StatusRenderer::image(StatusLabel(rendererBattery(0), classic), false, false, 1, glyphs);
    EXPECT_EQ(alpha(img, 12, 11), 255);
    EXPECT_EQ(alpha(img, 24, 11), 255);
}

TEST_F(StatusRendererTest, TemplateOffsetAndCustomColours) {
    // Asking for a template is granted only while the colours are automatic. The red style asks in
    // the same way and is refused, since a template is painted in a single colour and the red
    // would be lost.
    EXPECT_TRUE(StatusRenderer::image(StatusLabel(rendererBattery(57), Style{}), true, true).isTemplate);
    Style custom;
    custom.foregroundColor = app::RGBAColor{1, 0, 0, 1};
    auto red = StatusRenderer::image(StatusLabel(rendererBattery(57), custom), true, true, 1);
    EXPECT_FALSE(red.isTemplate);
    EXPECT_EQ(QColor(red.image.pixel(2, 11)).red(), 255);  // the level

    Style moved = without(Style{});
    // A positive offset moves the drawing up: the body goes from 5...17 to 2...14, so y 3 is now
    // inside and 15.5 below it. The image keeps its 22 points whatever the offset.
    moved.verticalOffset = 3;
    auto up = draw(rendererBattery(60), moved);
    EXPECT_EQ(up.image.height(), 22);
    EXPECT_EQ(alpha(up, 3, 3), 255);  // the body now starts 3 points higher
    EXPECT_EQ(alpha(up, 3, 15.5), 0);
    // A stored scale out of all proportion draws a sane image.
    Style huge;
    // The filled battery is 27.5 points wide unscaled, so a width under 100 means the factor was
    // held below 4.
    huge.scale = 1e9;
    EXPECT_LT(draw(rendererBattery(60), huge).width, 100);
}

// Every style, light and dark, at 1x and 2x: a strip of rendererBattery states on
// a bar of the appearance's colour.
TEST_F(StatusRendererTest, Snapshots) {
    // Builds one state: the callback edits the reading after the common fields are set. It is
    // called every time, so states with nothing to add pass the empty one below.
    auto s = [](int64_t p, bool ac, bool charging, auto change) {
        auto b = rendererBattery(p, ac, charging);
        change(b);
        return b;
    };
    auto none = [](devices::BatterySnapshot&) {};
    const std::vector<std::pair<const char*, devices::BatterySnapshot>> states = {
        {"battery", s(57, false, false, [](auto& b) {
             b.minutesToEmpty = 192;
             b.temperature = 31.6;
             b.systemPower = 8.4;
         })},
        {"charging", s(47, true, true, [](auto& b) {
             b.minutesToFull = 65;
             b.temperature = 34.2;
             b.systemPower = 21.7;
         })},
        {"plugged", s(80, true, false, none)},
        {"low", s(12, false, false, none)},
        {"lowpower", s(35, false, false, [](auto& b) { b.lowPowerMode = true; })},
        {"full", s(100, true, false, [](auto& b) { b.fullyCharged = true; })},
        {"none", devices::BatterySnapshot{}},
    };
    // Each entry changes a fresh default style, so no setting carries over from the one before.
    // The first part of the pair goes into the file name and has to be unique.
    const std::vector<std::pair<const char*, std::function<void(Style&)>>> styles = {
        {"filled", [](Style&) {}},
        {"classic", [](Style& st) { st.shape = Style::Shape::classic; }},
        {"ring", [](Style& st) { st.shape = Style::Shape::ring; }},
        {"filled-always-no-glyph",
         [](Style& st) {
             st.percentMode = Style::PercentMode::always;
             st.appleGlyphOnAC = false;
         }},
        {"leading-percent", [](Style& st) { st.percentPosition = Style::PercentPosition::leading; }},
        {"trailing-ring",
         [](Style& st) {
             st.shape = Style::Shape::ring;
             st.percentMode = Style::PercentMode::always;
             st.percentPosition = Style::PercentPosition::trailing;
         }},
        {"items-two-line",
         [](Style& st) {
             st.showTime = st.showTemperature = st.showPower = true;
         }},
        {"items-one-line",
         [](Style& st) {
             st.showTime = st.showPower = true;
             st.twoLine = false;
         }},
        {"colours-green-on-ac",
         [](Style& st) {
             st.greenOnAC = true;
             st.fillColor = app::RGBAColor{0.2, 0.5, 1, 1};
         }},
        {"bold-scaled-offset",
         [](Style& st) {
             st.fontWeight = Style::FontWeight::bold;
             st.scale = 1.2;
             st.verticalOffset = -1;
         }},
    };
    for (const auto& [styleName, change] : styles) {
        Style style;
        change(style);
        for (bool dark : {false, true})
            for (double scale : {1.0, 2.0}) {
                std::vector<StatusImage> images;
                // In points: 8 before the first image and 12 after each. The images are made first
                // because the bar can't be sized until their widths are known, and the drawing
                // loop below must step by the same amounts or the last one would be cut off.
                double width = 8;
                for (const auto& [stateName, snapshot] : states) {
                    // Asks for a template, as a menu bar would; styles or states with colours of
                    // their own still come back as ordinary images.
                    images.push_back(StatusRenderer::image(StatusLabel(snapshot, style), dark, true, scale));
                    width += images.back().width + 12;
                }
                QImage bar(int(width * scale), int(22 * scale), QImage::Format_ARGB32_Premultiplied);
                bar.fill(dark ? QColor(38, 38, 40) : QColor(236, 236, 238));
                QPainter p(&bar);
                double x = 8;
                for (const auto& img : images) {
                    // A template image is painted in the bar's text colour.
                    QImage shown = img.isTemplate
                                       ? tinted(img.image, dark ? QColor(Qt::white) : QColor(Qt::black))
                                       : img.image;
                    // x is kept in points, while the bar is addressed in pixels.
                    p.drawImage(QPointF(x * scale, 0), shown);
                    x += img.width + 12;
                }
                // The painter has to let go of the bar before the image is saved.
                p.end();
                const std::string name = std::string(styleName) + (dark ? "-dark" : "-light") +
                                         (scale > 1 ? "@2x" : "@1x") + ".png";
                EXPECT_TRUE(testsupport::saveSnapshot(bar, "menubar", name)) << name;
            }
    }
}

}  // namespace
}  // namespace statusitem
