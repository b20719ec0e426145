#pragma once
// A title with a chevron that shows or hides its content when clicked; the
// chevron turns and the content fades with an ease-in-out of 0.2 s. It
// starts collapsed and remembers its state while it stays in the tree,
// unless `isExpanded` binds it.
#include <optional>
#include <string>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

View DisclosureGroup(std::string title, View content,
                     std::optional<Binding<bool>> isExpanded = std::nullopt);

}  // namespace ui
