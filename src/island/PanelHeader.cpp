#include "island/PanelHeader.h"

#include "ui/controls/Button.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace island {

ui::View PanelHeader::body() const {
    using namespace ui;
    View chevron = Image("chevron.left")
                       .font(11, FontWeight::semibold)
                       .frame(16, 18)
                       .contentShape(Rectangle());
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                  {Button(chevron, back).buttonStyle(ButtonStyle::plain),
                   Text(title).font(12, FontWeight::semibold), Spacer()})
        .foregroundColor(Color::white.opacity(0.8))
        .frame({.height = kHeight});
}

ui::View timeLabel(ui::View text) {
    // The labels sit in fixed widths made for minutes; hours (and the
    // longest time a player may report) shrink to fit on their one line.
    return text.font(10, ui::FontWeight::medium)
        .lineLimit(1)
        .minimumScaleFactor(0.5)
        .monospacedDigit()
        .foregroundColor(ui::Color::white.opacity(0.6));
}

}  // namespace island
