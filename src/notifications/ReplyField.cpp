#include "notifications/ReplyField.h"

#include "ui/controls/TextField.h"
#include "ui/drawing/Text.h"

namespace notifications {

ui::View ReplyField(ui::Binding<std::string> text, std::string placeholder, double fontSize,
                    std::function<void()> onSubmit, std::function<void()> onCancel,
                    std::function<void(int)> onMove, bool secure) {
    ui::TextFieldOptions options;
    options.secure = secure;
    options.plain = true;
    options.focusOnAppear = true;
    // Enter and Escape are always the field's own: without a handler they
    // still must not reach the host's default or cancel button.
    options.onSubmit = onSubmit ? std::move(onSubmit) : [] {};
    options.onCancel = onCancel ? std::move(onCancel) : [] {};
    options.onMove = std::move(onMove);
    options.placeholderStyle = ui::ShapeStyle(ui::Color::white.opacity(0.45));
    return ui::TextField(std::move(placeholder), std::move(text), std::move(options))
        .font(fontSize)
        .foregroundColor(ui::Color::white);
}

}  // namespace notifications
