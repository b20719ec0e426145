#pragma once
// What the standard controls are built from: a view whose content is made
// when its element is built, knowing its environment, its identity and the
// host's runtime (state cells, focus, presenter). Without a host the runtime
// is absent and controls show their bound values without remembering
// anything.
#include <functional>

#include "ui/core/View.h"

namespace ui {

class ViewRuntime;

struct BuildContext {
    const Environment& env;
    uint64_t identity;
    ViewRuntime* runtime;
};

View WithContext(std::function<View(const BuildContext&)> content);

// The shared looks of the controls.
namespace controls {
Color accent();
Color separator(ColorScheme scheme);
Color bezel(ColorScheme scheme);
Color bezelStroke(ColorScheme scheme);
Color track(ColorScheme scheme);
// Opacity of a disabled control's drawing.
constexpr double kDisabledOpacity = 0.45;
}  // namespace controls

}  // namespace ui
