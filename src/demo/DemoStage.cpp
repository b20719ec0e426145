/*
 * Composes the demo picture from layers stacked back to front, and draws the pieces that are not
 * real app views. DemoStage::body reads the demo state, places each layer in stage coordinates and
 * adds the menu, caption, bubble and ring only while their state is set. MenuBar and the battery
 * menu get the same snapshot and the same time, so they cannot disagree. The pointer and ring take
 * their geometry from constants shared with the header and with DemoState, so a change to one of
 * those moves the drawing too.
 */
#include "demo/DemoStage.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "app/StatusStyle.h"
#include "hub/HubIsland.h"
#include "island/IslandView.h"
#include "statusitem/MenuContentView.h"
#include "statusitem/StatusLabel.h"
#include "statusitem/StatusRenderer.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Paint.h"
#include "ui/drawing/Path.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Timeline.h"
#include "ui/motion/Transition.h"
#include "ui/stacks/Stack.h"

namespace demo {

using ui::Color;
using ui::View;

namespace {

// Components are fractions from 0 to 1, not bytes.
Color stageRgb(double r, double g, double b, double a = 1) {
    return Color(r, g, b, a);
}

// All measures follow the caption size: at 16 the pill is 36 high with 16 of padding on either
// side, and long text may shrink to 12. The text is part of the id, so a changed caption counts as
// a different view and can cross over with the old one through the transition.
View stageCaption(const std::string& text, const Layout& layout) {
    const double size = layout.captionSize;
    return View(ui::Text(text))
        .font(size, ui::FontWeight::semibold)
        .lineLimit(1)
        .minimumScaleFactor(0.75)
        .foregroundColor(Color::white)
        .padding(ui::Edges::horizontal, size)
        .frame(ui::FrameOptions{.height = 2.25 * size})
        .background(Color::black.opacity(0.42), ui::Capsule())
        .overlay(ui::Capsule().strokeBorder(Color::white.opacity(0.12), 1))
        .padding(ui::Edges::horizontal, 10)
        .id("demo-caption-" + text)
        .transition(ui::AnyTransition::opacity().combined(ui::AnyTransition::offset(0, 6)));
}

}  // namespace

const std::vector<double>& DemoStage::history() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (int j = 0; j < 60; ++j) v.push_back(9 + 5 * std::sin(j / 6.0) + 0.4 * (j % 7));
        return v;
    }();
    return values;
}

View DemoStage::body() const {
    const double w = layout.size.width;
    const double h = layout.size.height;
    // Read once per drawing and handed to both the bar and the menu, so their times match.
    const rt::WallTime menuNow = state.loop().wallNow();
    // The order of insertion is the stacking order: a layer added later covers the earlier ones.
    std::vector<View> layers;
    layers.push_back(View(Wallpaper()).frame(w, h));
    layers.push_back(
        View(MenuBar{*state.snapshot, w, layout, menuNow}).frame(w, 32, ui::Alignment::topLeading));
    // Placed by its centre, so half the height as y puts the top edge at 0. It comes before the
    // island, which is drawn over it.
    layers.push_back(ui::UnevenRoundedRectangle(ui::CornerRadii{0, 9, 9, 0})
                         .fill(Color::black)
                         .frame(notchWidth, notchHeight)
                         .position(w / 2, notchHeight / 2)
                         .id("demo-notch"));
    layers.push_back(
        View(island::IslandView(model, &glow)).frame(w, h, ui::Alignment::top).id("demo-island"));
    if (*state.menuOpen) {
        const auto shape = ui::RoundedRectangle(11);
        // The panel's own width; its height as the content needs.
        View menu = View(statusitem::MenuContentView{*state.snapshot, history(), [] {}, menuNow,
                                                     hub::HubIsland::liteLook})
                        .frame(ui::FrameOptions{.width = statusitem::MenuContentView::width})
                        .fixedSize(false, true)
                        .padding(ui::Edges::vertical, 6)
                        .background(Color::ofWhite(0.13, 0.97), shape)
                        .overlay(shape.strokeBorder(Color::white.opacity(0.14), 1))
                        .shadow(Color::black.opacity(0.45), 18, 0, 10)
                        .colorScheme(ui::ColorScheme::dark)
                        .id("demo-menu")
                        .transition(ui::AnyTransition::opacity());
        // The menu's right edge lies 8 from the stage's right edge, and its top at 37 leaves a gap
        // of 5 below the 32 high bar.
        layers.push_back(
            ui::ZStack({.alignment = ui::Alignment::topLeading},
                       {std::move(menu).offset(w - 8 - statusitem::MenuContentView::width, 37)})
                .frame(w, h, ui::Alignment::topLeading));
    }
    // The first star reads the published value, the second the optional inside it, which this test
    // has shown to be set. The pill's centre is 2.4 caption sizes above the bottom: 38.4 at size
    // 16.
    if (*state.caption) {
        layers.push_back(
            stageCaption(**state.caption, layout).position(w / 2, h - 2.4 * layout.captionSize));
    }
    if (*state.bubble) {
        // The bubble keeps 28 from the left edge and ends 4.4 caption sizes above the bottom. The
        // caption pill reaches up to 2.4 + 2.25 / 2 = 3.525 sizes, so the two never overlap
        // whatever the size.
        const double side = layout.captionSize > 16 ? 100 : 118;
        layers.push_back(
            View(DemoCameraScene())
                .frame(side, side)
                .clipShape(ui::Circle())
                .overlay(ui::Circle().strokeBorder(Color::white, 3))
                .shadow(Color::black.opacity(0.35), 10, 0, 4)
                .id("demo-bubble")
                .transition(ui::AnyTransition::opacity().combined(ui::AnyTransition::scale(0.6)))
                .position(28 + side / 2, h - 4.4 * layout.captionSize - side / 2));
    }
    // This builds the Ripple view from the time in DemoState's own Ripple struct, which shares its
    // name. Added before the pointer, the ring lies beneath it.
    if (*state.ripple) {
        layers.push_back(View(Ripple{(*state.ripple)->time})
                             .frame(34, 34)
                             .position((*state.ripple)->point.x, (*state.ripple)->point.y)
                             .allowsHitTesting(false));
    }
    // The pointer stays in the stack even when hidden, and only its opacity changes, which lets
    // showing and hiding fade. Position sets the centre of the frame, so the offset moves the tip
    // there instead: 17 / 2 - 1.5 = 7 to the right and 25 / 2 - 1.5 = 11 down.
    layers.push_back(
        View(Cursor{*state.pressed})
            .frame(Cursor::width, Cursor::height)
            .offset(Cursor::width / 2 - Cursor::hotSpotX, Cursor::height / 2 - Cursor::hotSpotY)
            .opacity(*state.cursorVisible ? 1 : 0)
            .position(state.cursor->x, state.cursor->y)
            .id("demo-cursor"));
    // The two animations are tied to the menu and caption values; pointer movement gets its own
    // from DemoState::move. Hit testing is off for the whole stage, so real mouse input does not
    // disturb the scripted one.
    return ui::ZStack({.alignment = ui::Alignment::topLeading}, std::move(layers))
        .frame(w, h)
        .clipped()
        .animation(ui::Animation::easeOut(0.18), ui::EquatableValue(*state.menuOpen))
        .animation(ui::Animation::easeInOut(0.3), ui::EquatableValue(*state.caption))
        .colorScheme(ui::ColorScheme::dark)
        .allowsHitTesting(false);
}

// An opaque vertical gradient lies at the bottom, with two translucent glows above it that fade to
// clear. One glow is centred at 1.1, below the lower edge, so only its upper part shows. The glow
// radii are fixed lengths and do not grow with the stage.
View Wallpaper::body() const {
    return ui::ZStack({
        ui::Fill(ui::LinearGradient{ui::Gradient::withStops({{stageRgb(0.169, 0.216, 0.361), 0},
                                                             {stageRgb(0.333, 0.345, 0.541), 0.48},
                                                             {stageRgb(0.541, 0.404, 0.518), 1}}),
                                    ui::UnitPoint::top, ui::UnitPoint::bottom}),
        ui::Fill(ui::RadialGradient{
            ui::Gradient::colors({stageRgb(1.0, 0.55, 0.67, 0.35), Color::clear}),
            ui::UnitPoint{0.2, 1.1}, 0, 520}),
        ui::Fill(ui::RadialGradient{
            ui::Gradient::colors({stageRgb(0.47, 0.59, 1.0, 0.35), Color::clear}),
            ui::UnitPoint{0.85, 0}, 0, 460}),
    });
}

// The locale is chosen by the flag and not taken from the system, so the day name matches the
// language of the captions. The hour is in the machine's local time zone.
std::string MenuBar::clock(bool turkish, rt::WallTime now) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale = turkish ? QLocale(QLocale::Turkish, QLocale::Turkey)
                                   : QLocale(QLocale::English, QLocale::UnitedStates);
    return locale
        .toString(at, turkish ? QStringLiteral("ddd HH:mm") : QStringLiteral("ddd h:mm AP"))
        .toStdString();
}

View MenuBar::body() const {
    const bool tr = Demo::turkish();
    std::vector<View> left;
    left.push_back(View(ui::Image("apple.logo")).font(14, ui::FontWeight::medium));
    // The fullMenuBar flag governs this title as well as the wifi symbol and clock below; the
    // menus and the battery item appear either way.
    if (layout.fullMenuBar) left.push_back(View(ui::Text("Finder")).font(13, ui::FontWeight::bold));
    for (const auto& m : tr ? layout.turkishMenus : layout.englishMenus)
        left.push_back(View(ui::Text(m)).font(13));

    const statusitem::StatusLabel label(snapshot, app::StatusStyle{});
    const auto image = statusitem::StatusRenderer::image(label, true, false, 2);

    std::vector<View> layers;
    layers.push_back(ui::Rectangle().fill(Color::black.opacity(0.12)).frame(width, 32));
    layers.push_back(ui::HStack({.spacing = 18}, std::move(left))
                         .frame(ui::FrameOptions{.height = 32})
                         .padding(ui::Edges::leading, 18));
    // The centre of this item is also the pointer's target in the short tour, which computes it
    // from the same inset and the same 16. Change the two together.
    layers.push_back(View(ui::Image(image.image, image.scale))
                         .frame(image.width, image.height)
                         .position(width - layout.batteryInset, 16)
                         .id("demo-battery-item"));
    // Laid out from the right edge by fixed distances: the clock's frame of 100 centred at width -
    // 64 ends at width - 14, and the wifi symbol is centred just left of the frame's start at
    // width - 114.
    if (layout.fullMenuBar) {
        layers.push_back(
            View(ui::Image("wifi")).font(13, ui::FontWeight::semibold).position(width - 116, 16));
        // The clock is read when the bar is drawn; it does not tick by itself.
        layers.push_back(View(ui::Text(clock(tr, now)))
                             .font(13)
                             .frame(100, 32, ui::Alignment::trailing)
                             .position(width - 64, 16));
    }
    return ui::ZStack({.alignment = ui::Alignment::topLeading}, std::move(layers))
        .frame(width, 32, ui::Alignment::topLeading)
        .foregroundColor(Color::white)
        .shadow(Color::black.opacity(0.25), 2, 0, 0.5);
}

View Cursor::body() const {
    // The classic arrow: white with a dark outline, its tip at the hot spot.
    auto arrow = ui::Shape::fromPath([](const ui::Rect& r) {
        // The outline is written in the pointer's own 17 by 25 units and stretched to the given
        // rectangle. In one of 34 by 50 both factors are 2, and the tip at (1.5, 1.5) lands on (3,
        // 3).
        const double sx = r.width / Cursor::width, sy = r.height / Cursor::height;
        auto p = [&](double x, double y) { return ui::Point{r.x + x * sx, r.y + y * sy}; };
        ui::Path path;
        // The first point is the tip and must equal hotSpotX and hotSpotY, or clicks would seem to
        // land beside the arrow.
        path.move(p(1.5, 1.5))
            .addLine(p(1.5, 19.5))
            .addLine(p(5.8, 15.6))
            .addLine(p(8.8, 22.6))
            .addLine(p(11.9, 21.3))
            .addLine(p(8.9, 14.5))
            .addLine(p(14.6, 14.5))
            .closeSubpath();
        return path;
    });
    // A press shrinks the arrow around its tip, not its centre, so the tip stays on the clicked
    // point. The anchor is a fraction of the frame, hence the divisions.
    return ui::ZStack({arrow.fill(Color::white), arrow.stroke(Color::black, 1.2)})
        .frame(width, height)
        .scaleEffect(pressed ? 0.86 : 1, ui::UnitPoint{hotSpotX / width, hotSpotY / height})
        .shadow(Color::black.opacity(0.3), 2, 0, 1);
}

// Grows fast at first and then slows down, from 0.3 to full size. Halfway, at 0.225 s, t is 0.5, e
// is 1 - 0.125 = 0.875 and the scale is 0.9125. Clamping keeps times before the click at 0.3 and
// late ones at 1.
double Ripple::scale(double seconds) {
    const double t = std::clamp(seconds / DemoState::rippleSeconds, 0.0, 1.0);
    const double e = 1 - std::pow(1 - t, 3);
    return 0.3 + 0.7 * e;
}

// Uses the same curve as scale, so the ring fades as it grows: 0.8 at the start, 0.1 at 0.225 s,
// and 0 from 0.45 s on.
double Ripple::opacity(double seconds) {
    const double t = std::clamp(seconds / DemoState::rippleSeconds, 0.0, 1.0);
    const double e = 1 - std::pow(1 - t, 3);
    return 0.8 * (1 - e);
}

View Ripple::body() const {
    // Copied so that the closure holds the time itself and does not depend on this view still
    // existing when a frame is drawn.
    const auto from = start;
    // Once the ring has faded the timeline pauses: nothing is drawn until
    // the next click replaces it.
    return ui::TimelineView(ui::TimelineSchedule::animation(),
                            [from](const ui::TimelineContext& c) {
                                const double s = rt::toSeconds(c.date - from);
                                return ui::Circle()
                                    .strokeBorder(Color::white.opacity(0.9), 2)
                                    .frame(34, 34)
                                    .scaleEffect(Ripple::scale(s))
                                    .opacity(Ripple::opacity(s));
                            });
}

// Painted from back to front: room, light, wall details, body, neck, head, hair, eyes and mouth.
// Reordering the fills would hide parts of the face.
View DemoCameraScene::body() const {
    return ui::Canvas([](ui::GraphicsContext& g, ui::Size size) {
               const double w = size.width, h = size.height;
               // The figure's unit of size, limited by the height in wide frames: 320 by 180 gives
               // min(288, 320) = 288. In the square bubble it is simply the side.
               const double s = std::min(1.6 * h, w);
               const ui::Rect all{0, 0, w, h};
               // Builds a rectangle from its centre, since the figure is laid out around the
               // middle of the picture.
               auto at = [](double cx, double cy, double width, double height) {
                   return ui::Rect{cx - width / 2, cy - height / 2, width, height};
               };
               auto ellipse = [](const ui::Rect& r) { return ui::Path().addEllipse(r); };
               g.fill(ui::Path().addRect(all),
                      ui::LinearGradient{ui::Gradient::colors({stageRgb(0.36, 0.31, 0.28),
                                                               stageRgb(0.15, 0.14, 0.16)}),
                                         ui::UnitPoint::topLeading, ui::UnitPoint::bottomTrailing});
               g.fill(ui::Path().addRect(all),
                      ui::RadialGradient{
                          ui::Gradient::colors({stageRgb(1.0, 0.84, 0.6, 0.5), Color::clear}),
                          ui::UnitPoint{0.1, 0.05}, 0, 0.6 * w});
               g.fill(ui::Path().addRoundedRect(at(0.82 * w, 0.4 * h, 0.24 * w, 3),
                                                ui::CornerRadii::all(1.5)),
                      Color::white.opacity(0.1));
               // Half its height is 0.065 s, so its lower end sits at 0.4 h, on the centre line of
               // the bar drawn just before.
               g.fill(ellipse(at(0.78 * w, 0.4 * h - 0.065 * s, 0.09 * s, 0.13 * s)),
                      stageRgb(0.32, 0.45, 0.3, 0.75));
               // The centre lies below the picture, so only the top 0.16 s of the ellipse shows,
               // as shoulders cut off by the lower edge.
               g.fill(ellipse(at(0.5 * w, h + 0.06 * s, 0.64 * s, 0.44 * s)),
                      ui::LinearGradient{ui::Gradient::colors({stageRgb(0.24, 0.36, 0.52),
                                                               stageRgb(0.14, 0.21, 0.32)}),
                                         ui::UnitPoint::top, ui::UnitPoint::bottom});
               g.fill(ui::Path().addRoundedRect(at(0.5 * w, 0.5 * h + 0.15 * s, 0.1 * s, 0.13 * s),
                                                ui::CornerRadii::all(0.03 * s)),
                      stageRgb(0.74, 0.52, 0.4));
               // Drawn after the neck, whose upper end it covers.
               g.fill(ellipse(at(0.5 * w, 0.5 * h, 0.2 * s, 0.25 * s)),
                      ui::RadialGradient{ui::Gradient::colors({stageRgb(0.92, 0.7, 0.56),
                                                               stageRgb(0.78, 0.55, 0.42)}),
                                         ui::UnitPoint{0.4, 0.35}, 0, 0.16 * s});
               g.fill(ellipse(at(0.5 * w, 0.5 * h - 0.1 * s, 0.22 * s, 0.12 * s)),
                      stageRgb(0.2, 0.14, 0.11));
               // The sign mirrors one eye to the other side: with s = 100 they sit 4.2 left and
               // right of the middle.
               for (double p : {-1.0, 1.0})
                   g.fill(ellipse(at(0.5 * w + 0.042 * s * p, 0.5 * h + 0.005 * s, 0.018 * s,
                                     0.024 * s)),
                          stageRgb(0.2, 0.13, 0.1));
               g.fill(
                   ui::Path().addRoundedRect(at(0.5 * w, 0.5 * h + 0.07 * s, 0.045 * s, 0.01 * s),
                                             ui::CornerRadii::all(0.005 * s)),
                   stageRgb(0.6, 0.32, 0.28));
           })
        .blur(0.6);
}

}  // namespace demo
