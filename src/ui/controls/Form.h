#pragma once
// A grouped form: sections stacked in a scroll view, each a rounded box of
// rows separated by lines, with an optional header above and footer below.
// Controls in its rows take their form looks: toggles become switches with
// the label leading, pickers and labelled content put their title leading
// and the control trailing.
#include <string>
#include <vector>

#include "ui/core/View.h"

namespace ui {

View Form(std::vector<View> sections);

struct SectionOptions {
    View header;  // e.g. Text("Battery")
    View footer;  // e.g. Text(note).font(Font::caption()).foregroundStyle(ShapeStyle::secondary())
};
View Section(SectionOptions options, std::vector<View> rows);
inline View Section(std::vector<View> rows) {
    return Section({}, std::move(rows));
}

// A row: the title on the leading side, the content on the trailing side.
View LabeledContent(std::string title, View content);

}  // namespace ui
