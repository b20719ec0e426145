// Where the island's panel goes on a Wayland desktop, and where it takes
// the pointer.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include "ui/hosting/wayland/LayerPlacement.h"
#include "ui/hosting/x11/WindowShape.h"

using ui::LayerPlacement;
using ui::WaylandOutput;

namespace {

// An island of `island` points drawn at `scale` device pixels per point.
QImage islandAt(QSize points, QRectF island, int scale) {
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    QPainterPath path;
    path.addRoundedRect(island, 11, 11);
    p.fillPath(path, Qt::black);
    return image;
}

bool drawn(const QImage& image, int x, int y) {
    return qAlpha(image.pixel(x, y)) >= 128;
}

class InputRegion : public testing::TestWithParam<int> {};

TEST_P(InputRegion, HoldsEveryDrawnPixelAndNothingWithoutOne) {
    const int scale = GetParam();
    const QSize points(300, 80);
    const QImage image = islandAt(points, QRectF(80.5, 0, 140, 33.5), scale);
    ui::WindowShape shape;
    shape.update(image, {});
    QRegion region;
    for (const QRect& r : ui::inputRegionFromShape(shape.rects(), scale)) region += r;

    for (int y = 0; y < points.height(); ++y) {
        for (int x = 0; x < points.width(); ++x) {
            bool any = false;
            for (int dy = 0; dy < scale && !any; ++dy)
                for (int dx = 0; dx < scale && !any; ++dx) any = drawn(image, x * scale + dx, y * scale + dy);
            // A press on any drawn pixel reaches the island; a point with
            // none of its pixels drawn lets the press through.
            ASSERT_EQ(region.contains(QPoint(x, y)), any) << "point " << x << "," << y;
        }
    }
    EXPECT_TRUE(region.contains(QPoint(150, 15)));
    EXPECT_FALSE(region.contains(QPoint(40, 15)));  // beside the island
    EXPECT_FALSE(region.contains(QPoint(150, 60)));  // below it
}

INSTANTIATE_TEST_SUITE_P(Scales, InputRegion, testing::Values(1, 2, 3),
                         [](const auto& info) { return "x" + std::to_string(info.param); });

TEST(InputRegionFromShape, NothingDrawnLetsEveryPressThrough) {
    EXPECT_TRUE(ui::inputRegionFromShape({}, 2).empty());
    EXPECT_TRUE(ui::inputRegionFromShape({QRect(0, 0, 10, 10)}, 0).empty());
}

struct OutputCase {
    const char* name;
    QRect frame;
    std::optional<size_t> output;
};

class OutputForFrame : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputForFrame, IsTheOneUnderTheTopMiddle) {
    // A 1x output on the left, a 2x one on the right, its top lower.
    const std::vector<WaylandOutput> outputs{{1, QRect(0, 0, 1920, 1080), 1, "HEADLESS-1"},
                                             {2, QRect(1920, 200, 1280, 720), 2, "HEADLESS-2"}};
    EXPECT_EQ(ui::outputForFrame(outputs, GetParam().frame), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputForFrame,
    testing::Values(OutputCase{"Left", QRect(683, 0, 554, 302), 0},
                    OutputCase{"Right", QRect(2283, 200, 554, 302), 1},
                    // Across both: the one under its top middle.
                    OutputCase{"AcrossBoth", QRect(1700, 200, 554, 302), 1},
                    // Above the right output's top: the one it overlaps.
                    OutputCase{"OverlapsOnlyOne", QRect(2283, 100, 554, 302), 1},
                    OutputCase{"OffEveryOutput", QRect(5000, 0, 554, 302), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
    const char* name;
    QRect frame, output;
    uint32_t anchor;
    int top, left;
};

class PlaceOnOutput : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceOnOutput, ReachesTheFrame) {
    const PlacementCase& c = GetParam();
    const LayerPlacement p = ui::placeOnOutput(c.frame, c.output);
    EXPECT_EQ(p.anchor, c.anchor);
    EXPECT_EQ(p.marginTop, c.top);
    EXPECT_EQ(p.marginLeft, c.left);
    EXPECT_EQ(p.size, c.frame.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaceOnOutput,
    testing::Values(PlacementCase{"Centred", QRect(683, 0, 554, 302), QRect(0, 0, 1920, 1080), 1, 0, 0},
                    // An odd width leaves a point more on one side.
                    PlacementCase{"CentredOddWidth", QRect(683, 0, 553, 302), QRect(0, 0, 1920, 1080), 1, 0, 0},
                    PlacementCase{"CentredOnSecondOutput", QRect(2283, 200, 554, 302),
                                  QRect(1920, 200, 1280, 720), 1, 0, 0},
                    // Floating below the bar.
                    PlacementCase{"BelowTheTop", QRect(683, 32, 554, 302), QRect(0, 0, 1920, 1080), 1, 32, 0},
                    PlacementCase{"OffCentre", QRect(100, 0, 554, 302), QRect(0, 0, 1920, 1080), 5, 0, 100},
                    PlacementCase{"OffCentreOnSecondOutput", QRect(2000, 210, 554, 302),
                                  QRect(1920, 200, 1280, 720), 5, 10, 80},
                    PlacementCase{"AboveTheOutputHeldAtItsTop", QRect(683, -20, 554, 302),
                                  QRect(0, 0, 1920, 1080), 1, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
