#pragma once
// Routes a drag of files over a host to its drop targets
// (`View::onDrop`).
//
// - While a drag carrying files moves over the host, the deepest drop target
//   under the pointer is targeted: its `isTargeted` binding is set true, and
//   set false when the drag leaves it, leaves the host, or ends.
// - A drop delivers the files to the targeted view's `perform`, with the
//   location in that view's coordinates; its answer is the drop's.
// - A drag without files targets nothing. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/Binding.h"
#include "ui/core/Layout.h"
#include "ui/hosting/Presenter.h"

namespace ui {

struct DropHandlers {
    std::optional<Binding<bool>> isTargeted;
    std::function<bool(const DropInfo&)> perform;
};
const DropHandlers* dropHandlers(const Element& e);

class DropDispatcher {
public:
    DropDispatcher() = default;
    DropDispatcher(const DropDispatcher&) = delete;
    DropDispatcher& operator=(const DropDispatcher&) = delete;

    void setLayout(std::shared_ptr<const LayoutResult> layout) { layout_ = std::move(layout); }

    // True when a target under `p` takes the files.
    bool dragMoved(Point p, const std::vector<std::string>& files);
    void dragExited();
    bool dropped(Point p, const std::vector<std::string>& files);
    std::optional<uint64_t> targeted() const { return targeted_; }

private:
    const Element* targetAt(Point p) const;
    void setTargeted(const Element* e);

    std::shared_ptr<const LayoutResult> layout_;
    std::optional<uint64_t> targeted_;
    std::optional<Binding<bool>> targetedBinding_;
};

}  // namespace ui
