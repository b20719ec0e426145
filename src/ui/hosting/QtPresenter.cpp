/*
 * Builds Qt menus, a colour dialog and file drags from the presenter's plain descriptions. Menus
 * and the dialog return to the caller at once and delete themselves on closing, so their callbacks
 * are copied or moved into connections that end with the widget. A drag instead holds the caller
 * until it is dropped or cancelled.
 */
#include "ui/hosting/QtPresenter.h"

#include <QApplication>
#include <QColorDialog>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QUrl>
#include <QWindow>

namespace ui {

namespace {

// The cast also gives null for a plain QGuiApplication or no application at all, where creating a
// widget would abort the process.
bool hasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A menu longer than the screen scrolls, with arrows at its ends, as a
// pop-up menu does on the Mac, instead of breaking into columns.
class ScrollingMenus final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_Menu_Scrollable) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// Sections are flattened into the same menu by recursion, not opened as submenus.
void addItems(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
            case MenuItem::Kind::divider:
                menu->addSeparator();
                break;
            case MenuItem::Kind::header:
                menu->addSection(QString::fromStdString(item.title));
                break;
            case MenuItem::Kind::section:
                if (!item.title.empty()) {
                    // An untitled section gets a line only when something precedes it, so a menu
                    // never opens with a separator on its account.
                    menu->addSection(QString::fromStdString(item.title));
                } else if (!menu->isEmpty()) {
                    menu->addSeparator();
                }
                addItems(menu, item.children);
                break;
            case MenuItem::Kind::action:
            case MenuItem::Kind::toggle: {
                QAction* a = menu->addAction(QString::fromStdString(item.title));
                a->setEnabled(item.enabled);
                if (item.kind == MenuItem::Kind::toggle) {
                    a->setCheckable(true);
                    a->setChecked(item.checked);
                }
                // The action is copied because the menu outlives this call and may outlive the
                // caller's items.
                QObject::connect(a, &QAction::triggered, menu, [fn = item.action](bool) {
                    if (fn) fn();
                });
                break;
            }
        }
    }
}

}  // namespace

void QtPresenter::showMenu(const std::vector<MenuItem>& items, Point at) {
    if (!hasWidgets()) return;
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Made once the application runs, over its style, and kept with it.
    static auto* scrolling = new ScrollingMenus;
    // Setting a style on a widget does not hand over ownership, so a closing menu leaves this
    // shared one alive for the next.
    scrolling->setParent(qApp);
    menu->setStyle(scrolling);
    addItems(menu, items);
    QPoint p(static_cast<int>(at.x), static_cast<int>(at.y));
    if (window_) p = window_->mapToGlobal(p);
    // Compared in global points, hence after the mapping, and with the size hint because the menu
    // is not laid out yet. QRect's bottom is its last row: a cover at y 0 of height 40 has bottom
    // 39, so the menu moves to y 40.
    if (const QRect below = covered ? covered() : QRect(); below.intersects(QRect(p, menu->sizeHint())))
        p.setY(below.bottom() + 1);
    menu->popup(p);
}

void QtPresenter::showColorDialog(const Color& initial, bool supportsOpacity,
                                  std::function<void(const Color&)> picked) {
    if (!hasWidgets()) return;
    auto* dialog = new QColorDialog(initial.toQColor(ColorScheme::light));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QColorDialog::ShowAlphaChannel, supportsOpacity);
    // Connected after construction, so the initial colour itself is not reported as picked.
    QObject::connect(dialog, &QColorDialog::currentColorChanged, dialog,
                     [picked = std::move(picked)](const QColor& c) {
                         if (picked) picked(Color(c.redF(), c.greenF(), c.blueF(), c.alphaF()));
                     });
    dialog->show();
}

// The point is unused, as Qt starts the drag from the current pointer position.
void QtPresenter::startDrag(const DragPayload& payload, Point) {
    if (payload.files.empty()) return;
    QObject* source = window_ ? static_cast<QObject*>(window_) : QCoreApplication::instance();
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData();
    QList<QUrl> urls;
    for (const auto& f : payload.files)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(f)));
    mime->setUrls(urls);
    // The drag takes ownership of the MIME data, and Qt disposes of the drag itself after exec.
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

}  // namespace ui
