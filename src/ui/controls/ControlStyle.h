#pragma once
// The looks of the standard controls, set for a whole subtree through the
// environment (`.buttonStyle(ButtonStyle::plain)` on a stack styles every
// button in it).
#include <cstdint>

namespace ui {

// `automatic`: a push button with a bezel (the default button is filled with
// the accent colour). `plain` and `borderless`: the label alone, dimmed while
// pressed or disabled. `bordered`: the label on a bezel.
enum class ButtonStyle : uint8_t { automatic, plain, borderless, bordered };
// `automatic`: a switch in a grouped form row, a checkbox elsewhere.
enum class ToggleStyle : uint8_t { automatic, switchStyle, checkbox };
// `automatic`: a pop-up menu.
enum class PickerStyle : uint8_t { automatic, segmented, menu };
enum class ControlSize : uint8_t { regular, small, mini };
// `borderlessButton`: the menu's label alone, without a bezel.
enum class MenuStyle : uint8_t { automatic, borderlessButton };

}  // namespace ui
