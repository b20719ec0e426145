#pragma once
// Routes a drag of files over a host to its drop targets
// (`View::onDrop`).
//
// - While a drag offering files moves over the host, the deepest drop target
//   under the pointer is targeted: its `isTargeted` binding is set true, and
//   set false when the drag leaves it, leaves the host, or ends. Hovering
//   goes by what the drag offers, never by its data: another application's
//   data is read only once, at the drop.
// - A drop delivers the files to the view's `perform` that was under the
//   pointer when the drop came, with the location in that view's
//   coordinates; its answer is the drop's. The files may be read after the
//   drop began (`beginDrop`, then `deliver`): the view is the one chosen at
//   the drop even if the layout changed while they were read.
// - A drag offering no files targets nothing, and a drop whose files are
//   all refused reaches no view; one whose files never came reaches it with
//   `unread` set. Main thread only.
#include <functional>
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

    // True when a target under `p` takes a drag that offers files or not.
    bool dragMoved(Point p, bool offersFiles);
    void dragExited();

    // A drop under way: the view it goes to, and where.
    struct PendingDrop {
        std::function<bool(const DropInfo&)> perform;
        Point location;
    };
    // The drop begins at `p`: the target there, if any (none when the drag
    // offers no files); targeting ends either way.
    std::optional<PendingDrop> beginDrop(Point p, bool offersFiles);
    // The drop's files as read (none: the dragging application did not hand
    // them over); the target's answer, false when no file is left for it.
    static bool deliver(const PendingDrop& drop, std::optional<std::vector<std::string>> files);
    // Both at once, for files at hand.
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
