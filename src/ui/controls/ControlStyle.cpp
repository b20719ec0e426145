// The environment modifiers that style the standard controls.
#include "ui/core/View.h"

namespace ui {

// This and the modifiers below return a new view and capture the argument by value, because the
// closure may run after the call has returned.
View View::buttonStyle(ButtonStyle style) const {
    return environment([style](Environment& e) { e.buttonStyle = style; });
}
View View::toggleStyle(ToggleStyle style) const {
    return environment([style](Environment& e) { e.toggleStyle = style; });
}
View View::pickerStyle(PickerStyle style) const {
    return environment([style](Environment& e) { e.pickerStyle = style; });
}
View View::menuStyle(MenuStyle style) const {
    return environment([style](Environment& e) { e.menuStyle = style; });
}
View View::menuIndicatorHidden(bool hidden) const {
    return environment([hidden](Environment& e) { e.menuIndicatorHidden = hidden; });
}
View View::controlSize(ControlSize size) const {
    return environment([size](Environment& e) { e.controlSize = size; });
}
// ColorPicker and PickerView test this flag themselves before adding their title.
View View::labelsHidden(bool hidden) const {
    return environment([hidden](Environment& e) { e.labelsHidden = hidden; });
}
View View::labelStyle(LabelStyle style) const {
    // The style sits in one shared constant object, so setting it in an environment copies only a
    // pointer; when that pointer is null, Label uses its default row.
    auto shared = std::make_shared<const LabelStyle>(std::move(style));
    return environment([shared](Environment& e) { e.labelStyle = shared; });
}

}  // namespace ui
