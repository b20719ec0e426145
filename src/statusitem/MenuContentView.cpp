/*
 * Lays out the battery menu from one `snapshot`, the power history and a given time: a header, up
 * to four tiles and a list of details. The text methods each turn the snapshot into finished
 * strings, and `body` chooses the colours and places the results with the small view builders
 * above. Nothing here stores or changes state, so a new snapshot means building the view again,
 * which `LiveMenuView` does from the monitor's current values. Optional readings are tested before
 * use and otherwise become a dash or another text. `statusLine` and `timeTile` walk the same cases
 * in the same order, and a change to one belongs in the other too.
 */
#include "statusitem/MenuContentView.h"

#include <algorithm>
#include <cmath>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Path.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace statusitem {

namespace {

using namespace ui;
using app::Fmt;
using app::L;

// Stands in for a reading the snapshot doesn't have, so a tile or row keeps its place.
constexpr const char* kDash = "—";

// Secondary by default; `body` passes orange or red for a warm battery or one in poor health.
struct Caption {
    std::string text;
    ShapeStyle color = ShapeStyle::secondary();
};

View TileCaption(const Caption& caption) {
    return Text(caption.text)
        .font(10.5)
        .foregroundStyle(caption.color)
        .lineLimit(1)
        .minimumScaleFactor(0.8);
}

// The caption comes in as a finished view rather than a string, because the power tile puts a
// sparkline where the others have text. The minimum height keeps tiles alike when their contents
// differ.
View Tile(const std::string& icon, const std::string& title, const std::string& value,
          View caption, const std::string& id) {
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 3},
                  {
                      HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                             {Image(icon).frame(FrameOptions{.width = 12}),
                              Text(title)})
                          .font(10.5, FontWeight::medium)
                          .foregroundStyle(ShapeStyle::secondary()),
                      Text(value)
                          .font(17, FontWeight::semibold, FontDesign::rounded)
                          .monospacedDigit()
                          .lineLimit(1)
                          .minimumScaleFactor(0.7),
                      std::move(caption),
                  })
        .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 62, .alignment = Alignment::topLeading})
        .padding(10)
        .background(ShapeStyle::primary().opacity(0.06), RoundedRectangle(12))
        .id(id);
}

View DetailRow(const std::string& title, const std::string& value) {
    return HStack({.alignment = VerticalAlignment::center},
                  {Text(title).foregroundStyle(ShapeStyle::secondary()).layoutPriority(1),
                   Spacer(8), Text(value).monospacedDigit().layoutPriority(1)});
}

// The bar shows the charge as a fill and the limit as an upright marker, both on a scale of 0 to
// 100. The text beside the title shows the limit as given, while the drawing uses the clamped
// values.
View ChargeLimitRow(int64_t percent, int64_t limit, bool onAC, std::function<void()> action) {
    const double shown = double(std::clamp<int64_t>(percent, 0, 100));
    // A limit outside 0...100 would put the marker outside the bar.
    const double marker = double(std::clamp<int64_t>(limit, 0, 100));
    // The numbers are captured by value because the canvas keeps this closure after the function
    // has returned.
    View bar = Canvas([shown, marker, onAC](GraphicsContext& g, Size size) {
        const double w = size.width;
        // Centres the 5-point bar in the canvas. At the row's height of 9 it starts at 2, and the
        // marker, drawn over the full height, stands out by 2 points above and below.
        const double top = (size.height - 5) / 2;
        g.fill(Path().addRoundedRect(Rect{0, top, w, 5}, CornerRadii::all(2.5)),
               ShapeStyle::primary().opacity(0.12));
        const double filled = shown * w / 100;
        // An empty charge draws nothing. The radius is held to half the width so that a sliver
        // keeps a valid shape: a fill 3 points wide gets a radius of 1.5 instead of 2.5.
        if (filled > 0)
            g.fill(Path().addRoundedRect(Rect{0, top, filled, 5},
                                         CornerRadii::all(std::min(2.5, filled / 2))),
                   onAC ? ShapeStyle(Color::green) : ShapeStyle::primary().opacity(0.6));
        // Subtracting 1 centres the 2-point marker on its position. With a limit of 80 on a bar
        // 200 wide it covers 159 to 161. It is drawn last so the fill can't hide it.
        g.fill(Path().addRoundedRect(Rect{marker * w / 100 - 1, 0, 2, size.height},
                                     CornerRadii::all(1)),
               ShapeStyle::primary());
    });
    View label =
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
               {
                   HStack({.alignment = VerticalAlignment::center, .spacing = 4},
                          {Text(L("Şarj Sınırı")).foregroundStyle(ShapeStyle::secondary()).layoutPriority(1),
                           Spacer(8), Text(Fmt::percent(limit)).monospacedDigit().layoutPriority(1),
                           Image("chevron.right")
                               .font(8, FontWeight::semibold)
                               .foregroundStyle(ShapeStyle::tertiary())}),
                   bar.frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 9, .maxHeight = 9}),
               })
            .contentShape(Rectangle());
    return Button(label, std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .help(L("Şarj sınırını değiştirmek için Pil Ayarları'nı aç"))
        .id("charge-limit");
}

// `level` is a fraction, not a percentage. The coloured layer lies over a pale body of the same
// height, and the optional symbol is centred over the whole body, not over the fill.
View LargeBatteryGlyph(double level, const ShapeStyle& color, std::optional<std::string> symbol) {
    const double bodyWidth = 50;
    // A small charge still gets 6 points so that it can be seen: 0.05 would be 2.5 and becomes 6,
    // while 0.5 gives 25. Zero or less gives no fill. A level above 1 makes the fill wider than
    // the body, and the clip shape below cuts it off.
    const double fill = level > 0 ? std::max(6.0, bodyWidth * level) : std::max(0.0, bodyWidth * level);
    std::vector<View> layers{RoundedRectangle(7).fill(ShapeStyle::primary().opacity(0.15)),
                             RoundedRectangle(7).fill(color).frame(fill, 24)};
    if (symbol)
        layers.push_back(Image(*symbol)
                             .font(13, FontWeight::bold)
                             .foregroundColor(Color::white)
                             .shadow(Color::black.opacity(0.35), 1)
                             .frame(bodyWidth, 24));
    return HStack({.alignment = VerticalAlignment::center, .spacing = 2},
                  {ZStack({.alignment = Alignment::leading}, std::move(layers))
                       .frame(bodyWidth, 24, Alignment::leading)
                       .clipShape(RoundedRectangle(7)),
                   RoundedRectangle(1.5).fill(ShapeStyle::primary().opacity(0.3)).frame(3, 9)})
        .id("large-battery");
}

// Counts as at the limit from one point below it upwards: with a limit of 80, 79 and 85 qualify
// and 78 doesn't. A battery at 100 or reported as fully charged is left to the "full" texts. A
// true result also proves that `chargeLimit` holds a value, which the callers rely on when they
// dereference it.
bool atLimit(const devices::BatterySnapshot& s) {
    return s.percent < 100 && !s.fullyCharged && s.chargeLimit && s.percent >= *s.chargeLimit - 1;
}

}  // namespace

// Draws the values from left to right at equal distances, oldest or newest first just as they are
// given, as a line over an area that fades towards the bottom.
View Sparkline(std::vector<double> values) {
    return Canvas([values = std::move(values)](GraphicsContext& g, Size size) {
        // Everything below needs at least one value: the largest is dereferenced, the size is
        // reduced by one, and the first and last points are read.
        if (values.empty()) return;
        const double w = size.width, h = size.height;
        const double largest = *std::max_element(values.begin(), values.end());
        // Leaves some room above the highest value: a largest of 20 gives a top of 22, so the peak
        // sits one eleventh of the height below the upper edge. For 1 or less the top is fixed at
        // 1.1, which avoids dividing by zero and keeps tiny values from filling the height.
        const double top = largest <= 1 ? 1.1 : largest * 1.1;
        // There is one gap fewer than there are points: three values on a width of 100 stand at 0,
        // 50 and 100. The minimum of 1 covers a single value, which would otherwise divide by
        // zero.
        const double step = w / double(std::max<size_t>(values.size() - 1, 1));
        std::vector<Point> points;
        for (size_t i = 0; i < values.size(); ++i)
            points.push_back({double(i) * step, h * (1 - values[i] / top)});
        // The outline starts at the bottom left, follows the points and drops back to the bottom
        // under the last one, so the closing edge runs along the base.
        Path area;
        area.move({0, h});
        for (auto p : points) area.addLine(p);
        area.addLine({points.back().x, h});
        area.closeSubpath();
        g.fill(area, LinearGradient{Gradient::colors({Color::accentColor.opacity(0.35),
                                                      Color::accentColor.opacity(0)}),
                                    UnitPoint::top, UnitPoint::bottom});
        // The stroke needs an open path of its own; stroking the area would also draw its sides
        // and base.
        Path line;
        line.move(points.front());
        for (size_t i = 1; i < points.size(); ++i) line.addLine(points[i]);
        g.stroke(line, Color::accentColor,
                 StrokeStyle{.lineWidth = 1.5, .lineCap = LineCap::round, .lineJoin = LineJoin::round});
    });
}

// The order of the tests matters. Charging comes before the limit, so a battery still charging at
// 79 with a limit of 80 reads as charging, and what reaches the last line is on the adapter, not
// charging, and either full or at 100.
std::string MenuContentView::statusLine() const {
    const auto& s = snapshot;
    if (!s.hasBattery) return L("Güç Kaynağı: Güç Adaptörü");
    if (!s.onAC) return L("Güç Kaynağı: Pil");
    if (s.isCharging) return L("Şarj oluyor · Güç Adaptörü");
    if (atLimit(s)) {
        const auto limit = Fmt::percent(*s.chargeLimit);
        // One point either side of the limit counts as being at it. With a limit of 80, 79 to 81
        // read as at the limit and 82 as coming down to it.
        return s.percent > *s.chargeLimit + 1 ? L("Şarj sınırına iniyor (%@)", {limit})
                                              : L("Şarj sınırında (%@)", {limit});
    }
    if (s.percent < 100 && !s.fullyCharged) return L("Şarj beklemede · Güç Adaptörü");
    return L("Tamamen şarj oldu · Güç Adaptörü");
}

// Turns a number of minutes into the clock time at which they are over, counted from the `now` the
// view was given, and marks it as an estimate when the snapshot says so.
std::string MenuContentView::timeCaption(const std::string& text, int64_t afterMinutes) const {
    const std::string caption = text + " ≈ " + Fmt::clock(afterMinutes, now);
    return snapshot.timeIsEstimate ? L("Tahmini · %@", {caption}) : caption;
}

// Follows the cases of `statusLine`, so header and tile describe the same state. On battery or
// while charging, a missing time means it is still being calculated, and the caption then holds a
// plain text instead of a clock time.
MenuContentView::TileText MenuContentView::timeTile() const {
    const auto& s = snapshot;
    if (!s.hasBattery) return {"powerplug.fill", L("Durum"), kDash, L("Pil bulunamadı")};
    if (!s.onAC)
        return {"clock", L("Kalan Süre"),
                s.minutesToEmpty ? Fmt::duration(*s.minutesToEmpty) : L("Hesaplanıyor…"),
                s.minutesToEmpty ? timeCaption(L("Bitiş"), *s.minutesToEmpty)
                                 : L("Birkaç dakika sürebilir")};
    if (s.isCharging)
        return {"bolt.fill", L("Dolmasına"),
                s.minutesToFull ? Fmt::duration(*s.minutesToFull) : L("Hesaplanıyor…"),
                s.minutesToFull ? timeCaption(L("Dolu"), *s.minutesToFull) : L("Şarj oluyor")};
    if (atLimit(s))
        return {"powerplug.fill", L("Durum"),
                s.percent > *s.chargeLimit + 1 ? L("Sınıra iniyor") : L("Sınırda"),
                L("Şarj sınırı %@", {Fmt::percent(*s.chargeLimit)})};
    if (s.percent < 100 && !s.fullyCharged)
        return {"powerplug.fill", L("Durum"), L("Beklemede"), L("Prize takılı, şarj olmuyor")};
    return {"powerplug.fill", L("Durum"), L("Dolu"), L("Prize takılı")};
}

// A temperature that is missing or not finite is treated as unreadable. In the lite look the tile
// then turns into the cycle count rather than showing a dash for the temperature.
MenuContentView::TileText MenuContentView::temperatureTile() const {
    const auto& s = snapshot;
    if (s.temperature && std::isfinite(*s.temperature)) {
        const double t = *s.temperature;
        // Below 35 is normal, from 35 warm and from 40 hot. `body` picks the caption's colour by
        // the same two bounds, so they have to change together.
        return {"thermometer.medium", L("Sıcaklık"), Fmt::number(t, 1) + " °C",
                t < 35 ? L("Normal") : t < 40 ? L("Ilık") : L("Sıcak")};
    }
    if (liteLook)
        return {"arrow.triangle.2.circlepath", L("Döngü Sayısı"),
                s.cycleCount ? Fmt::integer(*s.cycleCount) : kDash,
                s.designCycleCount ? L("Tasarım: %@", {Fmt::integer(*s.designCycleCount)})
                                   : L("Şarj döngüsü")};
    return {"thermometer.medium", L("Sıcaklık"), kDash, L("Okunamadı")};
}

// The most serious finding wins: a service notice hides reduced capacity, and the cycle count
// appears only when neither is set.
MenuContentView::TileText MenuContentView::healthTile() const {
    const auto& s = snapshot;
    std::string caption = s.needsService      ? L("Servis önerilir")
                          : s.capacityReduced ? L("Kapasite azaldı")
                          : s.cycleCount      ? L("%@ döngü · Normal", {Fmt::integer(*s.cycleCount)})
                                              : L("Normal");
    return {"heart.fill", L("Pil Sağlığı"),
            s.maxCapacityPercent ? Fmt::percent(*s.maxCapacityPercent) : kDash, caption};
}

std::string MenuContentView::electricalText() const {
    // The voltage leads this text, so without it a known current isn't shown either.
    if (!snapshot.voltage || !std::isfinite(*snapshot.voltage)) return kDash;
    std::string text = Fmt::number(*snapshot.voltage, 2) + " V";
    if (snapshot.amperage) text += " · " + Fmt::integer(*snapshot.amperage) + " mA";
    return text;
}

// The adapter's rated watts come first, or just the word for connected when they are unknown. The
// power actually drawn is added when it is a finite number.
std::string MenuContentView::adapterText() const {
    if (!snapshot.onAC) return L("Bağlı değil");
    const std::string first =
        snapshot.adapterWatts ? std::to_string(*snapshot.adapterWatts) + " W" : L("Bağlı");
    if (snapshot.adapterInput && std::isfinite(*snapshot.adapterInput))
        return L("%@ · çekilen %@", {first, Fmt::number(*snapshot.adapterInput, 1) + " W"});
    return first;
}

View MenuContentView::body() const {
    const auto& s = snapshot;

    // Header.
    std::vector<View> words{
        Text(s.hasBattery ? Fmt::percent(s.percent) : L("Pil Yok"))
            .font(28, FontWeight::semibold, FontDesign::rounded)
            .monospacedDigit()
            .id("menu-percent"),
        Text(statusLine()).font(11).foregroundStyle(ShapeStyle::secondary()).id("menu-status"),
    };
    if (s.lowPowerMode)
        words.push_back(HStack({.spacing = 4}, {Image("leaf.fill"), Text(L("Düşük Güç Modu açık"))})
                            .font(11, FontWeight::medium)
                            .foregroundColor(Color::yellow)
                            .id("menu-low-power"));
    std::vector<View> header{VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                    std::move(words))
                                 .layoutPriority(1),
                             Spacer(0)};
    if (s.hasBattery) {
        // Low power mode decides the colour before anything else. On battery, 20 percent and below
        // is red and 21 takes the primary colour; on the adapter the fill is green whatever the
        // charge.
        const ShapeStyle color = s.lowPowerMode ? ShapeStyle(Color::yellow)
                                 : !s.onAC ? (s.percent < 21 ? ShapeStyle(Color::red) : ShapeStyle::primary())
                                           : ShapeStyle(Color::green);
        std::optional<std::string> symbol;
        // Charging is tested first because a charging battery is normally on the adapter as well;
        // the plug is left for one that is connected but not charging.
        if (s.isCharging)
            symbol = "bolt.fill";
        else if (s.onAC)
            symbol = "powerplug.fill";
        header.push_back(LargeBatteryGlyph(double(s.percent) / 100, color, symbol));
    }

    // Tiles.
    auto tile = [](const TileText& t, View caption, const char* id) {
        return Tile(t.icon, t.title, t.value, std::move(caption), id);
    };
    const TileText time = timeTile();
    const TileText temperature = temperatureTile();
    ShapeStyle temperatureColor = ShapeStyle::secondary();
    // Repeats the finite test of `temperatureTile`, so the caption stays secondary when that tile
    // shows the cycle count or a dash.
    if (s.temperature && std::isfinite(*s.temperature) && *s.temperature >= 35)
        temperatureColor = *s.temperature < 40 ? ShapeStyle(Color::orange) : ShapeStyle(Color::red);
    // One sample gives a point and no line, so the caption says that measuring is under way until
    // there are two.
    View powerCaption = powerHistory.size() < 2
                            ? TileCaption({L("Ölçülüyor…")})
                            : Sparkline(powerHistory)
                                  .frame(FlexFrameOptions{.maxWidth = inf, .minHeight = 14,
                                                          .maxHeight = 14})
                                  .id("sparkline");
    const TileText health = healthTile();
    ShapeStyle healthColor = s.needsService      ? ShapeStyle(Color::red)
                             : s.capacityReduced ? ShapeStyle(Color::orange)
                                                 : ShapeStyle::secondary();
    // Without a battery only what the machine draws is told: no battery
    // tiles and no battery rows.
    View powerTile =
        Tile("bolt.horizontal.fill", L("Tüketim"),
             s.systemPower && std::isfinite(*s.systemPower) ? Fmt::number(*s.systemPower, 1) + " W"
                                                            : std::string(kDash),
             std::move(powerCaption), "tile-power");
    View tiles =
        !s.hasBattery
            ? powerTile
            : VStack(
                  {.spacing = 8},
                  {HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                          {tile(time, TileCaption({time.caption}), "tile-time"),
                           tile(temperature, TileCaption({temperature.caption, temperatureColor}),
                                "tile-temperature")}),
                   HStack({.alignment = VerticalAlignment::center, .spacing = 8},
                          {powerTile, tile(health, TileCaption({health.caption, healthColor}),
                                           "tile-health")})});

    // Details.
    std::vector<View> details{
        Text(L("Ayrıntılar"))
            .font(11, FontWeight::semibold)
            .foregroundStyle(ShapeStyle::secondary())
            .padding(Edges::bottom, 1),
    };
    if (s.hasBattery) {
        // The charge is shown only as a pair; with either number missing the whole value becomes a
        // dash.
        details.push_back(DetailRow(L("Şarj"), s.remainingCapacity && s.fullChargeCapacity
                                                   ? Fmt::integer(*s.remainingCapacity) + " / " +
                                                         Fmt::integer(*s.fullChargeCapacity) +
                                                         " mAh"
                                                   : std::string(kDash)));
        if (s.chargeLimit)
            details.push_back(
                ChargeLimitRow(s.percent, *s.chargeLimit, s.onAC, onOpenChargeSettings));
        details.push_back(DetailRow(
            L("Tasarım Kapasitesi"),
            s.designCapacity ? Fmt::integer(*s.designCapacity) + " mAh" : std::string(kDash)));
        // Three outcomes: a dash without a count, the count alone, or the count over the design
        // count, such as "120 / 1000".
        details.push_back(DetailRow(L("Döngü Sayısı"),
                                    !s.cycleCount         ? std::string(kDash)
                                    : !s.designCycleCount ? Fmt::integer(*s.cycleCount)
                                                          : Fmt::integer(*s.cycleCount) + " / " +
                                                                Fmt::integer(*s.designCycleCount)));
        details.push_back(DetailRow(L("Voltaj · Akım"), electricalText()));
    }
    // Stands outside the battery block, so a machine without a battery still gets this row.
    details.push_back(DetailRow(L("Güç Adaptörü"), adapterText()));

    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 12},
                  {HStack({.alignment = VerticalAlignment::center, .spacing = 12}, std::move(header))
                       .id("menu-header"),
                   tiles,
                   VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                          std::move(details))
                       .font(11)
                       .id("menu-details")})
        .padding(EdgeInsets{10, 14, 4, 14})
        .frame(FlexFrameOptions{.minWidth = width, .maxWidth = width, .alignment = Alignment::leading})
        .id("menu-content");
}

// Reads the snapshot, the history and the wall clock together each time, so the clock times in the
// captions are counted from the moment of this build.
View LiveMenuView::body() const {
    // Its host draws it again whenever the monitor publishes.
    return MenuContentView{*monitor.snapshot, *monitor.powerHistory, onOpenChargeSettings,
                           monitor.loop().wallNow(), liteLook};
}

}  // namespace statusitem
