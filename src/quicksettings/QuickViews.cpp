/*
 * Composes view trees from plain values and callbacks; nothing here keeps state between calls. A
 * toggle row is two plain buttons side by side, one on the icon's circle and one on the text, so
 * the two halves can do different things. The glass look changes who picks the icon's colour, and
 * the row and its circle helper have to agree on that. A click just runs the caller's callback;
 * what is drawn as on or off follows the values given to the next build.
 */
#include "quicksettings/QuickViews.h"

#include "island/IslandTheme.h"
#include "island/PanelHeader.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace quicksettings {

using namespace ui;

View QuickToggleBackground(View icon, bool on, Color tint) {
    if (island::IslandTheme::glass()) {
        // Glass ignores the tint: an "on" toggle is told apart by the white
        // glass and its dark icon.
        return icon.foregroundColor(on ? Color::black : Color::white.opacity(0.85))
            .glassEffect(Circle(), on ? std::optional(Color::white.opacity(0.85)) : std::nullopt);
    }
    // Here the circle alone carries the tint and the icon keeps the colour its caller gave it,
    // whereas the glass branch sets that colour itself.
    return icon.background(on ? tint : Color::white.opacity(0.12), Circle());
}

View QuickToggle::body() const {
    // In the glass look the background picks the icon's colour: white on the
    // white "on" glass would vanish.
    const bool glassIcon = island::IslandTheme::glass();
    const View glyph = Image(symbol).font(12, FontWeight::semibold).frame(28, 28);
    View iconButton =
        Button(QuickToggleBackground(glassIcon ? glyph : glyph.foregroundColor(
                                                                on ? Color::white
                                                                   : Color::white.opacity(0.85)),
                                     on, tint)
                   .contentShape(Circle()),
               action)
            .buttonStyle(ButtonStyle::plain)
            .id("toggle-icon");
    std::vector<View> text{
        VStack({.alignment = HorizontalAlignment::leading, .spacing = 0},
               {Text(title).font(11.5, FontWeight::semibold).lineLimit(1),
                Text(status)
                    .font(10)
                    .foregroundColor(Color::white.opacity(0.55))
                    .lineLimit(1)
                    .truncationMode(TruncationMode::middle)})
            .layoutPriority(1),
        Spacer(0)};
    if (detail) {
        text.push_back(Image("chevron.right")
                           .font(9, FontWeight::bold)
                           .foregroundColor(Color::white.opacity(0.35)));
    }
    // Without a detail callback the text runs the same action as the icon, so the row then behaves
    // as one switch.
    View textButton =
        Button(HStack({.spacing = 2}, std::move(text))
                   .frame(FlexFrameOptions{
                       .maxWidth = inf, .maxHeight = inf, .alignment = Alignment::leading})
                   .contentShape(Rectangle()),
               detail ? detail : action)
            .buttonStyle(ButtonStyle::plain)
            .id("toggle-text");
    // Both modifiers wrap the whole row, so a toggle that is not enabled loses its detail page
    // along with its switch.
    return HStack({.alignment = VerticalAlignment::center, .spacing = 7},
                  {iconButton, textButton})
        .frame(FrameOptions{.height = 34})
        .disabled(!enabled)
        .opacity(enabled ? 1 : 0.4);
}

View QuickHeader::body() const {
    std::vector<View> layers{island::PanelHeader{title, back}};
    // `isOn` is tested for presence, not for its value: a known "off" still draws the switch,
    // while an unknown state or an empty callback leaves the plain header.
    if (isOn && toggle) {
        const bool on = *isOn;
        // The padding of 2 inside the 18-point frame leaves a 14-point knob. In the 30-point track
        // that frame sits at 0 to 18 when off and 12 to 30 when on, a travel of 12 points.
        View knob = Circle().fill(Color::white).padding(2);
        View track = ZStack({.alignment = on ? Alignment::trailing : Alignment::leading},
                            {Capsule().fill(on ? Color::blue : Color::white.opacity(0.2)),
                             knob.frame(18, 18)})
                         .frame(30, 18)
                         .animation(Animation::spring(0.25, 0.8), EquatableValue(on));
        layers.push_back(
            Button(track.contentShape(Capsule()), toggle).buttonStyle(ButtonStyle::plain).id("switch"));
    }
    return ZStack({.alignment = Alignment::trailing}, std::move(layers));
}

View note(std::string text) {
    return Text(std::move(text))
        .font(11)
        .foregroundColor(Color::white.opacity(0.6))
        .fixedSize(false, true)
        .padding(Edges::top, 4);
}

View smallButton(std::string title, std::function<void()> action) {
    return Button(Text(std::move(title))
                      .font(11.5, FontWeight::semibold)
                      .foregroundColor(Color::black)
                      .padding(Edges::horizontal, 12)
                      .frame(FrameOptions{.height = 24})
                      .background(Color::white, Capsule())
                      .contentShape(Capsule()),
                  std::move(action))
        .buttonStyle(ButtonStyle::plain);
}

}  // namespace quicksettings
