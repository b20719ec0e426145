// Layout and drawing of a view tree shaped like the expanded island playing
// music (about 150 views), at 2x.
#include <benchmark/benchmark.h>

#include "BenchApp.h"

#include <QGuiApplication>
#include <cstdlib>

#include "rt/VirtualLoop.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Image.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Renderer.h"
#include "ui/hosting/Scene.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transaction.h"

using namespace ui;

namespace {

using bench::ensureApp;

// The notch outline: a top edge flush with the screen, flared ears, round
// bottom corners.
struct IslandOutline {
    // The radii wanted; path() reduces them when the rectangle is too small.
    double ear = 8, bottom = 22;
    // Runs from the top left corner down the left side, along the bottom and up the right. Each
    // curve takes its end point first and its control point second. An ear's control point lies on
    // the top edge straight above its end, so the curve leaves flush with the screen and arrives
    // vertical.
    Path path(const Rect& r) const {
        // Two ears take at most half the width, which leaves a body between them.
        const double e = std::min(r.width / 4, ear);
        // The bottom corners may not exceed half the height or half the body's width, or they
        // would cross. At 440 x 228 the limits are 114 and 212, so the full 22 is used; at a width
        // of 20 the ears shrink to 5 and the corners to at most 5.
        const double b = std::max(0.0, std::min({r.height / 2, (r.width - 2 * e) / 2, bottom}));
        Path p;
        p.move({r.x, r.y});
        p.addQuadCurve({r.x + e, r.y + e}, {r.x + e, r.y});
        p.addLine({r.x + e, r.maxY() - b});
        p.addQuadCurve({r.x + e + b, r.maxY()}, {r.x + e, r.maxY()});
        p.addLine({r.maxX() - e - b, r.maxY()});
        p.addQuadCurve({r.maxX() - e, r.maxY() - b}, {r.maxX() - e, r.maxY()});
        p.addLine({r.maxX() - e, r.y + e});
        p.addQuadCurve({r.maxX(), r.y}, {r.maxX() - e, r.y});
        p.closeSubpath();
        return p;
    }
    std::vector<double> animatableData() const { return {ear, bottom}; }
    // Reads the values in the order animatableData() gives them and needs both to be there.
    void setAnimatableData(const std::vector<double>& v) { ear = v[0], bottom = v[1]; }
};

// `size` is the symbol's; the button is 30 x 30 whatever the symbol, with a round hit area.
View circleButton(const char* symbol, double size) {
    return Image(symbol)
        .font(size, FontWeight::semibold)
        .frame(30, 30)
        .contentShape(Circle())
        .onTapGesture([] {});
}

// `value` is a fraction of the 260 wide track. At 0.28 the filled part is 72.8 wide and the 12
// wide knob is moved by 66.8, which puts its centre at the end of the fill.
View slider(double value) {
    return ZStack({.alignment = Alignment::leading},
                  {Capsule().fill(Color::white.opacity(0.2)),
                   Capsule().fill(Color::white).frame({.width = 260 * value}),
                   Circle()
                       .fill(Color::white)
                       .frame(12, 12)
                       .shadow(Color::black.opacity(0.35), 2, 0, 1)
                       .offset(260 * value - 6, 0)})
        .frame(260, 6)
        .gesture(DragGesture{0, [](const DragValue&) {}, nullptr});
}

// The product is a multiple of 7, so the remainder by 14 is 0 or 7 and the bars alternate between
// heights 4 and 11. An odd step in phase swaps them, which makes nearly every bar change.
View waveform(int phase = 0) {
    std::vector<View> bars;
    for (int i = 0; i < 24; ++i)
        bars.push_back(
            Capsule().fill(Color::white.opacity(0.8)).frame(2.5, 4 + ((i + phase) * 7) % 14));
    return HStack({.spacing = 1.5}, std::move(bars));
}

// The index gives each row its own hue, title and time: row 2 is "Track 3" with "3:12".
View queueRow(int i) {
    return HStack({.spacing = 8},
                  {RoundedRectangle(5).fill(Color::hsb(i * 0.13, 0.5, 0.8)).frame(22, 22),
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                          {Text("Track " + std::to_string(i + 1))
                               .font(11, FontWeight::semibold)
                               .lineLimit(1),
                           Text("Artist name")
                               .font(10)
                               .foregroundStyle(ShapeStyle::secondary())
                               .lineLimit(1)}),
                   Spacer(4),
                   Text("3:1" + std::to_string(i))
                       .font(10)
                       .monospacedDigit()
                       .foregroundStyle(ShapeStyle::tertiary())})
        .padding(Edges::horizontal, 6)
        .frame({.height = 28});
}

// `level` (the header's trailing view) is the waveform unless given.
View expandedIsland(double w = 440, double h = 228, View level = View()) {
    // The spacer in the header is at least as wide as the notch, keeping the picture and the level
    // on either side of it.
    const double notchW = 185, notchH = 32;
    const View header =
        HStack({.spacing = 0}, {Image("music.note").font(13, FontWeight::semibold), Spacer(notchW),
                                level.isEmpty() ? waveform() : level})
            .frame({.height = notchH});
    const View player = HStack(
        {.spacing = 12},
        {RoundedRectangle(9)
             .fill(LinearGradient{Gradient::colors({Color::indigo, Color::pink}),
                                  UnitPoint::topLeading, UnitPoint::bottomTrailing})
             .frame(58, 58),
         VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                {Text("Lumen Field").font(15, FontWeight::semibold).lineLimit(1),
                 Text("Neon Tide").font(12).foregroundStyle(ShapeStyle::secondary()).lineLimit(1),
                 Text("Now playing on speakers")
                     .font(10)
                     .foregroundStyle(ShapeStyle::tertiary())
                     .lineLimit(1)
                     .truncationMode(TruncationMode::middle)}),
         Spacer(0), circleButton("backward.fill", 15), circleButton("pause.fill", 20),
         circleButton("forward.fill", 15)});
    // The two spacers share the free width, so the slider stays between the times.
    const View times = HStack({Text("1:14").font(10).monospacedDigit(), Spacer(), slider(0.28),
                               Spacer(), Text("-3:08").font(10).monospacedDigit()});
    std::vector<View> rows;
    for (int i = 0; i < 3; ++i) rows.push_back(queueRow(i));
    const View content =
        VStack({.spacing = 0},
               {header.padding(Edges::horizontal, 22),
                VStack({.spacing = 8}, {player, times, VStack({.spacing = 2}, std::move(rows))})
                    .padding(Edges::horizontal, 22)
                    .padding(Edges::bottom, 6)
                    .frame({.maxWidth = inf, .maxHeight = inf})});
    // One shape both fills the background and clips the content, so nothing is drawn outside the
    // black body.
    const Shape outline = Shape::custom(IslandOutline{});
    const View island =
        ZStack({.alignment = Alignment::top},
               {outline.fill(Color::black), content.frame(w, h, Alignment::top).clipShape(outline),
                HStack({.spacing = 4}, {Circle().fill(Color::green).frame(6, 6),
                                        Circle().fill(Color::orange).frame(6, 6)})
                    .padding(Edges::horizontal, 10)
                    .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::trailing})})
            .frame(w, h)
            .contentShape(Rectangle())
            .onTapGesture([] {});
    // Each of these two canvases draws a circle at x 440 to 472 of the 560 wide panel. The island
    // at its default size covers x 60 to 500 and comes later in the stack, so they cost drawing
    // without being seen.
    const View goo = Canvas([](GraphicsContext& g, Size s) {
                         g.fill(Path().addEllipse({s.width / 2 + 160, 0, 32, 32}), Color::black);
                     })
                         .frame({.height = notchH})
                         .allowsHitTesting(false);
    // The outer frame takes the whole panel and holds the island at the middle of its top edge.
    // Colour scheme and text colour are set here once for the whole tree.
    return ZStack({.alignment = Alignment::top}, {goo, goo, island})
        .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top})
        .colorScheme(ColorScheme::dark)
        .foregroundStyle(Color::white);
}

// Both outlines are a little larger than the 440 x 228 island, so that the blurred colour shows
// around its edge: a wide soft band and a narrower, stronger one.
View glow() {
    const Shape outline = Shape::custom(IslandOutline{12, 26});
    const ShapeStyle band =
        LinearGradient{Gradient::colors({Color::pink, Color::purple, Color::pink}),
                       UnitPoint::leading, UnitPoint::trailing};
    return ZStack({outline.fill(band).frame(452, 236).blur(13).opacity(0.7),
                   outline.fill(band).frame(444, 232).blur(4.5).opacity(0.9)})
        .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top});
}

// The island's default size with 60 to spare on the left, on the right and below, which gives 560
// x 288.
const Size kPanel{440 + 120, 228 + 60};

// Counts the element itself and everything below it, so a leaf gives 1.
size_t countElements(const Element& e) {
    size_t n = 1;
    for (const Element* c : e.children) n += countElements(*c);
    return n;
}

// The tree is built once and laid out anew in each pass, so building the views is not measured.
// Walking the tree for the count is part of the time.
void BM_IslandLayout(benchmark::State& state) {
    ensureApp();
    const View tree = expandedIsland();
    size_t views = 0;
    for (auto _ : state) {
        LayoutResult layout(tree, kPanel);
        views = countElements(layout.root());
        benchmark::DoNotOptimize(layout.root().frame);
    }
    state.counters["elements"] = static_cast<double>(views);
}
BENCHMARK(BM_IslandLayout)->Unit(benchmark::kMicrosecond);

// Builds the views inside the loop as well; compared with BM_IslandLayout it shows roughly what
// building them adds.
void BM_IslandBuildAndLayout(benchmark::State& state) {
    ensureApp();
    for (auto _ : state) {
        LayoutResult layout(expandedIsland(), kPanel);
        benchmark::DoNotOptimize(layout.root().frame);
    }
}
BENCHMARK(BM_IslandBuildAndLayout)->Unit(benchmark::kMicrosecond);

void BM_IslandRender2x(benchmark::State& state) {
    ensureApp();
    // Laid out once before the loop, so only the drawing is timed.
    LayoutResult layout(expandedIsland(), kPanel);
    for (auto _ : state) {
        QImage img = renderImage(layout, 2);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_IslandRender2x)->Unit(benchmark::kMicrosecond);

// The same with the music glow behind it (two blurred outlines).
void BM_IslandWithGlowRender2x(benchmark::State& state) {
    ensureApp();
    LayoutResult layout(ZStack({.alignment = Alignment::top}, {glow(), expandedIsland()}), kPanel);
    for (auto _ : state) {
        QImage img = renderImage(layout, 2);
        benchmark::DoNotOptimize(img.constBits());
    }
    // Runs after the loop, outside the measured time, and saves the picture so it can be looked
    // at.
    if (const char* out = std::getenv("VELKA_BENCH_PNG")) savePng(renderImage(layout, 2), out);
}
BENCHMARK(BM_IslandWithGlowRender2x)->Unit(benchmark::kMicrosecond);

// One display frame of the expanded island while its size springs and its
// waveform redraws from a 30 fps timeline, at 2x: layout, animation,
// transitions bookkeeping and drawing, as a hosted window does it.
void BM_IslandAnimationFrame2x(benchmark::State& state) {
    ensureApp();
    rt::VirtualLoop loop;
    // The scene's builder captures this by reference and reads the current value whenever it
    // builds the tree.
    double width = 440;
    Scene scene(
        loop,
        [&] {
            return expandedIsland(
                width, 228,
                TimelineView(TimelineSchedule::animation(1.0 / 30), [](const TimelineContext& t) {
                    // The clock is cut into steps of 33 ms: 100 ms after a multiple of 14 steps
                    // the phase is 3. The remainder is taken before the cast, so the large count
                    // since the epoch never has to fit an int.
                    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        t.date.time_since_epoch());
                    return waveform(static_cast<int>(ms.count() / 33 % 14));
                }));
        },
        kPanel, {.scale = 2});
    // The first frame is drawn before counting starts, so its one-time work is in neither the time
    // nor the frame count.
    scene.renderNow();
    int frame = 0;
    const auto first = scene.frameCount();
    for (auto _ : state) {
        // A new target every 40 frames keeps a spring running (and
        // interrupts it before it settles).
        if (frame++ % 40 == 0) {
            // At 60 steps a second, 40 steps are two thirds of a second. The first pass goes from
            // 440 to 400 and the 40th after it goes back.
            withAnimation(Animation::spring(0.42, 0.78), [&] {
                width = width == 440 ? 400 : 440;
                // `width` is a plain variable that the scene cannot observe, so the change has to
                // be announced, and inside the transaction.
                scene.setNeedsRender();
            });
        }
        // Time is virtual: the step runs whatever falls due in this sixtieth of a second without
        // waiting for it.
        loop.advance(rt::seconds(1.0 / 60));
    }
    // `frame` went up once per pass and so equals the iterations. A value of 1 means one frame
    // drawn per display step.
    state.counters["frames_per_iteration"] =
        static_cast<double>(scene.frameCount() - first) / static_cast<double>(frame);
}
BENCHMARK(BM_IslandAnimationFrame2x)->Unit(benchmark::kMicrosecond);

// The same island with nothing moving: ten seconds pass without a frame
// (no timer fires), so an idle window costs nothing.
void BM_IdleIslandTenSeconds(benchmark::State& state) {
    ensureApp();
    rt::VirtualLoop loop;
    Scene scene(loop, [] { return expandedIsland(); }, kPanel, {.scale = 2});
    scene.renderNow();
    // One second lets whatever the first frame started come to rest before the count is taken.
    loop.advance(rt::seconds(1));
    const auto settled = scene.frameCount();
    for (auto _ : state) loop.advance(rt::seconds(10));
    // The total over all iterations, so a single stray frame in any of them shows.
    state.counters["frames_drawn"] = static_cast<double>(scene.frameCount() - settled);
    // Tells whether a frame is still waiting at the end, which the count of drawn frames alone
    // would not show.
    state.counters["timer_scheduled"] = scene.hasScheduledFrame() ? 1 : 0;
}
BENCHMARK(BM_IdleIslandTenSeconds)->Unit(benchmark::kMicrosecond);

}  // namespace

#include <QPainter>
#include <QPainterPath>

#include "ui/hosting/x11/WindowShape.h"

namespace {

// Without a compositor a panel's shape follows its pixels. A frame of the
// playing island redraws its content inside an outline that does not move:
// the rows it drew are read and no shape is sent (Arg 0); an island that
// grows reads every row and builds the rectangles (Arg 1). 2x pixels of the
// expanded island's panel.
void BM_WindowShapeFrame(benchmark::State& state) {
    const bool grows = state.range(0) != 0;
    QImage a(1240, 560, QImage::Format_ARGB32_Premultiplied), b = a;
    // A new QImage has undefined pixels, so each is cleared first. Outline `a` spans x 120 to 1120
    // and `b` 100 to 1140, so the shape grows by 20 pixels on either side.
    for (QImage* image : {&a, &b}) {
        image->fill(Qt::transparent);
        QPainter p(image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(image == &a ? 120 : 100, 0, image == &a ? 1000 : 1040, 400), 64, 64);
        p.fillPath(path, Qt::black);
    }
    ui::WindowShape shape;
    // Gives the shape its starting state before the loop, so the first pass is already a
    // comparison with `a`.
    shape.update(a, {});
    // Lies wholly inside outline `a` and clear of its rounded corners, as the redrawn content of a
    // playing island does.
    const QRect content(300, 160, 640, 120);  // the bars and the progress row
    bool flip = false;
    long sent = 0;
    for (auto _ : state) {
        // Turned before use, so the first pass gets `b`, which differs from the starting image;
        // after that the two alternate and each growing pass brings a different outline.
        flip = !flip;
        const bool changed = grows ? shape.update(flip ? b : a, QRect(0, 0, 1240, 560))
                                   : shape.update(a, content);
        // Reading the rectangles only after a change follows what a window would have to send.
        if (changed) sent += static_cast<long>(shape.rects().size());
    }
    benchmark::DoNotOptimize(sent);
    // A yes or no, not an amount: 1 if at least one update reported a change and left rectangles.
    state.counters["shape sent"] = sent > 0 ? 1 : 0;
}
BENCHMARK(BM_WindowShapeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
