// What following the island's outline into a layer surface's input region
// costs a frame: the drawn rows read again, the region made when it changed.
#include <benchmark/benchmark.h>

#include <QPainter>
#include <QPainterPath>

#include "ui/hosting/wayland/LayerPlacement.h"
#include "ui/hosting/x11/WindowShape.h"

namespace {

QImage panelWithIsland(double islandWidth) {
    // The panel of the expanded island playing music, at 2x.
    QImage image(1108, 604, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QPainterPath path;
    path.addRoundedRect(QRectF((554 - islandWidth) / 2, -20, islandWidth, 136), 22, 22);
    p.fillPath(path, Qt::black);
    return image;
}

// A frame that redraws inside the island (the level bars, the elapsed time)
// and keeps its outline: the rows are read, nothing is sent.
void LayerInputRegionOutlineKept(benchmark::State& state) {
    const QImage image = panelWithIsland(420);
    ui::WindowShape shape;
    shape.update(image, {});
    const QRect damage(700, 10, 80, 60);
    for (auto _ : state) {
        const bool changed = shape.update(image, damage);
        if (changed) benchmark::DoNotOptimize(ui::inputRegionFromShape(shape.rects(), 2));
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(LayerInputRegionOutlineKept);

// A frame of the island growing: every row changes, the region is made.
void LayerInputRegionOutlineMoved(benchmark::State& state) {
    const QImage a = panelWithIsland(420), b = panelWithIsland(424);
    ui::WindowShape shape;
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        shape.update(flip ? a : b, QRect(0, 0, 1108, 280));
        benchmark::DoNotOptimize(ui::inputRegionFromShape(shape.rects(), 2));
    }
}
BENCHMARK(LayerInputRegionOutlineMoved);

}  // namespace
