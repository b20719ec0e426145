/*
 * Builds the hub's camera page: a header above a picture area that shows the live feed, a spinner
 * or a message, depending on the camera's state. The views read their settings from a shared
 * MirrorCamera, and their buttons call back into it. Those calls change observed values, which
 * make the picture area build itself again, so the views here keep no settings of their own.
 * Appearing starts the camera and disappearing normally stops it. The handlers hold a plain
 * pointer to the camera, so it must outlive the views built from it.
 */
#include "creator/HubMirrorPage.h"

#include <cstdio>
#include <functional>
#include <string>

#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "creator/MirrorFeed.h"
#include "island/Observing.h"
#include "island/PanelHeader.h"
#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/controls/Label.h"
#include "ui/controls/Menu.h"
#include "ui/controls/ProgressView.h"
#include "ui/drawing/Canvas.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace creator {

using namespace ui;
using State = MirrorCamera::State;

namespace {

// The `on` flag swaps the colours: a black symbol on solid white when on, a white symbol on
// translucent black when off. The content shape matches the drawn circle, so the whole disc takes
// clicks and not just the symbol's strokes.
View mirrorRoundButton(const char* symbol, bool on, const std::string& help,
                       std::function<void()> action, const std::string& id) {
    return Button(Image(symbol)
                      .font(11, FontWeight::semibold)
                      .foregroundColor(on ? Color::black : Color::white)
                      .frame(26, 26)
                      .background(Circle().fill(on ? Color::white : Color::black.opacity(0.45)))
                      .contentShape(Circle()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain)
        .help(help)
        .id(id);
}

// Takes untranslated strings and passes them through app::L itself, so callers must not translate
// them first.
View note(const char* text, const char* button, std::function<void()> action) {
    std::vector<View> rows{
        Image("video.slash.fill").font(20, FontWeight::semibold).foregroundColor(Color::white.opacity(0.5)),
        Text(app::L(text)).font(11.5).foregroundColor(Color::white.opacity(0.7)),
    };
    // With a null `button` the note is just the symbol and the text, and `action` goes unused; the
    // "no camera" case calls it this way.
    if (button) {
        rows.push_back(Button(Text(app::L(button))
                                  .font(11, FontWeight::semibold)
                                  .foregroundColor(Color::white)
                                  .padding(Edges::horizontal, 12)
                                  .frame(FrameOptions{.height = 24})
                                  .background(Capsule().fill(Color::white.opacity(0.14)))
                                  .contentShape(Capsule()),
                              std::move(action))
                           .buttonStyle(ButtonStyle::plain)
                           .id("mirror-note-button"));
    }
    return VStack({.spacing = 8}, std::move(rows)).id("mirror-note");
}

// What the toolbar shows: its picture is drawn once for each.
uint64_t mirrorToolbarKey(const MirrorCamera& m) {
    // Whatever changes the toolbar's look has to be part of this string, or the cached picture
    // would stay on screen after the change. With edge light on, microphone off, mirrored, no
    // grid, effects available and zoom 1.5 it starts "mirror-toolbar|l-f-e1,5x|". The translated
    // word at the end makes the key differ between languages. A new button with a changing look
    // needs its own mark here.
    const std::string shown = std::string("mirror-toolbar|") + (*m.edgeLightOn ? "l" : "-") +
                              (*m.micOn ? "m" : "-") + (*m.mirrored ? "f" : "-") +
                              (*m.grid ? "g" : "-") + (m.hasVideoEffects() ? "e" : "-") +
                              HubMirrorPage::zoomText(*m.zoom) + "|" +
                              app::L("Kenar ışığı");
    return std::hash<std::string>()(shown);
}

View toolbar(MirrorCamera& m) {
    // Handlers capture this pointer and read the setting when clicked, so a toggle flips the
    // current value and not the one the toolbar was built with.
    MirrorCamera* mp = &m;
    // The flip button's highlight is inverted compared with the others: it lights up when the
    // picture is not mirrored, that is, when the user departs from the usual mirror view.
    std::vector<View> buttons{
        mirrorRoundButton(*m.edgeLightOn ? "lightbulb.max.fill" : "lightbulb.max", *m.edgeLightOn,
              app::L("Kenar ışığı"), [mp] { mp->setEdgeLight(!*mp->edgeLightOn); },
              "mirror-edge-light"),
        mirrorRoundButton(*m.micOn ? "mic.fill" : "mic", *m.micOn, app::L("Mikrofon seviyesi"),
              [mp] { mp->toggleMicrophone(); }, "mirror-mic"),
        Button(Text(HubMirrorPage::zoomText(*m.zoom))
                   .font(10.5, FontWeight::bold)
                   .fontDesign(FontDesign::rounded)
                   .foregroundColor(Color::white)
                   .frame(30, 26)
                   .background(Capsule().fill(Color::black.opacity(0.45)))
                   .contentShape(Capsule()),
               [mp] { mp->nextZoom(); })
            .buttonStyle(ButtonStyle::plain)
            .help(app::L("Yakınlaştır"))
            .id("mirror-zoom"),
        mirrorRoundButton("arrow.left.and.right.righttriangle.left.righttriangle.right", !*m.mirrored,
              app::L(*m.mirrored ? "Karşıdakinin gördüğü gibi" : "Aynadaki gibi"),
              [mp] { mp->setMirrored(!*mp->mirrored); }, "mirror-flip"),
        mirrorRoundButton("squareshape.split.3x3", *m.grid, app::L("Kadraj ızgarası"),
              [mp] { mp->setGrid(!*mp->grid); }, "mirror-grid"),
        View(MirrorDeviceMenu{m, true, true,
                              Image("camera.on.rectangle")
                                  .font(11, FontWeight::semibold)
                                  .foregroundColor(Color::white)
                                  .frame(26, 26)
                                  .background(Circle().fill(Color::black.opacity(0.45)))})
            .id("mirror-devices")};
    // Only where the system has a panel to open.
    if (m.hasVideoEffects())
        buttons.push_back(mirrorRoundButton(
            "wand.and.stars", false, app::L("Video Efektleri (Stüdyo Işığı, Portre…)"),
            [mp] { mp->showVideoEffects(); }, "mirror-effects"));
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6}, std::move(buttons))
        // Drawn over every camera frame: shown from its picture, its
        // buttons' small shapes are not filled again thirty times a second.
        .drawingCache(mirrorToolbarKey(m));
}

// Layers are stacked from back to front: feed, grid, microphone level, toolbar. The order matters,
// since a later layer covers an earlier one. The spring animation is tied to the zoom value, so a
// zoom step glides while other changes do not trigger it.
View livePicture(MirrorCamera& m) {
    const double zoom = *m.zoom;
    std::vector<View> layers{
        // Only the picture is clipped: the overlays stay inside its corners.
        View(MirrorFeed{m, RoundedRectangle(14), zoom})
            .animation(Animation::spring(0.3, 0.85), EquatableValue(zoom))
            .frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf})
            .id("mirror-feed"),
    };
    if (*m.grid) layers.push_back(View(FramingGrid{}).id("mirror-framing-grid"));
    // The frame stretches over the whole picture so that its own top-leading alignment counts;
    // without it the stack's bottom alignment would put the meter down by the toolbar.
    if (*m.micOn)
        layers.push_back(View(MicLevel{*m.micLevel})
                             .padding(8)
                             .frame(FlexFrameOptions{.maxWidth = inf,
                                                     .maxHeight = inf,
                                                     .alignment = Alignment::topLeading})
                             .id("mirror-mic-level"));
    layers.push_back(toolbar(m).padding(Edges::bottom, 8));
    return ZStack({.alignment = Alignment::bottom}, std::move(layers))
        .frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf});
}

}  // namespace

// Any value other than exactly 1.0 or 2.0 reads as one and a half, so a further zoom step needs
// its own branch. The toolbar's cache key tells zooms apart by this text too. The decimal sign is
// a point in English and a comma otherwise.
std::string HubMirrorPage::zoomText(double zoom) {
    if (zoom == 1.0) return "1x";
    if (zoom == 2.0) return "2x";
    return app::L10n::isEnglish() ? "1.5x" : "1,5x";
}

// The callbacks are copied into locals so the handlers own them and do not depend on this page
// value still existing when they run.
View HubMirrorPage::body() const {
    MirrorCamera* m = &mirror;
    auto prompter = openPrompter;
    auto stays = onPrompterPage;
    // The stack's trailing alignment lays the prompter button over the right end of the panel
    // header.
    View header = ZStack(
        {.alignment = Alignment::trailing},
        {island::PanelHeader{app::L("Ayna"), back},
         Button(Label(app::L("Prompter"), "text.alignleft")
                    .font(11, FontWeight::semibold)
                    .foregroundColor(Color::white)
                    .padding(Edges::horizontal, 10)
                    .frame(FrameOptions{.height = 22})
                    .background(Capsule().fill(Color::white.opacity(0.14)))
                    .contentShape(Capsule()),
                [prompter] {
                    // Calling an empty std::function throws, so a page without a prompter callback
                    // simply ignores the click.
                    if (prompter) prompter();
                })
             .buttonStyle(ButtonStyle::plain)
             .help(app::L("Metni kameranın altında akıt"))
             .id("mirror-prompter")})
                      // Drawn again with every camera frame, it never changes
                      // but with the language.
                      .drawingCache(std::hash<std::string>()("mirror-header|" + app::L("Ayna") +
                                                             app::L("Prompter")));
    // Values read while building the picture have to be listed here, or a change to them would not
    // show until something else causes a rebuild. The device lists and chosen ids are included for
    // the menu inside the toolbar.
    View picture = island::observing(
        {m->state.objectWillChange(), m->zoom.objectWillChange(), m->mirrored.objectWillChange(),
         m->grid.objectWillChange(), m->micOn.objectWillChange(), m->micLevel.objectWillChange(),
         m->edgeLightOn.objectWillChange(),
         m->cameras.objectWillChange(), m->microphones.objectWillChange(),
         m->cameraID.objectWillChange(), m->microphoneID.objectWillChange()},
        [m] {
            // Idle shares the spinner with asking because the camera is started only once the page
            // appears, so the first build can still find it idle.
            switch (*m->state) {
                case State::running:
                    return livePicture(*m);
                case State::denied:
                    return note("Kamera izni verilmedi.", "Ayarları aç",
                                [m] { m->openPrivacySettings(); });
                case State::unavailable:
                    return note("Kamera bulunamadı.", nullptr, {});
                case State::idle:
                case State::asking:
                    return ProgressView().controlSize(ControlSize::small).id("mirror-spinner");
            }
            // Reached only if the state holds none of the values above; it gives the closure a
            // result on that path.
            return View();
        });
    return VStack({.alignment = HorizontalAlignment::leading, .spacing = 6},
                  {header, picture.frame(FlexFrameOptions{.maxWidth = inf, .maxHeight = inf})})
        .onAppear([m] { m->start(); })
        .onDisappear([m, stays] {
            // The predicate is asked at the moment of leaving, not when the page is built. The
            // camera keeps running only if it exists and returns true, as when the prompter page
            // takes over; a missing predicate means stop.
            if (!stays || !stays()) m->stop();
        })
        .id("hub-mirror-page");
}

// The symbol turns solid and fully opaque while the mirror page is open. The frame is the same in
// both states, so neighbouring views do not shift.
View HubMirrorButton::body() const {
    return Button(Image(onMirrorPage ? "video.fill" : "video")
                      .font(12, FontWeight::semibold)
                      .foregroundColor(Color::white.opacity(onMirrorPage ? 1.0 : 0.7))
                      .frame(24, 22)
                      .contentShape(Rectangle()),
                  toggle)
        .buttonStyle(ButtonStyle::plain)
        .help(app::L("Ayna (kamera)"))
        .id("hub-mirror-button");
}

// Each section works as a single choice: the first row is ticked when no id is stored, and
// choosing it clears the selection with nullopt. If the stored id matches no listed device, no row
// in that section is ticked.
std::vector<MenuItem> MirrorDeviceMenu::items() const {
    MirrorCamera* m = &mirror;
    std::vector<MenuItem> out;
    if (cameras) {
        std::vector<MenuItem> rows{MenuItem::toggle(app::L("Otomatik"), !m->cameraID->has_value(),
                                                    [m] { m->select(std::nullopt); })};
        // The handler copies the device, because the list may be replaced, by a refresh for
        // instance, before the row is clicked. Wrapping the id in an optional lets an unset
        // selection compare as unequal to every device.
        for (const auto& c : *m->cameras)
            rows.push_back(MenuItem::toggle(c.name, *m->cameraID == std::optional(c.id),
                                            [m, c] { m->select(c); }));
        out.push_back(MenuItem::section(app::L("Kamera"), std::move(rows)));
    }
    if (microphones) {
        std::vector<MenuItem> rows{MenuItem::toggle(app::L("Sistemin varsayılanı"),
                                                    !m->microphoneID->has_value(),
                                                    [m] { m->selectMicrophone(std::nullopt); })};
        for (const auto& c : *m->microphones)
            rows.push_back(MenuItem::toggle(c.name, *m->microphoneID == std::optional(c.id),
                                            [m, c] { m->selectMicrophone(c); }));
        out.push_back(MenuItem::section(app::L("Mikrofon"), std::move(rows)));
    }
    return out;
}

View MirrorDeviceMenu::body() const {
    MirrorCamera* m = &mirror;
    // The microphone text is the fallback, so it also appears when both flags are false.
    const char* help = cameras && microphones ? "Kamera ve mikrofon"
                       : cameras              ? "Kamera seç"
                                              : "Mikrofon seç";
    // The rows are built along with the view, from the lists as they are now. Refreshing on appear
    // updates those lists, and the page's observers then rebuild the menu.
    return Menu(label, items())
        .menuStyle(MenuStyle::borderlessButton)
        .menuIndicatorHidden()
        .fixedSize()
        .help(app::L(help))
        .onAppear([m] { m->refreshDevices(); });
}

// Draws lines at the thirds and a 12-unit cross in the centre, scaled to whatever size it is
// given. At 300 by 180 the lines fall at x 100 and 200 and y 60 and 120, and the cross is centred
// on 150, 90.
View FramingGrid::body() const {
    return Canvas([](GraphicsContext& g, Size size) {
        const double w = size.width, h = size.height;
        Path p;
        p.move({w / 3, 0});
        p.addLine({w / 3, h});
        p.move({2 * w / 3, 0});
        p.addLine({2 * w / 3, h});
        p.move({0, h / 3});
        p.addLine({w, h / 3});
        p.move({0, 2 * h / 3});
        p.addLine({w, 2 * h / 3});
        p.move({w / 2 - 6, h / 2});
        p.addLine({w / 2 + 6, h / 2});
        p.move({w / 2, h / 2 - 6});
        p.addLine({w / 2, h / 2 + 6});
        g.stroke(p, Color::white.opacity(0.45), 0.75);
    });
}

View MicLevel::body() const {
    std::vector<View> bars;
    for (int i = 0; i < 5; ++i) {
        // Bar i lights once the level passes i fifths. A level of 0.5 gives 2.5, which lights bars
        // 0, 1 and 2, all green; 1.0 lights all five, the last two yellow; 0 lights none. Levels
        // outside 0 to 1 need no clamping, as they just light all or none.
        const bool lit = level * 5 > i;
        const Color color = !lit ? Color::white.opacity(0.25) : i <= 2 ? Color::green : Color::yellow;
        // Heights grow from 6 to 14, which stays within the capsule's height of 22.
        bars.push_back(RoundedRectangle(1).fill(color).frame(4, 6 + 2 * i));
    }
    return HStack({.alignment = VerticalAlignment::center, .spacing = 5},
                  {Image("mic.fill").font(10, FontWeight::semibold),
                   HStack({.alignment = VerticalAlignment::center, .spacing = 2}, std::move(bars))})
        .animation(Animation::linear(0.08), EquatableValue(level))
        .foregroundColor(Color::white)
        .padding(Edges::horizontal, 7)
        .frame(FrameOptions{.height = 22})
        .background(Capsule().fill(Color::black.opacity(0.45)));
}

}  // namespace creator
