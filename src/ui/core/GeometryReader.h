#pragma once
// A view whose content is built from the size it is given. It takes all the
// space offered and places its content at its top-leading corner.
#include <functional>

#include "ui/core/View.h"

namespace ui {

struct GeometryProxy {
    Size size;
    Rect frameInRoot;  // the reader's frame in the root's coordinates
};

View GeometryReader(std::function<View(const GeometryProxy&)> content);

}  // namespace ui
