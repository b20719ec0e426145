#include "statusitem/TrayStatusItem.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QHideEvent>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWidgetAction>
#include <QWindow>

#include <xcb/xcb.h>

#include "ui/core/Layout.h"
#include "ui/drawing/Font.h"
#include "ui/hosting/HostWindow.h"
#include "ui/hosting/Scene.h"

namespace statusitem {

namespace {

bool paletteIsDark() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128;
}

// A ui view hosted inside the menu: its scene draws into the widget, and the
// pointer reaches its buttons.
class DetailsWidget final : public QWidget {
public:
    DetailsWidget(rt::MainLoop& loop, std::function<ui::View()> body)
        : loop_(loop), body_(std::move(body)) {
        setMouseTracking(true);
        setAttribute(Qt::WA_TranslucentBackground);
        refresh();
    }
    // Takes the view's size and draws it again. The view asks for at least
    // its own width; a wider menu gives it the menu's width, so its rows end
    // at the same margin as the menu's items.
    void refresh() {
        env_ = ui::Environment();
        env_.colorScheme = paletteIsDark() ? ui::ColorScheme::dark : ui::ColorScheme::light;
        fitting_ = ui::fittingSize(body_(), env_);
        setMinimumSize(int(std::ceil(fitting_.width)), int(std::ceil(fitting_.height)));
        setMaximumHeight(int(std::ceil(fitting_.height)));
        updateGeometry();
        layOut();
    }
    QSize sizeHint() const override {
        return {int(std::ceil(fitting_.width)), int(std::ceil(fitting_.height))};
    }

protected:
    // The details are drawn only while the menu shows them: a closed menu
    // keeps no picture of them (half a megabyte at twice the scale).
    void showEvent(QShowEvent*) override {
        scene_ = std::make_unique<ui::Scene>(loop_, body_, ui::Size{300, 1});
        scene_->onFrame = [this] { update(); };
        layOut();
    }
    void hideEvent(QHideEvent*) override { scene_.reset(); }
    void resizeEvent(QResizeEvent*) override { layOut(); }
    void paintEvent(QPaintEvent*) override {
        if (!scene_) return;
        QPainter p(this);
        const QImage& image = scene_->image();
        if (!image.isNull()) p.drawImage(QRectF(0, 0, width(), height()), image);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (scene_) scene_->pointer().pressed({e->position().x(), e->position().y()});
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (scene_) scene_->pointer().released({e->position().x(), e->position().y()});
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (scene_) scene_->pointer().moved({e->position().x(), e->position().y()});
    }
    void leaveEvent(QEvent*) override {
        if (scene_) scene_->pointer().exited();
    }

private:
    void layOut() {
        if (!scene_) return;
        scene_->setEnvironment(env_);
        scene_->setScale(devicePixelRatioF() > 0 ? devicePixelRatioF() : 1);
        scene_->setSize({std::max<double>(width(), fitting_.width), fitting_.height});
        scene_->renderNow();
        update();
    }

    rt::MainLoop& loop_;
    std::function<ui::View()> body_;
    std::unique_ptr<ui::Scene> scene_;
    ui::Environment env_;
    ui::Size fitting_;
};

// The right click on an icon that a tray embeds: the toolkit would open the
// menu at the pointer, over the icon; `open` opens it beside the icon.
class TrayClickWatcher final : public QObject {
public:
    std::function<void()> open;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !object->inherits("QSystemTrayIconSys")) return false;
        if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton || !open) return false;
        open();
        return true;
    }
};

class PaletteWatcher final : public QObject {
public:
    std::function<void()> changed;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == qApp && (event->type() == QEvent::ApplicationPaletteChange ||
                               event->type() == QEvent::ThemeChange))
            if (changed) changed();
        return false;
    }
};

}  // namespace

struct TrayStatusItem::Impl {
    rt::MainLoop& loop;
    TrayStatusItem& owner;
    QObject parent;
    std::unique_ptr<QSystemTrayIcon> icon;
    std::unique_ptr<QMenu> menu;
    QWidgetAction* detailsAction = nullptr;
    DetailsWidget* details = nullptr;
    PaletteWatcher watcher;
    TrayClickWatcher clicks;
    std::vector<StatusMenuItem> items;
    QImage shown;
    std::optional<StatusImage> image;
    // The point a tray last said the icon was clicked at, and when.
    static constexpr rt::Duration kClickAge = std::chrono::seconds(1);
    static constexpr rt::Duration kClickWait = std::chrono::milliseconds(400);
    std::optional<QPoint> clickedAt;
    rt::MonoTime clickedWhen{};
    bool awaitingClick = false;
    rt::WorkItem waitForClick;
    // A tray hosts the icon now: it embedded the icon's window and mapped it.
    // A tray manager that takes the tray and never embeds the icon hosts
    // nothing, and the menu must stay reachable elsewhere.
    bool docked = false;
    // Quick looks for the embedding after the icon was shown.
    int soonChecks = 0;
    rt::WorkItem soon;
    // Looks for the tray manager now and then: panels and autostart race at
    // login, and a panel may restart. One cached answer while a tray is
    // there, one round trip to the X server while there is none.
    rt::Timer trayWatch;

    Impl(rt::MainLoop& loop, TrayStatusItem& owner) : loop(loop), owner(owner) {}

    // The foreground colour the docking tray manager names, read when it
    // docks the icon.
    std::optional<QColor> trayForeground;

    bool panelDark() const {
        return TrayStatusItem::panelIsDark(trayForeground,
                                           owner.desktopPrefersDark ? owner.desktopPrefersDark() : std::nullopt);
    }

    void paintIcon() {
        if (!icon || !image) return;
        QImage painted = TrayStatusItem::iconImage(*image, panelDark(), trayForeground);
        shown = painted;
        QIcon sized;
        for (const QImage& image : TrayStatusItem::traySizes(painted)) sized.addPixmap(QPixmap::fromImage(image));
        icon->setIcon(sized);
        showIcon();
    }

    // Opens the menu beside the icon, as the desktop's own panel menus open;
    // at the pointer when the tray tells no place (a tray that draws the
    // icon itself).
    void popUpBesideIcon() {
        const QRect at = icon ? icon->geometry() : QRect();
        const QScreen* screen = at.isValid() ? QGuiApplication::screenAt(at.center()) : nullptr;
        if (screen) {
            menu->popup(TrayStatusItem::menuOrigin(at, menu->sizeHint(), screen->geometry()));
            return;
        }
        // A tray that draws the icon itself tells the click's point on the
        // bus, apart from the activation the toolkit hands on: whichever
        // comes second opens the menu. The pointer's place is the last
        // resort: over a tray that is no X window the X server does not know it.
        if (clickedAt && loop.now() - clickedWhen < kClickAge) {
            // One click, one menu: a later activation waits for its own.
            const QPoint point = *std::exchange(clickedAt, std::nullopt);
            popUpAt(point);
            return;
        }
        awaitingClick = true;
        waitForClick = loop.after(kClickWait, [this] {
            if (!awaitingClick) return;
            awaitingClick = false;
            menu->popup(QCursor::pos());
        });
    }

    // Beside the point a tray was clicked at, as beside an icon of a pixel.
    void popUpAt(QPoint point) {
        const QScreen* screen = QGuiApplication::screenAt(point);
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect geometry = screen->geometry();
        const QPoint inside(std::clamp(point.x(), geometry.left(), geometry.right()),
                            std::clamp(point.y(), geometry.top(), geometry.bottom()));
        menu->popup(TrayStatusItem::menuOrigin(QRect(inside, QSize(1, 1)), menu->sizeHint(), geometry));
    }

    void clicked(QPoint point) {
        if (!awaitingClick) {
            clickedAt = point;
            clickedWhen = loop.now();
            return;
        }
        awaitingClick = false;
        waitForClick.cancel();
        popUpAt(point);
    }

    // The toolkit docks a shown icon into the tray there is when it is shown
    // and into each one that replaces it; shown while there is none, it would
    // wait for none. Before the status controller has an image (it draws one
    // once the icon is docked) the icon is blank: an icon without one is not
    // shown.
    void showIcon() {
        if (!icon || icon->isVisible() || !TrayStatusItem::isAvailable()) return;
        if (icon->icon().isNull()) {
            QPixmap blank(44, 44);
            blank.fill(Qt::transparent);
            icon->setIcon(QIcon(blank));
        }
        icon->show();
        soonChecks = 20;
        checkSoon();
    }

    // The embedding takes a round trip to the tray manager: looked for a few
    // times soon after showing rather than only at the next regular look.
    void checkSoon() {
        soon.cancel();
        if (soonChecks <= 0 || docked) return;
        --soonChecks;
        soon = loop.after(std::chrono::milliseconds(100), [this] {
            followTray();
            checkSoon();
        });
    }

    // Whether a tray hosts the icon now.
    bool hosted() const {
        if (!icon || !icon->isVisible() || !TrayStatusItem::isAvailable()) return false;
        // The toolkit's XEmbed icon, whose window it maps only once a tray
        // manager has embedded it. Without one the platform's own tray (a
        // D-Bus one) shows the icon. (The toolkit leaves such a window out
        // of its top-level windows, not out of its top-level widgets.)
        QWidget* embedded = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QSystemTrayIconSys")) embedded = w;
        if (!embedded) return true;
        QWindow* window = embedded->windowHandle();
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !window || !window->handle()) return false;
        xcb_connection_t* c = x11->connection();
        const auto id = xcb_window_t(window->winId());
        bool mapped = false, inTray = false;
        if (auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr)) {
            mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
            std::free(a);
        }
        if (auto* t = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr)) {
            inTray = t->parent != t->root;
            std::free(t);
        }
        return mapped && inTray;
    }

    // `_NET_SYSTEM_TRAY_COLORS` of the tray selection's owner: twelve
    // 16-bit channels, the foreground's first. A round trip, as the look
    // for the embedding is.
    static std::optional<QColor> readTrayForeground() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11) return std::nullopt;
        xcb_connection_t* c = x11->connection();
        auto intern = [c](const std::string& name) {
            xcb_atom_t atom = XCB_ATOM_NONE;
            if (auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr)) {
                atom = r->atom;
                std::free(r);
            }
            return atom;
        };
        // The tray of the default screen, where the toolkit docks its icon.
        const xcb_atom_t selection = intern("_NET_SYSTEM_TRAY_S0");
        const xcb_atom_t colours = intern("_NET_SYSTEM_TRAY_COLORS");
        if (selection == XCB_ATOM_NONE || colours == XCB_ATOM_NONE) return std::nullopt;
        xcb_window_t tray = XCB_WINDOW_NONE;
        if (auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)) {
            tray = r->owner;
            std::free(r);
        }
        if (tray == XCB_WINDOW_NONE) return std::nullopt;
        std::optional<QColor> foreground;
        if (auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, tray, colours, XCB_ATOM_CARDINAL, 0, 12),
                                             nullptr)) {
            if (r->format == 32 && xcb_get_property_value_length(r) >= int(3 * sizeof(uint32_t))) {
                const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
                auto channel = [](uint32_t value) { return int(std::min<uint32_t>(value, 0xFFFF) >> 8); };
                foreground = QColor(channel(v[0]), channel(v[1]), channel(v[2]));
            }
            std::free(r);
        }
        return foreground;
    }

    void followTray() {
        showIcon();
        const bool now = hosted();
        if (now == docked) return;
        docked = now;
        trayForeground = docked ? readTrayForeground() : std::nullopt;
        paintIcon();
        if (owner.buttonChanged) owner.buttonChanged();
    }

    // The items change while the menu is open (the energy list fills in a
    // moment after it opened): the menu is changed in place, its details
    // view never taken out. Taking the view's action out of an open menu
    // closes it, so the first opening after a start closed again at once.
    void rebuild() {
        std::vector<QAction*> wanted;
        for (const auto& item : items) {
            switch (item.kind) {
                case StatusMenuItem::Kind::details:
                    if (!detailsAction && item.view) {
                        detailsAction = new QWidgetAction(&parent);
                        details = new DetailsWidget(loop, item.view);
                        detailsAction->setDefaultWidget(details);
                    }
                    if (detailsAction) wanted.push_back(detailsAction);
                    break;
                case StatusMenuItem::Kind::separator: {
                    auto* a = new QAction(menu.get());
                    a->setSeparator(true);
                    wanted.push_back(a);
                    break;
                }
                case StatusMenuItem::Kind::header: {
                    auto* a = new QAction(QString::fromStdString(item.title), menu.get());
                    wanted.push_back(a);
                    QFont bold = a->font();
                    bold.setBold(true);
                    a->setFont(bold);
                    a->setEnabled(false);
                    break;
                }
                case StatusMenuItem::Kind::command: {
                    auto* a = new QAction(QString::fromStdString(item.title), menu.get());
                    wanted.push_back(a);
                    a->setEnabled(item.enabled);
                    a->setCheckable(item.checkable);
                    a->setChecked(item.checked);
                    if (!item.toolTip.empty()) a->setToolTip(QString::fromStdString(item.toolTip));
                    if (!item.keyEquivalent.empty())
                        a->setShortcut(QKeySequence(QStringLiteral("Ctrl+") +
                                                    QString::fromStdString(item.keyEquivalent)));
                    if (item.iconFile) {
                        // 16 × 16 points, blank where the file shows no image.
                        QPixmap icon(QString::fromStdString(*item.iconFile));
                        if (icon.isNull()) {
                            icon = QPixmap(32, 32);
                            icon.fill(Qt::transparent);
                        }
                        a->setIcon(QIcon(icon.scaled(32, 32, Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation)));
                    }
                    if (item.action) {
                        auto action = item.action;
                        rt::MainLoop* l = &loop;
                        QObject::connect(a, &QAction::triggered, [l, action] { l->post(action); });
                    }
                    break;
                }
            }
        }
        for (QAction* old : menu->actions()) {
            if (old == detailsAction) continue;
            menu->removeAction(old);
            old->deleteLater();
        }
        // What is left is at most the details view; everything goes in around it.
        for (size_t i = 0; i < wanted.size(); ++i) {
            const auto shown = menu->actions();
            if (qsizetype(i) < shown.size() && shown[qsizetype(i)] == wanted[i]) continue;
            menu->insertAction(qsizetype(i) < shown.size() ? shown[qsizetype(i)] : nullptr, wanted[i]);
        }
        menu->setToolTipsVisible(true);
    }
};

bool TrayStatusItem::isAvailable() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayStatusItem::keepOneColumn(QMenu& menu) {
    struct Scrolling : QProxyStyle {
        using QProxyStyle::QProxyStyle;
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* answer) const override {
            if (hint == SH_Menu_Scrollable) return 1;
            return QProxyStyle::styleHint(hint, option, widget, answer);
        }
    };
    // The style belongs to the menu: a proxy made without a base follows
    // the application's style, and goes with the menu.
    auto* style = new Scrolling;
    style->setParent(&menu);
    menu.setStyle(style);
}

TrayStatusItem::TrayStatusItem(rt::MainLoop& loop)
    : d_(std::make_unique<Impl>(loop, *this)) {
    d_->menu = std::make_unique<QMenu>();
    keepOneColumn(*d_->menu);
    // The menu's items speak in the application's own typeface, as the
    // details block at its top does.
    ui::ensureFontsLoaded();
    QFont menuFont = d_->menu->font();
    menuFont.setFamily(QStringLiteral("Inter"));
    d_->menu->setFont(menuFont);
    QObject::connect(d_->menu.get(), &QMenu::aboutToShow, [this] {
        if (menuWillOpen) menuWillOpen();
        if (d_->details) d_->details->refresh();
    });
    QObject::connect(d_->menu.get(), &QMenu::aboutToHide, [this] {
        rt::MainLoop* l = &d_->loop;
        auto closed = menuDidClose;
        if (closed) l->post(closed);
    });
    d_->watcher.changed = [this] {
        d_->paintIcon();
        if (appearanceChanged) appearanceChanged();
    };
    qApp->installEventFilter(&d_->watcher);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        d_->trayWatch = loop.every(trayCheckInterval, [impl = d_.get()] { impl->followTray(); },
                                   std::chrono::milliseconds(500));
        d_->icon = std::make_unique<QSystemTrayIcon>();
        d_->icon->setContextMenu(d_->menu.get());
        QObject::connect(d_->icon.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             // A right click reaches the toolkit as a context
                             // request only from a tray that draws the icon
                             // itself (an embedded icon's is taken above).
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
                                 reason == QSystemTrayIcon::Context)
                                 d_->popUpBesideIcon();
                         });
        d_->clicks.open = [impl = d_.get()] { impl->popUpBesideIcon(); };
        qApp->installEventFilter(&d_->clicks);
        d_->showIcon();
    }
}

TrayStatusItem::~TrayStatusItem() {
    d_->soon.cancel();
    d_->waitForClick.cancel();
    qApp->removeEventFilter(&d_->watcher);
    qApp->removeEventFilter(&d_->clicks);
    if (d_->icon) d_->icon->hide();
    // The menu gives the details widget back to its action before either
    // goes, then the icon lets go of the menu.
    d_->menu->clear();
    delete d_->detailsAction;
    d_->detailsAction = nullptr;
    d_->details = nullptr;
    d_->icon.reset();
    d_->menu.reset();
}

bool TrayStatusItem::hasButton() const { return d_->icon && d_->docked; }

double TrayStatusItem::scale() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? std::max(2.0, screen->devicePixelRatio()) : 2.0;
}

void TrayStatusItem::setImage(const StatusImage& image) {
    d_->image = image;
    d_->paintIcon();
}

void TrayStatusItem::setToolTip(const std::string& text) {
    if (d_->icon) d_->icon->setToolTip(QString::fromStdString(text));
}

void TrayStatusItem::setAccessibilityLabel(const std::string& text) {
    d_->menu->setAccessibleName(QString::fromStdString(text));
}

bool TrayStatusItem::isDark() const { return d_->panelDark(); }

void TrayStatusItem::desktopAppearanceChanged() {
    d_->paintIcon();
    if (appearanceChanged) appearanceChanged();
}

bool TrayStatusItem::panelIsDark(std::optional<QColor> trayForeground, std::optional<bool> desktopPrefersDark) {
    // Light text stands on a dark panel.
    if (trayForeground) return trayForeground->lightness() >= 128;
    return desktopPrefersDark.value_or(true);
}

QImage TrayStatusItem::iconImage(const StatusImage& image, bool panelDark, std::optional<QColor> trayForeground) {
    QImage painted = image.image;
    if (image.isTemplate)
        painted = tinted(painted, trayForeground.value_or(panelDark ? QColor(Qt::white) : QColor(Qt::black)));
    painted = painted.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int left = painted.width(), right = -1, top = painted.height(), bottom = -1;
    for (int y = 0; y < painted.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
        for (int x = 0; x < painted.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // A pixel of margin keeps smoothing at the edges inside the image.
    if (right >= left && bottom >= top) {
        const QRect drawn = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-1, -1, 1, 1);
        painted = painted.copy(drawn.intersected(painted.rect()));
    }
    painted.setDevicePixelRatio(image.scale);
    return painted;
}

std::vector<QImage> TrayStatusItem::traySizes(const QImage& painted) {
    std::vector<QImage> images;
    if (painted.isNull()) return images;
    // What panels and hosts use, from a 16-pixel panel to a 2x one.
    for (const int side : {16, 22, 24, 32, 48, 64}) {
        QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        const QSize size = painted.size().scaled(side, side, Qt::KeepAspectRatio);
        QPainter p(&square);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QImage source = painted;
        source.setDevicePixelRatio(1);
        p.drawImage(QRect(QPoint((side - size.width()) / 2, (side - size.height()) / 2), size), source);
        p.end();
        images.push_back(std::move(square));
    }
    return images;
}

void TrayStatusItem::setMenu(const std::vector<StatusMenuItem>& items) {
    if (items.size() == d_->items.size() &&
        std::equal(items.begin(), items.end(), d_->items.begin(), StatusMenuItem::sameShown))
        return;
    d_->items = items;
    d_->rebuild();
}

void TrayStatusItem::detailsChanged() {
    if (d_->details && d_->menu->isVisible()) d_->details->refresh();
}

void TrayStatusItem::closeMenu() { d_->menu->hide(); }

void TrayStatusItem::popUpMenu(std::optional<rt::Point> at) {
    QPoint where = QCursor::pos();
    if (at) {
        const ui::Rect r = ui::toQtGlobal({at->x, at->y, 0, 0}, ui::primaryScreenHeight());
        where = QPoint(int(r.x), int(r.y));
    }
    d_->menu->popup(where);
}

void TrayStatusItem::trayClicked(QPoint at) { d_->clicked(at); }

void TrayStatusItem::showAlert(const std::string& text) {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velka Notch"),
                                QString::fromStdString(text));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

const QImage& TrayStatusItem::shownImage() const { return d_->shown; }

bool TrayStatusItem::menuVisible() const { return d_->menu->isVisible(); }

QPoint TrayStatusItem::menuOrigin(const QRect& icon, const QSize& menu, const QRect& screen) {
    // The panel lies along the screen edge nearest to the icon.
    const int top = icon.top() - screen.top(), bottom = screen.bottom() - icon.bottom();
    const int left = icon.left() - screen.left(), right = screen.right() - icon.right();
    const auto keep = [](int at, int size, int low, int high) {
        return std::max(low, std::min(at, high + 1 - size));
    };
    if (std::min(top, bottom) <= std::min(left, right)) {
        const int y = top <= bottom ? icon.bottom() + 1 : icon.top() - menu.height();
        return {keep(icon.left(), menu.width(), screen.left(), screen.right()), y};
    }
    const int x = left <= right ? icon.right() + 1 : icon.left() - menu.width();
    return {x, keep(icon.top(), menu.height(), screen.top(), screen.bottom())};
}

}  // namespace statusitem
