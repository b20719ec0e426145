#pragma once
// The application's item in the system's menu bar, as the status controller
// sees it: a button that shows an image and a tooltip in the bar's light or
// dark appearance, and a menu that opens on click, topped by a view.
// `TrayStatusItem` is the desktop's system tray; tests give a recording one.
//
// Guarantees expected of an item: every call and every callback happens on
// the main thread; `menuWillOpen` runs before the menu shows, `menuDidClose`
// after it has closed; a menu item's action runs after the menu has closed.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rt/Geometry.h"
#include "statusitem/StatusRenderer.h"
#include "ui/core/View.h"

namespace statusitem {

struct StatusMenuItem {
    enum class Kind { details, separator, header, command };
    Kind kind = Kind::command;
    std::string title;
    // With the Command key (the desktop's Control key), e.g. "q".
    std::string keyEquivalent;
    std::string toolTip;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    // An application's picture (energy items): an image file, shown 16 × 16
    // points (empty: a blank square of that size).
    std::optional<std::string> iconFile;
    std::function<void()> action;
    // The details view (kind `details`).
    std::function<ui::View()> view;

    static bool sameShown(const StatusMenuItem& a, const StatusMenuItem& b) {
        return a.kind == b.kind && a.title == b.title && a.keyEquivalent == b.keyEquivalent &&
               a.toolTip == b.toolTip && a.enabled == b.enabled && a.checkable == b.checkable &&
               a.checked == b.checked && a.iconFile == b.iconFile;
    }
};

class StatusItem {
public:
    virtual ~StatusItem() = default;

    // No button (no place in the bar): no image, tooltip or appearance; the
    // menu still works.
    virtual bool hasButton() const = 0;
    // Pixels per point of the bar's screen.
    virtual double scale() const { return 2; }
    virtual void setImage(const StatusImage& image) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setAccessibilityLabel(const std::string& text) = 0;
    // The bar's appearance.
    virtual bool isDark() const = 0;

    virtual void setMenu(const std::vector<StatusMenuItem>& items) = 0;
    // The details view shows new content (drawn again when the menu is open).
    virtual void detailsChanged() = 0;
    virtual void closeMenu() = 0;
    // Opens the menu at a screen point (bottom-left origin, y up), or at the
    // pointer: for desktops without a tray, from the island's hub.
    virtual void popUpMenu(std::optional<rt::Point> at) = 0;
    // A short message in a window of its own (a refused command).
    virtual void showAlert(const std::string& text) = 0;

    std::function<void()> appearanceChanged;
    // The button came or went (a tray appeared, or left): `hasButton()`
    // answers anew.
    std::function<void()> buttonChanged;
    std::function<void()> menuWillOpen;
    std::function<void()> menuDidClose;
};

}  // namespace statusitem
