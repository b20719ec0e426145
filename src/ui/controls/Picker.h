#pragma once
// A choice of one value among tagged options, bound to the selection.
//
// - `PickerStyle::segmented`: the options side by side, the selected one
//   raised; a click selects.
// - `automatic` / `menu`: a pop-up button showing the selected option's
//   title (nothing when the selection matches no option); a click opens a
//   menu of the options (dividers kept) with the selected one checked.
// In a grouped form's row the title sits on the leading side and the
// control on the trailing side; `labelsHidden` leaves the title out.
#include <functional>
#include <string>
#include <vector>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

template <class T>
struct PickerOption {
    std::string title;
    T tag{};
    bool isDivider = false;
    static PickerOption divider() { return PickerOption{{}, T{}, true}; }
};

// The type-erased picker: `titles` (nullopt for a divider), the selected
// index (-1 for none) and what choosing an index does.
View PickerView(std::string title, std::vector<std::optional<std::string>> titles, int selected,
                std::function<void(int)> choose);

template <class T>
View Picker(std::string title, Binding<T> selection, std::vector<PickerOption<T>> options) {
    std::vector<std::optional<std::string>> titles;
    int selected = -1;
    const T current = selection.get();
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].isDivider) {
            titles.emplace_back(std::nullopt);
            continue;
        }
        titles.emplace_back(options[i].title);
        if (selected < 0 && options[i].tag == current) selected = static_cast<int>(i);
    }
    return PickerView(std::move(title), std::move(titles), selected, [selection, options](int i) {
        if (i >= 0 && i < static_cast<int>(options.size()) && !options[i].isDivider)
            selection.set(options[i].tag);
    });
}

}  // namespace ui
