#pragma once
// What the view-layer tests share: a Qt GUI application on the offscreen
// platform (fonts and painting need one) and small pixel helpers.
#include <QColor>
#include <QGuiApplication>

#include "support/GuiApp.h"
#include <QImage>
#include <cstdlib>
#include <ostream>

#include "ui/core/Geometry.h"

namespace ui {
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
inline void PrintTo(const Size& s, std::ostream* os) {
    *os << "{" << s.width << ", " << s.height << "}";
}
}  // namespace ui

namespace uitest {

inline QGuiApplication& guiApp() { return testsupport::guiApp(); }

// The pixel at point (x, y) of an image drawn at `scale`.
inline QColor pixelAt(const QImage& img, double x, double y, double scale = 2) {
    return img.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

inline int alphaAt(const QImage& img, double x, double y, double scale = 2) {
    return pixelAt(img, x, y, scale).alpha();
}

}  // namespace uitest
