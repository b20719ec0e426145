#pragma once
// Shapes: a path for any rectangle, usable as a view (filled with the
// foreground style), filled or stroked with a style, or as a clip, mask or
// hit area. A custom shape is any type with `Path path(const Rect&) const`;
// it may declare animatable values with
//   std::vector<double> animatableData() const;
//   void setAnimatableData(const std::vector<double>&);
// (for example the pair of radii of an outline), which animation
// interpolates between renders.
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "ui/drawing/Path.h"
#include "ui/core/View.h"

namespace ui {

enum class LineCap : uint8_t { butt, round, square };
enum class LineJoin : uint8_t { miter, round, bevel };

struct StrokeStyle {
    double lineWidth = 1;
    LineCap lineCap = LineCap::butt;
    LineJoin lineJoin = LineJoin::miter;
    double miterLimit = 10;
    std::vector<double> dash;  // lengths in points
    double dashPhase = 0;
    friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

class ShapeGeometry {
public:
    virtual ~ShapeGeometry() = default;
    virtual Path path(const Rect& r) const = 0;
    virtual std::vector<double> animatableData() const { return {}; }
    // A copy showing `values` (absent when the shape has none).
    virtual std::shared_ptr<const ShapeGeometry> withAnimatableData(
        const std::vector<double>&) const {
        return nullptr;
    }
};

template <class T>
concept CustomShape = requires(const T& t, const Rect& r) {
    { t.path(r) } -> std::convertible_to<Path>;
};

template <class T>
class CustomShapeGeometry final : public ShapeGeometry {
public:
    explicit CustomShapeGeometry(T shape) : shape_(std::move(shape)) {}
    Path path(const Rect& r) const override { return shape_.path(r); }
    std::vector<double> animatableData() const override {
        if constexpr (requires(const T& t) { t.animatableData(); }) {
            return shape_.animatableData();
        } else {
            return {};
        }
    }
    std::shared_ptr<const ShapeGeometry> withAnimatableData(
        const std::vector<double>& v) const override {
        if constexpr (requires(T & t) { t.setAnimatableData(v); }) {
            T copy = shape_;
            copy.setAnimatableData(v);
            return std::make_shared<CustomShapeGeometry<T>>(std::move(copy));
        } else {
            return nullptr;
        }
    }

private:
    T shape_;
};

class Shape : public View {
public:
    struct Inset {
        double amount;
    };
    struct Trim {
        double from, to;
    };
    struct Transform {
        Angle rotation;  // all about the anchor point of the rectangle
        double scaleX = 1, scaleY = 1, dx = 0, dy = 0;
        UnitPoint anchor;
    };
    using Op = std::variant<Inset, Trim, Transform>;

    explicit Shape(std::shared_ptr<const ShapeGeometry> geometry, std::vector<Op> ops = {});
    template <CustomShape T>
    static Shape custom(T shape) {
        return Shape(std::make_shared<CustomShapeGeometry<T>>(std::move(shape)));
    }
    // A shape from a path function without animatable values.
    static Shape fromPath(std::function<Path(const Rect&)> makePath);

    // The outline in `r`. `values` replaces the animatable values (the
    // geometry's own first, then any trim's from and to).
    Path path(const Rect& r, const std::vector<double>* values = nullptr) const;
    std::vector<double> animatableData() const;

    Shape inset(double amount) const;
    Shape trim(double from, double to) const;
    Shape rotation(Angle angle, UnitPoint anchor = UnitPoint::center) const;
    Shape offset(double x, double y) const;
    Shape scale(double x, double y, UnitPoint anchor = UnitPoint::center) const;

    View fill(const ShapeStyle& style = ShapeStyle::foreground(), bool evenOdd = false) const;
    View stroke(const ShapeStyle& style, double lineWidth = 1) const;
    View stroke(const ShapeStyle& style, const StrokeStyle& stroke) const;
    // A stroke drawn inside the outline (inset by half the line width).
    View strokeBorder(const ShapeStyle& style, double lineWidth = 1) const;
    View strokeBorder(const ShapeStyle& style, const StrokeStyle& stroke) const;

    const std::shared_ptr<const ShapeGeometry>& geometry() const { return geometry_; }
    const std::vector<Op>& ops() const { return ops_; }

private:
    std::shared_ptr<const ShapeGeometry> geometry_;
    std::vector<Op> ops_;
};

Shape Rectangle();
Shape RoundedRectangle(double cornerRadius,
                       RoundedCornerStyle style = RoundedCornerStyle::continuous);
Shape UnevenRoundedRectangle(CornerRadii radii,
                             RoundedCornerStyle style = RoundedCornerStyle::continuous);
Shape Capsule(RoundedCornerStyle style = RoundedCornerStyle::continuous);
Shape Circle();
Shape Ellipse();

// A style filling all the space offered, as a colour or gradient used as a
// view.
View Fill(const ShapeStyle& style);

}  // namespace ui
