/*
 * Builds the island activity for one device that has connected or disconnected, and the views it
 * draws. The activity is put together once, from the record, the connected flag and the glyphs of
 * that moment; the trailing and expanded views then look the device up in the monitor at each
 * redraw, so its name and levels follow later reads while the status does not. The expanded view
 * turns the levels into a row of rings and hands its glyph a CaseLid. The lid stays put until the
 * glyph appears and calls play; its published state then redraws the glyph.
 */
#include "devices/BluetoothIsland.h"

#include <vector>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/Observing.h"
#include "rt/VisibleText.h"
#include "ui/core/State.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

using Device = BluetoothMonitor::Device;

constexpr const char* kBluetoothSettings = "x-apple.systempreferences:com.apple.BluetoothSettings";

// Opening waits for the island to finish growing; closing starts almost at
// once, since a disconnection shows only briefly.
constexpr double kOpenDelay = 0.35;
constexpr double kCloseDelay = 0.15;

ui::View icon(const DeviceGlyphs& glyphs, double size) {
    return ui::Image(glyphs.pair)
        .symbolRenderingMode(ui::SymbolRenderingMode::hierarchical)
        .font(size, ui::FontWeight::semibold);
}

// After a disconnection the monitor has already dropped the device from its list, so the lookup
// finds nothing and the given record keeps the name on screen.
Device current(const BluetoothMonitor& monitor, const Device& device) {
    return monitor.device(device.id).value_or(device);
}

// Both publications matter: a settling read can mark a device as checked without bringing any
// level, and the waiting dots must still go away then.
ui::View observingMonitor(const BluetoothMonitor& monitor, std::function<ui::View()> body) {
    return observing(
        {monitor.connected.objectWillChange(), monitor.batteryChecked.objectWillChange()},
        std::move(body));
}

// Picks what stands at the end of the expanded row: left, right and case where known, and the main
// level only when neither bud has one. With main 80 and left 70 the row holds just the left ring.
// The ids name the battery rather than its position, so a ring that arrives later does not take
// over the id of another.
std::vector<ui::View> batteries(const Device& device, const DeviceGlyphs& glyphs, bool checked) {
    using namespace ui;
    const auto& b = device.battery;
    std::vector<View> items;
    // Where the icon font draws one bud as the whole pair, the two rings would
    // look alike: they say which bud they are instead.
    auto bud = [&](const std::optional<std::string>& name) -> std::optional<std::string> {
        // Code points are compared, not names, because two symbol names can lead to the same
        // drawing. An absent glyph makes BatteryRing print its label instead.
        if (name && ui::symbolCodepoint(*name) == ui::symbolCodepoint(glyphs.pair))
            return std::nullopt;
        return name;
    };
    if (b.left)
        items.push_back(View(BatteryRing{*b.left, bud(glyphs.left), app::L("Sol")}).id("ring-left"));
    if (b.right)
        items.push_back(
            View(BatteryRing{*b.right, bud(glyphs.right), app::L("Sağ")}).id("ring-right"));
    if (b.caseLevel)
        items.push_back(
            View(BatteryRing{*b.caseLevel, glyphs.chargingCase, app::L("Kutu")}).id("ring-case"));
    if (b.main && !b.left && !b.right)
        items.push_back(View(BatteryRing{*b.main, glyphs.pair, app::L("Pil")}).id("ring-main"));
    // The dots stand for levels that may still come. Once the device counts as checked they are
    // left out, and a device that reports no battery gets an empty row.
    if (!b.main && !b.left && !b.right && !b.caseLevel && !checked)
        items.push_back(Image("ellipsis")
                            .font(14, FontWeight::bold)
                            .foregroundColor(Color::white.opacity(0.6))
                            .symbolEffect(SymbolEffect::pulse)
                            .id("waiting"));
    return items;
}

}  // namespace

// --- The lid

CaseLid::CaseLid(rt::MainLoop& loop, bool isOpen, std::optional<bool> target)
    : open(isOpen), loop_(loop), target_(target) {}

// The constructor is private, which rules out make_shared. The lid must be owned by a shared_ptr
// in any case, since play calls weak_from_this.
std::shared_ptr<CaseLid> CaseLid::moving(rt::MainLoop& loop, bool from, bool to) {
    return std::shared_ptr<CaseLid>(new CaseLid(loop, from, to));
}

// With no target, play returns at its first test.
std::shared_ptr<CaseLid> CaseLid::fixed(rt::MainLoop& loop, bool isOpen) {
    return std::shared_ptr<CaseLid>(new CaseLid(loop, isOpen, std::nullopt));
}

void CaseLid::play() {
    if (!target_ || *target_ == *open) return;
    const bool to = *target_;
    // Used up before the delay starts, so a second appearance of the glyph during the wait neither
    // restarts the timer nor queues another move.
    target_.reset();
    std::weak_ptr<CaseLid> weak = weak_from_this();
    // The work item belongs to the lid and its callback holds the lid weakly, so a pending move
    // does not keep alive a lid whose activity has gone.
    pending_ = loop_.after(rt::seconds(to ? kOpenDelay : kCloseDelay), [weak, to] {
        auto self = weak.lock();
        if (!self) return;
        ui::withAnimation([&] { self->open = to; });
    });
}

// --- Rings

ui::Color LevelRing::color(int level) {
    // The tests run upwards and each bound belongs to the lower colour: 10 is red, 11 and 20 are
    // orange, 21 is green.
    if (level <= 10) return ui::Color::red;
    if (level <= 20) return ui::Color::orange;
    return ui::Color::green;
}

ui::View LevelRing::body() const {
    using namespace ui;
    // The members are copied into locals because the closure below can run after this LevelRing is
    // gone.
    const int shownLevel = level;
    const double width = lineWidth;
    return WithState<bool>(previewFlat, [shownLevel, width](State<bool> shown) {
        // A full track lies under the trimmed arc. A circle's path starts at three o'clock, hence
        // the turn by -90 degrees; level 25 trims to 0.25 and ends at three o'clock. The spring is
        // keyed to the level and serves later changes, while the first growth gets its own
        // animation in onAppear.
        return ZStack({Circle().stroke(Color::white.opacity(0.18), StrokeStyle{.lineWidth = width}),
                       Circle()
                           .trim(0, shown.get() ? shownLevel / 100.0 : 0)
                           .stroke(LevelRing::color(shownLevel),
                                   StrokeStyle{.lineWidth = width, .lineCap = LineCap::round})
                           .rotationEffect(Angle::degrees(-90))
                           .animation(Animation::spring(0.4, 0.8), shownLevel)})
            .onAppear([shown] {
                // Already true when previewFlat was set as the state was created, or when the ring
                // has grown in before; the fill then stays as it is.
                if (shown.get()) return;
                withAnimation(Animation::easeOut(0.8).delay(0.25), [&] { shown.set(true); });
            });
    });
}

ui::View BatteryRing::body() const {
    using namespace ui;
    // The text in the centre is smaller than a glyph would be, as a whole word has to fit inside a
    // ring 30 points wide.
    View centre = glyph ? View(Image(*glyph)
                                   .symbolRenderingMode(SymbolRenderingMode::hierarchical)
                                   .font(12, FontWeight::medium))
                        : Text(label).font(8, FontWeight::semibold);
    return VStack({.alignment = HorizontalAlignment::center, .spacing = 3},
                  {ZStack({View(LevelRing{level, 3}), centre}).frame(30, 30),
                   Text(app::Fmt::percent(level))
                       .font(10, FontWeight::semibold)
                       .monospacedDigit()
                       .fixedSize()
                       .foregroundColor(Color::white.opacity(0.8))});
}

// --- The glyph

std::string DeviceGlyph::symbol(const DeviceGlyphs& glyphs, bool isOpen) {
    if (isOpen) return glyphs.pair;
    // Without a case symbol both lid states give the same symbol, so the change has to be shown by
    // the bounce in body.
    return glyphs.chargingCase.value_or(glyphs.pair);
}

ui::View DeviceGlyph::body() const {
    using namespace ui;
    std::shared_ptr<CaseLid> shownLid = lid;
    const DeviceGlyphs g = glyphs;
    // Only the lid is observed here. The closure keeps its own copy of the glyphs, and onAppear
    // holds the lid by shared_ptr; repeated appearances do no harm because play spends its target.
    return observing<bool>(
               lid->open,
               [g](const bool& isOpen) {
                   // With a case symbol the symbol itself changes, so the bounce
                   // watches a value that never does.
                   EquatableValue bounceOn =
                       g.chargingCase ? EquatableValue(false) : EquatableValue(isOpen);
                   return View(Image(DeviceGlyph::symbol(g, isOpen))
                                   .symbolRenderingMode(SymbolRenderingMode::hierarchical)
                                   .font(30)
                                   .contentTransition(ContentTransition::symbolReplace())
                                   .symbolEffect(SymbolEffect::bounce, {.value = bounceOn}));
               })
        .onAppear([shownLid] { shownLid->play(); });
}

// --- Compact and expanded

ui::View BluetoothTrailing::body() const {
    // The closure runs again at later publications, so it takes copies of the record and flag but
    // a pointer to the monitor, whose live state it has to read.
    const BluetoothMonitor* source = &monitor;
    const Device given = device;
    const bool isConnected = connected;
    return observingMonitor(monitor, [source, given, isConnected] {
        using namespace ui;
        const Device d = current(*source, given);
        if (isConnected) {
            // A device that reports only its case has no summary and falls through to the status
            // word. With left 70 and right 60 the ring shows 60.
            if (auto level = d.battery.summary())
                return View(LevelRing{*level, 2.5}).frame(17, 17).id("summary-ring");
        }
        return Text(isConnected ? app::L("Bağlandı") : app::L("Ayrıldı"))
            .font(12, FontWeight::semibold)
            .foregroundColor(isConnected ? Color::white : Color::white.opacity(0.6));
    });
}

ui::View BluetoothExpanded::body() const {
    const BluetoothMonitor* source = &monitor;
    const Device given = device;
    const bool isConnected = connected;
    const DeviceGlyphs g = glyphs;
    std::shared_ptr<CaseLid> shownLid = lid;
    return observingMonitor(monitor, [source, given, isConnected, g, shownLid] {
        using namespace ui;
        const Device d = current(*source, given);
        std::vector<View> row{
            View(DeviceGlyph{g, shownLid}).frame(44, 44).id("device-glyph"),
            VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                   {Text(rt::revealingBidiControls(d.name)).font(13, FontWeight::semibold).lineLimit(1),
                    Text(isConnected ? app::L("Bağlandı") : app::L("Bağlantı kesildi"))
                        .font(11)
                        .foregroundColor(Color::white.opacity(0.6))
                        .lineLimit(1)})
                // The name before the spacer: the rings have a fixed width.
                .layoutPriority(1),
            Spacer(6)};
        // A disconnected device gets no rings, although its last record may still hold levels.
        if (isConnected)
            row.push_back(HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                                 batteries(d, g, source->batteryChecked->contains(d.id))));
        return HStack({.alignment = VerticalAlignment::center, .spacing = 12}, std::move(row))
            .opacity(isConnected ? 1.0 : 0.8);
    });
}

island::IslandActivity BluetoothIsland::activity(const BluetoothMonitor& monitor,
                                                 const Device& device, bool connected,
                                                 std::optional<bool> caseOpen,
                                                 const platform::UniformTypes& types,
                                                 platform::Workspace& workspace) {
    const DeviceGlyphs glyphs(device, types);
    // A connection starts with the lid closed and opens it, a disconnection the reverse. A given
    // caseOpen wins over both, and that lid stays still.
    auto lid = caseOpen ? CaseLid::fixed(monitor.loop(), *caseOpen)
                        : CaseLid::moving(monitor.loop(), !connected, connected);
    island::IslandActivity activity;
    // The flag is part of the id, so the connection and the disconnection of one device are two
    // different activities.
    activity.id = "bluetooth-" + device.id + "-" + (connected ? "true" : "false");
    activity.priority = 0;
    activity.leading = icon(glyphs, 14);
    activity.trailing = BluetoothTrailing{monitor, device, connected};
    activity.minimal = icon(glyphs, 11);
    activity.expanded = BluetoothExpanded{monitor, device, connected, glyphs, lid};
    activity.expandedHeight = 62;
    activity.action = [&workspace] { workspace.openURL(kBluetoothSettings); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace devices
