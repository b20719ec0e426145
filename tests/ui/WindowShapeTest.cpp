// The drawn part of a window's pixels, followed frame by frame.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPainterPath>

#include "ui/hosting/x11/WindowShape.h"

using ui::WindowShape;

namespace {

QImage islandPixels(int width, int height, QRectF island) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(island, 20, 20);
    p.fillPath(path, Qt::black);
    return image;
}

TEST(WindowShape, FollowsTheOutlineAndSaysOnlyWhenItChanged) {
    WindowShape shape;
    QImage image = islandPixels(400, 120, QRectF(100, 0, 200, 80));
    EXPECT_TRUE(shape.update(image, {}));
    const auto rects = shape.rects();
    // Straight sides make one band; the round corners one per row.
    ASSERT_GT(rects.size(), 2u);
    QRegion region;
    for (const QRect& r : rects) region += r;
    EXPECT_TRUE(region.contains(QPoint(200, 40)));
    EXPECT_FALSE(region.contains(QPoint(50, 40)));    // beside the island
    EXPECT_FALSE(region.contains(QPoint(200, 100)));  // below it (the glow's place)
    EXPECT_FALSE(region.contains(QPoint(101, 79)));   // outside a round corner
    EXPECT_TRUE(region.contains(QPoint(299, 30)));

    // New content inside the outline: the same shape.
    {
        QPainter p(&image);
        p.fillRect(QRect(150, 20, 100, 40), Qt::white);
    }
    EXPECT_FALSE(shape.update(image, QRect(150, 20, 100, 40)));
    // Rows that were not drawn are not read: a change there goes unseen
    // until a frame draws it.
    image.setPixel(10, 100, qRgba(0, 0, 0, 255));
    EXPECT_FALSE(shape.update(image, QRect(150, 20, 100, 40)));
    EXPECT_TRUE(shape.update(image, QRect(0, 100, 20, 1)));

    // A larger island: the outline changes.
    image = islandPixels(400, 120, QRectF(80, 0, 240, 100));
    EXPECT_TRUE(shape.update(image, QRect(0, 0, 400, 120)));
    // Half-transparent pixels (the glow) are left out; nothing drawn is an
    // empty shape.
    image.fill(qRgba(0, 0, 0, 0));
    {
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(255, 255, 255, 100));
    }
    EXPECT_TRUE(shape.update(image, {}));
    EXPECT_TRUE(shape.rects().empty());
    // A new size reads everything.
    EXPECT_TRUE(shape.update(islandPixels(200, 60, QRectF(0, 0, 200, 60)), QRect(0, 0, 1, 1)));
    QRegion whole;
    for (const QRect& r : shape.rects()) whole += r;
    EXPECT_TRUE(whole.contains(QPoint(100, 30)));
    EXPECT_FALSE(whole.contains(QPoint(0, 0)));  // a round corner
}

}  // namespace
