#pragma once
// Which island slider is being dragged and its live value, shared by every
// slider of the island so a dragged slider follows the pointer while the
// value it was given lags behind. Main thread only.
#include <optional>
#include <string>

#include "rt/Published.h"

namespace island {

class SliderDragState {
public:
    rt::Published<std::optional<std::string>> active;
    rt::Published<std::optional<double>> value;

    // `value` while the slider with this id is dragged, else none.
    std::optional<double> valueFor(const std::string& id) const {
        return *active == id ? *value : std::nullopt;
    }
};

}  // namespace island
