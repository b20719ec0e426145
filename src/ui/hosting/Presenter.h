#pragma once
// What a host shows outside its own drawing: pop-up and context menus, the
// system colour dialog, and drags leaving the window. Hosts on screen use
// Qt's menus, colour dialog and drag and drop (QtPresenter); tests give a
// presenter that records the request and answers it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/drawing/Color.h"
#include "ui/core/Geometry.h"

class QImage;

namespace ui {

// One entry of a menu. A section groups entries under an optional header; a
// toggle row shows a check mark while `checked`.
struct MenuItem {
    enum class Kind : uint8_t { action, toggle, divider, section, header };
    Kind kind = Kind::action;
    std::string title;
    std::string systemImage;  // a symbol shown before the title, if any
    bool checked = false;
    bool enabled = true;
    std::function<void()> action;
    std::vector<MenuItem> children;  // a section's entries

    static MenuItem button(std::string title, std::function<void()> action,
                           std::string systemImage = {}) {
        MenuItem m;
        m.title = std::move(title);
        m.action = std::move(action);
        m.systemImage = std::move(systemImage);
        return m;
    }
    // Choosing the row runs `action` whatever the check mark shows.
    static MenuItem toggle(std::string title, bool checked, std::function<void()> action) {
        MenuItem m = button(std::move(title), std::move(action));
        m.kind = Kind::toggle;
        m.checked = checked;
        return m;
    }
    static MenuItem divider() {
        MenuItem m;
        m.kind = Kind::divider;
        return m;
    }
    static MenuItem header(std::string title) {
        MenuItem m;
        m.kind = Kind::header;
        m.title = std::move(title);
        m.enabled = false;
        return m;
    }
    static MenuItem section(std::string header, std::vector<MenuItem> items) {
        MenuItem m;
        m.kind = Kind::section;
        m.title = std::move(header);
        m.children = std::move(items);
        return m;
    }
    MenuItem disabled(bool d = true) const {
        MenuItem m = *this;
        m.enabled = !d;
        return m;
    }
};

// What a drag carries out of a view: local file paths (as file URLs on the
// wire), optionally with an image to show under the pointer.
struct DragPayload {
    std::vector<std::string> files;
};

// What a drop target receives.
struct DropInfo {
    // The dropped "file" URLs as text (RFC 3986 form): the target decides
    // which of them name files of this machine.
    std::vector<std::string> files;
    Point location;                  // in the target's own coordinates
    // The dragging application offered files but did not hand them over in
    // time (`files` is empty): the drop has ended without them.
    bool unread = false;
};

class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows `items` with its top-left at `at` (root points of the host). The
    // chosen entry's action runs on the main thread after the menu closes.
    virtual void showMenu(const std::vector<MenuItem>& items, Point at) = 0;
    // Shows the colour dialog starting at `initial`; `picked` hears every
    // colour chosen while it is open.
    virtual void showColorDialog(const Color& initial, bool supportsOpacity,
                                 std::function<void(const Color&)> picked) = 0;
    // Starts a drag of `payload` from `at` (root points).
    virtual void startDrag(const DragPayload& payload, Point at) = 0;
};

}  // namespace ui
