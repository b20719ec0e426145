#pragma once
// Values that flow down the view tree: a modifier such as `.font(...)` sets
// one for everything inside it.
#include <functional>
#include <memory>
#include <optional>

#include "ui/drawing/Color.h"
#include "ui/motion/ContentTransition.h"
#include "ui/controls/ControlStyle.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Paint.h"

namespace ui {

class View;
// How a label puts its icon and title together (`View::labelStyle`).
using LabelStyle = std::function<View(const View& icon, const View& title)>;

enum class TruncationMode : uint8_t { tail, middle, head };
enum class TextAlignment : uint8_t { leading, center, trailing };
enum class TextCase : uint8_t { none, uppercase, lowercase };
enum class SymbolRenderingMode : uint8_t { monochrome, hierarchical };

struct Environment {
    Font font = Font::body();
    ShapeStyle foregroundStyle;  // the level `foreground`: the scheme's label colour
    ShapeStyle foregroundBase;   // the last concrete style set; levels are relative to it
    ColorScheme colorScheme = ColorScheme::light;
    std::optional<int> lineLimit;
    TruncationMode truncationMode = TruncationMode::tail;
    double minimumScaleFactor = 1;
    double lineSpacing = 0;
    double tracking = 0;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    TextCase textCase = TextCase::none;
    SymbolRenderingMode symbolRenderingMode = SymbolRenderingMode::monochrome;
    bool isEnabled = true;
    ContentTransition contentTransition;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    ToggleStyle toggleStyle = ToggleStyle::automatic;
    PickerStyle pickerStyle = PickerStyle::automatic;
    MenuStyle menuStyle = MenuStyle::automatic;
    ControlSize controlSize = ControlSize::regular;
    bool labelsHidden = false;
    bool menuIndicatorHidden = false;
    bool inGroupedForm = false;    // set by `Form` for its rows
    bool isDefaultButton = false;  // inside `keyboardShortcut(defaultAction)`
    std::shared_ptr<const LabelStyle> labelStyle;
};

}  // namespace ui
