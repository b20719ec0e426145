#pragma once
// Menus, the colour dialog and outgoing drags with Qt: a QMenu popped up at
// the point, a non-modal QColorDialog, a QDrag of file URLs. Menus and the
// dialog need the widgets application; without one they are not shown.
#include <QRect>
#include <functional>

#include "ui/hosting/Presenter.h"

class QWindow;

namespace ui {

class QtPresenter final : public Presenter {
public:
    // `window` maps root points to the screen (none: points are global).
    explicit QtPresenter(QWindow* window = nullptr) : window_(window) {}
    void showMenu(const std::vector<MenuItem>& items, Point at) override;
    void showColorDialog(const Color& initial, bool supportsOpacity,
                         std::function<void(const Color&)> picked) override;
    void startDrag(const DragPayload& payload, Point at) override;

    // Where the toolkit's pop-ups would lie beneath another surface of ours
    // (global points, empty: nowhere): a menu is moved below it.
    std::function<QRect()> covered;

private:
    QWindow* window_;
};

}  // namespace ui
