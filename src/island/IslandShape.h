#pragma once
// The island's outline. Around a notch its top edge spans the whole width and
// meets the screen edge, flaring into it with two concave ears; a floating
// island is a rounded rectangle with smooth corners. The ear and bottom radii
// animate; the top radius changes in one step.
#include "island/IslandModel.h"
#include "ui/drawing/Path.h"
#include "ui/drawing/Shape.h"

namespace island {

struct IslandShape {
    double earRadius = 0;
    double bottomRadius = 0;
    double topRadius = 0;  // above 0: the floating outline

    // The radii of the outline of an island `height` points high.
    static IslandShape forPresentation(IslandModel::Presentation presentation, double height,
                                       bool floating);

    ui::Path path(const ui::Rect& r) const;
    std::vector<double> animatableData() const { return {earRadius, bottomRadius}; }
    void setAnimatableData(const std::vector<double>& v) {
        earRadius = v.at(0);
        bottomRadius = v.at(1);
    }
    ui::Shape shape() const { return ui::Shape::custom(*this); }
};

}  // namespace island
