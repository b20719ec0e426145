#pragma once
// A canvas: immediate drawing into the space it is given (all of it).
//
//   Canvas([](GraphicsContext& g, Size size) {
//       g.fill(Path().addEllipse({0, 0, size.width, size.height}), Color::black);
//   })
#include <functional>

#include "ui/drawing/Path.h"
#include "ui/drawing/Shape.h"
#include "ui/core/View.h"

class QPainter;

namespace ui {

class GraphicsContext {
public:
    GraphicsContext(QPainter& painter, ColorScheme scheme, const ShapeStyle& foreground);

    void fill(const Path& path, const ShapeStyle& style, bool evenOdd = false);
    void stroke(const Path& path, const ShapeStyle& style, const StrokeStyle& stroke);
    void stroke(const Path& path, const ShapeStyle& style, double lineWidth) {
        stroke(path, style, StrokeStyle{lineWidth});
    }
    void translateBy(double x, double y);
    void scaleBy(double x, double y);
    void rotate(Angle angle);
    void clip(const Path& path);
    double opacity() const;
    void setOpacity(double opacity);  // multiplies what is drawn next
    void setBlendMode(BlendMode mode);
    // Runs `fn` on a copy of the state (transform, clip, opacity, mode).
    void withState(const std::function<void(GraphicsContext&)>& fn);

private:
    QPainter& p_;
    ColorScheme scheme_;
    ShapeStyle foreground_;
    double baseOpacity_;
    double opacity_ = 1;
};

View Canvas(std::function<void(GraphicsContext&, Size)> draw);

}  // namespace ui
