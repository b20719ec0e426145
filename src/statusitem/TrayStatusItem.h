#pragma once
// The status item as an icon in the desktop's system tray: the menu-bar
// image (a template image painted in the panel's text colour), its tooltip,
// and a popup menu opened by a click, topped by the hosted details view.
// The icon is drawn in the panel's foreground colour: the colours an XEmbed
// tray manager names for its icons (`_NET_SYSTEM_TRAY_COLORS`), else light
// or dark as the desktop says it prefers, else light, since the panels that
// host trays (swaybar, GNOME's and Xfce's, most others) are dark. The menu
// follows the application palette; a palette change or a change of the
// desktop's preference counts as an appearance change. The icon is the image
// without its empty margins, so that a tray scaling it into its square shows
// a narrow image (a lone plug) at the tray's height.
//
// The icon follows the desktop's tray (an XEmbed tray manager, the owner of
// the screen's system-tray selection): it docks when a tray appears after
// the application started, leaves with it, and docks again when one comes
// back; `buttonChanged` tells each change. Docked (`hasButton`) means the
// tray embedded the icon's window and it is mapped: a manager that owns the
// selection and never embeds the icon gives no button. Without one the item
// keeps only its menu, for `popUpMenu`.
//
// Needs the widgets application; main thread only.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rt/MainLoop.h"
#include "statusitem/StatusItem.h"

class QMenu;

namespace statusitem {

class TrayStatusItem final : public StatusItem {
public:
    // Whether the desktop has a tray to put an icon in (and the process a
    // widgets application to make one).
    static bool isAvailable();

    explicit TrayStatusItem(rt::MainLoop& loop);
    // A menu taller than its screen (at a large scale) scrolls in one
    // column instead of breaking into columns side by side.
    static void keepOneColumn(QMenu& menu);
    // How often it looks whether a tray came or went.
    static constexpr rt::Duration trayCheckInterval = std::chrono::seconds(2);
    ~TrayStatusItem() override;

    bool hasButton() const override;
    double scale() const override;
    void setImage(const StatusImage& image) override;
    void setToolTip(const std::string& text) override;
    void setAccessibilityLabel(const std::string& text) override;
    bool isDark() const override;
    void setMenu(const std::vector<StatusMenuItem>& items) override;
    void detailsChanged() override;
    void closeMenu() override;
    void popUpMenu(std::optional<rt::Point> at) override;
    void showAlert(const std::string& text) override;
    // A tray that draws the icon itself said it was clicked at `at` (the
    // toolkit's global points): the menu opens beside that point.
    void trayClicked(QPoint at);

    // The appearance the desktop states (none: no preference); asked
    // again when `desktopAppearanceChanged` is called.
    std::function<std::optional<bool>()> desktopPrefersDark;
    void desktopAppearanceChanged();

    // Whether the panel is dark, from the tray's foreground colour (when it
    // names one) and the desktop's preference.
    static bool panelIsDark(std::optional<QColor> trayForeground, std::optional<bool> desktopPrefersDark);
    // The image as the icon shows it: a template in the panel's foreground
    // (the tray's colour, else white on dark panels and black on light
    // ones), cut to the bounds of its drawn pixels.
    static QImage iconImage(const StatusImage& image, bool panelDark, std::optional<QColor> trayForeground);
    // The icon handed to the tray: the painted image fitted (up or down,
    // kept in proportion, centred) into each square size a tray asks for.
    // The toolkit never enlarges one image, so a tray that is sent images
    // (a StatusNotifierItem host) would show a small symbol at its own
    // small size.
    static std::vector<QImage> traySizes(const QImage& painted);

    // The image on the icon, as painted for the panel.
    const QImage& shownImage() const;
    bool menuVisible() const;

    // Where a menu of `menu`'s size opens for an icon at `icon` on a screen
    // at `screen` (global pixels): its top-left corner, beside the icon on
    // the side away from the screen edge the icon's panel lies along (below
    // an icon at the top, above one at the bottom, to the right of one at
    // the left edge and so on), lined up with the icon and kept on screen.
    static QPoint menuOrigin(const QRect& icon, const QSize& menu, const QRect& screen);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace statusitem
