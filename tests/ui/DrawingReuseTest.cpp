// What the drawing layer keeps from one frame to the next (blurred layers,
// shaped text, symbol images, the host's canvas) must draw exactly what
// drawing afresh draws.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

#include "SceneTestSupport.h"
#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Layers.h"
#include "ui/drawing/Raster.h"
#include "ui/drawing/Renderer.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/drawing/TextLayout.h"
#include "ui/motion/Timeline.h"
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

// Which tenth of a second `date` falls in: a ticking view's step.
int tenthOf(rt::WallTime date) {
    return static_cast<int>(
        std::floor(std::chrono::duration<double>(date.time_since_epoch()).count() * 10 + 1e-6));
}

// Hosts `body` round a timeline showing `step(date)` every tenth of a
// second; `shown` is the date of the entry shown last.
void hostTicking(uitest::SceneFixture& f, const std::function<View(View)>& body,
                 const std::function<View(rt::WallTime)>& step, rt::WallTime& shown, Size size,
                 double scale) {
    f.host(
        [&body, &step, &shown] {
            return body(TimelineView(TimelineSchedule::every(0.1),
                                     [&step, &shown](const TimelineContext& c) {
                                         shown = c.date;
                                         return step(c.date);
                                     }));
        },
        size, {.scale = scale});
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
    // Sizes in turn, small after large: the small ones are filled where a
    // larger one was filled before, the largest on an image of its own.
    for (double size : {17.0, 40.0, 9.0, 64.0, 17.0}) {
        for (const char* name : {"pause.fill", "timer", "forward.fill"}) {
            for (double x : {0.0, 0.3, 0.77}) {
                auto symbol = [&](const ShapeStyle& style) {
                    return renderView(Image(name)
                                          .font(size, FontWeight::semibold)
                                          .foregroundStyle(style)
                                          .offset(x, x / 2)
                                          .frame(90, 90),
                                      {90, 90}, 2);
                };
                EXPECT_LE(largestDifference(symbol(Color::orange), symbol(gradient)), 12)
                    << name << " at " << x << ", size " << size;
            }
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

// A view drawn once and shown from its picture looks as drawing it afresh
// does, however the picture is placed, and is drawn again only when its key
// changes or something inside it moves.
TEST(DrawingReuse, DrawingCacheShowsWhatDrawingAfreshShows) {
    uitest::guiApp();
    int draws = 0;
    auto content = [&draws] {
        return ZStack(
                   {Canvas([&draws](GraphicsContext& g, Size size) {
                        ++draws;
                        g.fill(Path().addEllipse({0, 0, size.width, size.height}), Color::orange);
                    }),
                    RoundedRectangle(6).stroke(Color::white, 2).frame(30, 20)})
            .frame(40, 30);
    };
    // A picture is drawn as one: faded, it fades as a compositing group.
    struct Row {
        const char* name;
        View fresh, cached;
        int tolerance;
    };
    const Row rows[] = {
        {"upright", content().offset(7, 3), content().drawingCache(1).offset(7, 3), 1},
        {"faded", content().compositingGroup().opacity(0.4), content().drawingCache(2).opacity(0.4),
         1},
        {"blurred, with fewer pixels", content().blur(6),
         content().blur(6).drawingCache(3, 0.25).frame(40, 30), 12},
        // Turned by whole quarters the picture keeps its place: a half turn
        // (or a scale by -1) leaves the transform a plain scale.
        {"half turn", content().offset(7, 3).rotationEffect(Angle::degrees(180)),
         content().drawingCache(5).offset(7, 3).rotationEffect(Angle::degrees(180)), 2},
        {"quarter turn", content().offset(7, 3).rotationEffect(Angle::degrees(90)),
         content().drawingCache(6).offset(7, 3).rotationEffect(Angle::degrees(90)), 2},
        {"upside down", content().offset(7, 3).scaleEffect(-1),
         content().drawingCache(7).offset(7, 3).scaleEffect(-1), 2},
    };
    for (const Row& r : rows) {
        EXPECT_LE(
            largestDifference(renderView(r.fresh, {80, 60}, 2), renderView(r.cached, {80, 60}, 2)),
            r.tolerance)
            << r.name;
    }
    // Turned, it differs from the shape turned only along the edges.
    const QImage turned = renderView(content().rotationEffect(Angle::degrees(30)), {80, 60}, 2);
    const QImage turnedPicture =
        renderView(content().drawingCache(4).rotationEffect(Angle::degrees(30)), {80, 60}, 2);
    int apart = 0, inked = 0;
    for (int y = 0; y < turned.height(); ++y) {
        for (int x = 0; x < turned.width(); ++x) {
            inked += qAlpha(turned.pixel(x, y)) > 0;
            apart += std::abs(qAlpha(turned.pixel(x, y)) - qAlpha(turnedPicture.pixel(x, y))) > 48;
        }
    }
    EXPECT_LT(apart, inked / 10);
    // Drawn once for frame after frame, again for a new key.
    uitest::SceneFixture f;
    // Keys no other picture of this run uses: pictures are kept process-wide.
    uint64_t key = 101;
    f.host(
        [&] {
            return content().drawingCache(key).rotationEffect(Angle::degrees(key * 10.0 - 1000));
        },
        {80, 60}, {.scale = 2});
    draws = 0;
    for (int i = 0; i < 3; ++i) f.scene->renderNow();
    EXPECT_EQ(draws, 0);
    key = 102;
    f.scene->renderNow();
    f.scene->renderNow();
    EXPECT_EQ(draws, 1);
    // What moves inside is never frozen into the picture: drawn every frame
    // while it springs, then once more as it stays.
    double width = 40;
    f.host(
        [&] {
            return Canvas([&draws](GraphicsContext& g, Size size) {
                       ++draws;
                       g.fill(Path().addRect({0, 0, size.width, size.height}), Color::white);
                   })
                .frame(width, 20)
                .drawingCache(109);
        },
        {80, 60}, {.scale = 2});
    withAnimation(Animation::easeInOut(0.5), [&] {
        width = 70;
        f.scene->setNeedsRender();
    });
    draws = 0;
    f.at(0.1);
    f.at(0.2);
    EXPECT_GE(draws, 2);
    f.at(1);
    const int settled = draws;
    f.at(1.1);
    f.at(1.2);
    EXPECT_EQ(draws, settled);
    EXPECT_EQ(uitest::pixelAt(f.scene->image(), 7, 30).alpha(), 255);
}

// While nothing comes or goes, a frame clears and draws only where views
// draw, this frame and the last: what moves leaves nothing behind, and
// what a window shows again is only that part.
TEST(DrawingReuse, PartialFramesLeaveNothingBehind) {
    uitest::SceneFixture f;
    auto body = [](rt::WallTime date) {
        const double t = std::chrono::duration<double>(date.time_since_epoch()).count();
        return ZStack({.alignment = Alignment::topLeading},
                      {Rectangle().fill(Color::blue).frame(20, 20).offset(150, 60),
                       Circle()
                           .fill(Color::orange)
                           .frame(12, 12)
                           .blur(2)
                           .offset(10 + 40 * std::fmod(t, 2.0), 10)})
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    };
    rt::WallTime shown{};
    f.host(
        [&] {
            return TimelineView(TimelineSchedule::animation(), [&](const TimelineContext& c) {
                shown = c.date;
                return body(c.date);
            });
        },
        {200, 100}, {.scale = 2});
    f.at(0.5);
    f.at(1.3);
    const QRect damage = f.scene->damage();
    EXPECT_FALSE(damage.isEmpty());
    EXPECT_FALSE(damage.contains(f.scene->image().rect()));
    const QImage fresh = renderView(body(shown), {200, 100}, 2);
    EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0);
    // A window draws another scene's picture over this one only where this
    // one says it drew: nothing lies outside.
    const QImage& image = f.scene->image();
    const QRect drawn = f.scene->drawnBounds();
    EXPECT_FALSE(drawn.contains(image.rect()));
    int strays = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            strays += !drawn.contains(x, y) && qAlpha(image.pixel(x, y)) != 0;
    EXPECT_EQ(strays, 0);
}

// A timeline drawn anew every display frame for a long while keeps the
// rest of the tree as it was laid out, and what it shows stays right.
TEST(DrawingReuse, ATimelineRebuiltForMinutesNeverLaysTheTreeOutAgain) {
    uitest::SceneFixture f;
    int bodies = 0;
    rt::WallTime shown{};
    auto ticking = [](rt::WallTime date) {
        const double t = std::chrono::duration<double>(date.time_since_epoch()).count();
        return HStack(
            {.spacing = 2},
            {Circle().fill(Color::orange).frame(8, 8).opacity(0.2 + 0.8 * std::fmod(t, 1.0)),
             Rectangle().fill(Color::white).frame(4, 6 + 6 * std::fmod(t * 3, 1.0)).frame(4, 12)});
    };
    auto body = [&](bool live) {
        View content = live ? TimelineView(TimelineSchedule::animation(),
                                           [&](const TimelineContext& c) {
                                               shown = c.date;
                                               return ticking(c.date);
                                           })
                            : ticking(shown);
        return HStack({Rectangle().fill(Color::blue).frame(40, 20), content.frame(20, 12)});
    };
    f.host(
        [&] {
            ++bodies;
            return body(true);
        },
        {100, 40}, {.scale = 2});
    f.at(0.5);
    const uint64_t frames = f.scene->frameCount();
    bodies = 0;
    f.loop.advance(rt::seconds(120));
    EXPECT_GE(f.scene->frameCount() - frames, 7000u);
    EXPECT_EQ(bodies, 0);
    const QImage fresh = renderView(body(false), {100, 40}, 2);
    EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0);
}

// Two timelines in opposite corners (a record, level bars) tick on the same
// frames: what lies between them is neither drawn again nor sent again.
TEST(DrawingReuse, TimelinesInTwoCornersLeaveWhatLiesBetween) {
    uitest::SceneFixture f;
    auto middleDraws = std::make_shared<int>(0);
    rt::WallTime shown{};
    auto dot = [](rt::WallTime date, double phase) {
        const double t = std::chrono::duration<double>(date.time_since_epoch()).count();
        return Circle().fill(Color::orange).frame(8, 8).offset(0, 10 * std::fmod(t + phase, 1.0));
    };
    auto body = [&, middleDraws](bool live, rt::WallTime date) {
        auto corner = [&](double phase) {
            if (!live) return dot(date, phase).frame(10, 20, Alignment::top);
            return TimelineView(TimelineSchedule::animation(),
                                [&shown, dot, phase](const TimelineContext& c) {
                                    shown = c.date;
                                    return dot(c.date, phase);
                                })
                .frame(10, 20, Alignment::top);
        };
        return ZStack({.alignment = Alignment::topLeading},
                      {Rectangle().fill(Color::blue).frame(200, 100),
                       Canvas([middleDraws](GraphicsContext& g, Size s) {
                           ++*middleDraws;
                           g.fill(Path().addEllipse({0, 0, s.width, s.height}), Color::green);
                       })
                           .frame(20, 20)
                           .offset(90, 4),
                       corner(0).offset(2, 2), corner(0.5).offset(188, 2)})
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    };
    f.host([&] { return body(true, {}); }, {200, 100}, {.scale = 2});
    f.at(0.5);
    *middleDraws = 0;
    f.loop.advance(rt::seconds(0.3));
    EXPECT_EQ(*middleDraws, 0);
    const QRegion damage = f.scene->damageRegion();
    EXPECT_FALSE(damage.isEmpty());
    EXPECT_FALSE(damage.intersects(QRect(180, 8, 40, 40))) << "the middle was sent again";
    const QImage fresh = renderView(body(false, shown), {200, 100}, 2);
    EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0);
}

// A frame redrawing a ticking corner passes over whole stacks that lie
// elsewhere, but not over one whose blur spreads into the corner: that one
// is drawn as before, and the picture matches drawing afresh. The dot moves
// across and away again, so its ink is measured anew after every entry.
TEST(DrawingReuse, SubtreesSpreadingIntoARedrawnCornerAreStillDrawn) {
    uitest::SceneFixture f;
    auto blurredDraws = std::make_shared<int>(0);
    rt::WallTime shown{};
    auto dot = [](rt::WallTime date) {
        const double t = std::chrono::duration<double>(date.time_since_epoch()).count();
        return Circle().fill(Color::orange).frame(8, 8).offset(0, 30 * std::fmod(t, 1.0));
    };
    auto body = [&, blurredDraws](bool live) {
        View ticking = live ? TimelineView(TimelineSchedule::animation(),
                                           [&shown, dot](const TimelineContext& c) {
                                               shown = c.date;
                                               return dot(c.date);
                                           })
                            : dot(shown);
        return ZStack({.alignment = Alignment::topLeading},
                      {Rectangle().fill(Color::blue).frame(200, 100),
                       VStack({Text("far away"), Rectangle().fill(Color::white).frame(30, 10)})
                           .offset(120, 50),
                       // Its frame ends 24 points left of the dot; its blur reaches 18,
                       // and what either draws may overhang by 8.
                       VStack({Canvas([blurredDraws](GraphicsContext& g, Size s) {
                                   ++*blurredDraws;
                                   g.fill(Path().addRect({0, 0, s.width, s.height}), Color::green);
                               }).frame(20, 20)})
                           .blur(6)
                           .offset(10, 10),
                       ticking.frame(10, 40, Alignment::top).offset(54, 10)})
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    };
    f.host([&] { return body(true); }, {200, 100}, {.scale = 2});
    f.at(0.5);
    *blurredDraws = 0;
    f.loop.advance(rt::seconds(0.3));
    EXPECT_GT(*blurredDraws, 0) << "the blurred stack was passed over";
    EXPECT_FALSE(f.scene->damageRegion().intersects(QRect(240, 100, 60, 40)));
    const QImage fresh = renderView(body(false), {200, 100}, 2);
    EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0);
}

TEST(DrawingReuse, PatchesRedrawnOverALargeShapeMatchDrawingAfresh) {
    // A small view stepping over a panel's rounded background: each step
    // redraws a patch of the background, inside it or across its corner.
    struct Row {
        const char* name;
        double scale;
        ShapeStyle style;
        Point at;
    };
    const std::vector<Row> rows{
        {"ColourInside", 1, Color(0.2, 0.3, 0.4, 0.8), {90, 40}},
        {"ColourInsideAtOneAndAHalf", 1.5, Color(0.5, 0.1, 0.7, 0.6), {91.3, 40.7}},
        {"ColourAcrossACorner", 2, Color(0.9, 0.9, 0.9, 1), {1, 1}},
    };
    for (const Row& row : rows) {
        uitest::SceneFixture f;
        const std::function<View(rt::WallTime)> dot = [&row](rt::WallTime date) {
            return Rectangle()
                .fill(Color::black)
                .frame(6, 6)
                .offset(row.at.x + 3 * (tenthOf(date) % 3), row.at.y);
        };
        const std::function<View(View)> body = [&row](View inside) {
            return ZStack({.alignment = Alignment::topLeading},
                          {RoundedRectangle(16).fill(row.style), std::move(inside)})
                .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
        };
        rt::WallTime shown{};
        hostTicking(f, body, dot, shown, {200, 100}, row.scale);
        f.loop.advance(rt::seconds(0.35));
        EXPECT_FALSE(f.scene->damage().contains(f.scene->image().rect())) << row.name;
        const QImage fresh = renderView(body(dot(shown)), {200, 100}, row.scale);
        EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0) << row.name;
    }
}

// A spinner's steps over a panel: each step is drawn once; shown again, its
// patch is copied back until something else changes, and then drawn anew.
TEST(DrawingReuse, AStepShownAgainIsCopiedBackUntilTheRestChanges) {
    uitest::SceneFixture f;
    auto panelDraws = std::make_shared<int>(0);
    Color tint = Color::blue;
    auto stepAt = [](rt::WallTime date) { return tenthOf(date) % 3; };
    auto spokes = [](int step) {
        return Canvas([step](GraphicsContext& g, Size s) {
                   g.fill(Path().addRect({s.width / 3 * step, 0, s.width / 3, s.height}),
                          Color::orange);
               })
            .drawingCache(0x5EE5'0000 + step);
    };
    auto body = [&, panelDraws](View spinner) {
        return ZStack({Canvas([panelDraws, tint](GraphicsContext& g, Size s) {
                           ++*panelDraws;
                           g.fill(Path().addRoundedRect({0, 0, s.width, s.height},
                                                        CornerRadii::all(12)),
                                  tint);
                       }),
                       std::move(spinner).frame(12, 12)})
            .frame({.maxWidth = inf, .maxHeight = inf});
    };
    rt::WallTime shown{};
    f.host(
        [&] {
            return body(TimelineView(TimelineSchedule::every(0.1), [&](const TimelineContext& c) {
                shown = c.date;
                return spokes(stepAt(c.date));
            }));
        },
        {100, 60}, {.scale = 2});
    for (Color now : {Color::blue, Color::green}) {
        tint = now;
        f.scene->setNeedsRender();
        f.loop.advance(rt::seconds(0.35));
        EXPECT_GT(*panelDraws, 0);
        *panelDraws = 0;
        f.loop.advance(rt::seconds(0.6));
        EXPECT_EQ(*panelDraws, 0) << "a step shown before was drawn again";
        EXPECT_FALSE(f.scene->damage().isEmpty());
        const QImage fresh = renderView(body(spokes(stepAt(shown))), {100, 60}, 2);
        EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0);
    }
}

// A square turned by an angle read when drawn, in a rounded panel: each turn
// redraws only the region the timeline had, which must hold the square at
// every angle (its corners reach past its frame at 45 degrees and leave it
// again at 0), whether the panel's rounded clip lies round that region or
// runs through it.
TEST(DrawingReuse, ATurnReadWhenDrawnRedrawsWhereverTheCornersReach) {
    for (Size size : {Size{120, 100}, Size{64, 60}}) {
        uitest::SceneFixture f;
        auto turn = std::make_shared<Angle>();
        double wanted = 0;
        uint64_t drawn = 1;
        int builds = 0;
        const View square = WithContext([&](const BuildContext&) {
                                ++builds;
                                return Rectangle().fill(Color::red).frame(60, 60);
                            }).rotationEffect(std::shared_ptr<const Angle>(turn));
        auto body = [](View turning) {
            return ZStack({Rectangle().fill(Color::blue), std::move(turning)})
                .frame({.maxWidth = inf, .maxHeight = inf})
                .clipShape(RoundedRectangle(16));
        };
        f.host(
            [&] {
                return body(TimelineView(TimelineSchedule::animation(),
                                         [&, square](const TimelineContext& t) {
                                             // Turned as the entry is made, as
                                             // a spinning record is.
                                             if (Angle::degrees(wanted) != *turn) {
                                                 *turn = Angle::degrees(wanted);
                                                 ++drawn;
                                             }
                                             t.drawn = drawn;
                                             return square;
                                         }));
            },
            size, {.scale = 2});
        f.loop.advance(rt::seconds(0.1));
        builds = 0;
        for (double degrees : {45.0, 0.0, 30.0}) {
            wanted = degrees;
            f.loop.advance(rt::seconds(0.1));
            const QImage fresh = renderView(body(Rectangle()
                                                     .fill(Color::red)
                                                     .frame(60, 60)
                                                     .rotationEffect(Angle::degrees(degrees))),
                                            size, 2);
            EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0)
                << size.width << " at " << degrees;
        }
        EXPECT_EQ(builds, 0);
    }
}

}  // namespace

namespace {

// A picture kept whole, faded by a value read when drawn (a glow's outline
// breathing), with a plain shape beside it while `plain` holds.
TEST(DrawingReuse, FramesOfFadedPicturesAreRecordedAsLayersUntilSomethingElseIsDrawn) {
    uitest::SceneFixture f;
    DrawnValue<double> fade;
    double wanted = 0.5;
    bool plain = false;
    const View outline = Rectangle()
                             .fill(Color::orange)
                             .frame(40, 20)
                             .drawingCache(0x6C61'7965)
                             .opacity(fade.reader());
    auto body = [](View breathing, bool plain) {
        std::vector<View> views{std::move(breathing).frame(100, 60)};
        if (plain) views.push_back(Circle().fill(Color::blue).frame(10, 10));
        return ZStack(std::move(views)).frame(100, 60);
    };
    f.host(
        [&] {
            return body(TimelineView(TimelineSchedule::animation(),
                                     [&, outline](const TimelineContext& t) {
                                         fade.show(wanted, t);
                                         return outline;
                                     }),
                        plain);
        },
        {100, 60}, {.scale = 2});
    f.scene->setRecordsLayers(true);
    auto expectRecorded = [&](double opacity) {
        ASSERT_TRUE(f.scene->layers());
        ASSERT_EQ(f.scene->layers()->size(), 1u);
        const PictureLayer& layer = f.scene->layers()->front();
        EXPECT_EQ(layer.at, QPoint(60, 40));
        EXPECT_EQ(layer.image.size(), QSize(80, 40));
        EXPECT_DOUBLE_EQ(layer.opacity, opacity);
    };
    f.loop.advance(rt::seconds(0.1));
    expectRecorded(0.5);
    // Frames where only the fade moves are recorded too, and still name
    // the same picture.
    const uint64_t key = f.scene->layers()->front().key;
    wanted = 0.8;
    f.loop.advance(rt::seconds(0.05));
    expectRecorded(0.8);
    EXPECT_EQ(f.scene->layers()->front().key, key);
    // Recorded frames draw nothing: the image holds none of them, nor the
    // frame drawn before recording began (its memory let go).
    EXPECT_EQ(qAlpha(f.scene->image().pixel(100, 60)), 0) << "a frame was drawn while recorded";

    // A shape drawn beside it: the frame is drawn, whole, as afresh.
    plain = true;
    f.scene->setNeedsRender();
    f.loop.advance(rt::seconds(0.05));
    EXPECT_FALSE(f.scene->layers());
    const auto fresh = [&](double opacity) {
        return renderView(body(Rectangle()
                                   .fill(Color::orange)
                                   .frame(40, 20)
                                   .drawingCache(0x6C61'7965)
                                   .opacity(opacity),
                               plain),
                          {100, 60}, 2);
    };
    EXPECT_EQ(largestDifference(f.scene->image(), fresh(0.8)), 0);
    wanted = 0.4;
    f.loop.advance(rt::seconds(0.05));
    EXPECT_EQ(largestDifference(f.scene->image(), fresh(0.4)), 0);

    // Recorded again once it goes; and when the scene stops recording, its
    // image is brought up to date.
    plain = false;
    f.scene->setNeedsRender();
    f.loop.advance(rt::seconds(0.05));
    expectRecorded(0.4);
    f.scene->setRecordsLayers(false);
    wanted = 0.6;
    f.loop.advance(rt::seconds(0.05));
    EXPECT_FALSE(f.scene->layers());
    EXPECT_EQ(largestDifference(f.scene->image(), fresh(0.6)), 0);
}

// Frames in which timelines only change the fades they read when drawn
// record those timelines again in place of their layers. Whatever a fade
// does to the layers a timeline gives (a step to another picture, a fade to
// nothing and back), and whichever of two timelines changes, the layers are
// those a whole recording of the same view gives, in its order.
TEST(DrawingReuse, TimelinesThatOnlyFadeAreRecordedAgainInTheirPlace) {
    struct Fades {
        const char* name;
        double first, second;  // two steps of one outline, in one timeline
        double lone;           // a timeline of its own, after a picture that stays
    };
    const Fades rows[] = {
        {"the first step fades", 0.8, 0, 0.7},
        {"the outline steps to the other picture", 0, 0.6, 0.7},
        {"both timelines at once, the outline to nothing", 0, 0, 0.3},
        {"only the lone one, after an empty share", 0, 0, 0.9},
        {"the outline back with both steps", 0.4, 0.2, 0.9},
        {"the lone one to nothing", 0.4, 0.2, 0},
    };
    uitest::SceneFixture f;
    Fades wanted{"first", 0.5, 0, 0.7};
    DrawnValue<std::array<double, 2>> steps;
    DrawnValue<double> lone;
    const auto picture = [](uint64_t key, double width, Color color) {
        return Rectangle().fill(color).frame(width, 20).drawingCache(key);
    };
    const auto body = [&](View outline, View single) {
        return HStack({std::move(outline), picture(3, 30, Color::green).opacity(0.6), std::move(single)})
            .frame(160, 40);
    };
    const auto outline = [&](auto first, auto second) {
        return ZStack({picture(1, 40, Color::orange).opacity(first),
                       picture(2, 44, Color::pink).opacity(second)});
    };
    const std::shared_ptr<const std::array<double, 2>> read = steps.reader();
    const View outlineShown = outline(std::shared_ptr<const double>(read, &(*read)[0]),
                                      std::shared_ptr<const double>(read, &(*read)[1]));
    const View loneShown = picture(4, 20, Color::blue).opacity(lone.reader());
    f.host(
        [&] {
            return body(TimelineView(TimelineSchedule::animation(),
                                     [&, outlineShown](const TimelineContext& t) {
                                         steps.show({wanted.first, wanted.second}, t);
                                         return outlineShown;
                                     }),
                        TimelineView(TimelineSchedule::animation(),
                                     [&, loneShown](const TimelineContext& t) {
                                         lone.show(wanted.lone, t);
                                         return loneShown;
                                     }));
        },
        {160, 40}, {.scale = 2});
    f.scene->setRecordsLayers(true);
    const auto expectAsRecordedWhole = [&](const char* what) {
        const LayoutResult layout(body(outline(wanted.first, wanted.second),
                                       picture(4, 20, Color::blue).opacity(wanted.lone)),
                                  {160, 40});
        LayerRecorder whole;
        ASSERT_TRUE(whole.record(layout, 2, {320, 80}, {}));
        ASSERT_TRUE(f.scene->layers()) << what;
        const std::vector<PictureLayer>& got = *f.scene->layers();
        ASSERT_EQ(got.size(), whole.layers().size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            const PictureLayer& want = whole.layers()[i];
            EXPECT_EQ(got[i].key, want.key) << what << ", layer " << i;
            EXPECT_EQ(got[i].at, want.at) << what << ", layer " << i;
            EXPECT_EQ(got[i].image.size(), want.image.size()) << what << ", layer " << i;
            EXPECT_DOUBLE_EQ(got[i].opacity, want.opacity) << what << ", layer " << i;
        }
    };
    f.loop.advance(rt::seconds(0.1));
    expectAsRecordedWhole(wanted.name);
    for (const Fades& row : rows) {
        wanted = row;
        f.loop.advance(rt::seconds(0.05));
        expectAsRecordedWhole(row.name);
    }
}

}  // namespace

// A timeline stepping over a card that costs to draw: while the rest stands,
// what is drawn before the timeline is drawn once for each patch it reaches
// and kept, and each step is drawn over it with what comes after it (a
// translucent cover). Where something round the timeline draws it
// off-screen, drawing it alone would show otherwise: there the whole tree is
// drawn within its patches. Every frame shows what drawing afresh shows.
TEST(DrawingReuse, ATimelineIsDrawnOverWhatLiesUnderItKeptFromBefore) {
    struct Row {
        const char* name;
        std::function<View(View card)> around;
        std::function<View(View dot)> over;
        bool keepsUnder;
    };
    const auto plain = [](View v) { return v; };
    const std::vector<Row> rows{
        {"FadedAndClipped",
         [](View card) { return std::move(card).opacity(0.7).clipShape(RoundedRectangle(10)); },
         plain, true},
        {"UnderATranslucentCover", plain,
         [](View dot) {
             return ZStack(
                 {std::move(dot), Rectangle().fill(Color(1, 1, 1, 0.5)).frame(20, 6).offset(4, 0)});
         },
         true},
        {"InAGroup", [](View card) { return std::move(card).compositingGroup().opacity(0.6); },
         plain, false},
        {"Blurred", plain, [](View dot) { return std::move(dot).blur(1); }, false},
    };
    for (const Row& row : rows) {
        uitest::SceneFixture f;
        auto underDraws = std::make_shared<int>(0);
        const std::function<View(rt::WallTime)> dot = [](rt::WallTime date) {
            return Circle().fill(Color::orange).frame(8, 8).offset(3 * (tenthOf(date) % 3), 0);
        };
        const std::function<View(View)> body = [&row, underDraws](View ticking) {
            View card = ZStack(
                {.alignment = Alignment::topLeading},
                {Canvas([underDraws](GraphicsContext& g, Size s) {
                     ++*underDraws;
                     g.fill(Path().addEllipse({0, 0, s.width, s.height}),
                            Color(0.2, 0.5, 0.3, 0.9));
                 }),
                 row.over(std::move(ticking)).offset(30, 20), Text("beside").offset(60, 40)});
            return row.around(std::move(card).frame(100, 60))
                .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
        };
        rt::WallTime shown{};
        hostTicking(f, body, dot, shown, {120, 80}, 2);
        f.at(0.05);
        *underDraws = 0;
        f.loop.advance(rt::seconds(1));
        if (row.keepsUnder)
            EXPECT_LE(*underDraws, 3) << row.name;
        else
            EXPECT_GE(*underDraws, 10) << row.name;
        EXPECT_FALSE(f.scene->damage().contains(f.scene->image().rect())) << row.name;
        const QImage fresh = renderView(body(dot(shown)), {120, 80}, 2);
        EXPECT_EQ(largestDifference(f.scene->image(), fresh), 0) << row.name;
    }
}
