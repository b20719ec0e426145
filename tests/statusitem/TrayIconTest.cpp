// The tray icon as a panel shows it: in the panel's foreground colour, and
// without the empty margins that a tray would shrink along with the symbol.
#include <gtest/gtest.h>

#include <QPainter>

#include "app/AppTestServices.h"
#include "statusitem/StatusRenderer.h"
#include "statusitem/TrayStatusItem.h"
#include "support/Snapshots.h"
#include "ui/UiTestSupport.h"

namespace statusitem {
namespace {

TEST(TrayIcon, ThePanelIsDarkUnlessItsTrayOrTheDesktopSaysOtherwise) {
    struct Row {
        const char* name;
        std::optional<QColor> tray;
        std::optional<bool> desktop;
        bool dark;
    };
    const Row rows[] = {
        {"NothingSaid", std::nullopt, std::nullopt, true},
        {"DesktopPrefersLight", std::nullopt, false, false},
        {"DesktopPrefersDark", std::nullopt, true, true},
        {"TrayNamesLightText", QColor(230, 230, 230), false, true},
        {"TrayNamesDarkText", QColor(20, 20, 20), true, false},
    };
    for (const auto& row : rows) EXPECT_EQ(TrayStatusItem::panelIsDark(row.tray, row.desktop), row.dark) << row.name;
}

class TrayIconImage : public testing::Test {
protected:
    TrayIconImage() {
        uitest::guiApp();
        services.useEnglish();
    }
    static StatusImage templateImage(bool hasBattery) {
        devices::BatterySnapshot s;
        s.hasBattery = hasBattery;
        s.percent = 57;
        s.onAC = !hasBattery;
        return StatusRenderer::image(StatusLabel(s, app::StatusStyle{}), true, true, 2);
    }
    // The icon as a tray of `side` pixels shows it on a bar of `bar`.
    static QImage onBar(const QImage& icon, int side, QColor bar) {
        QImage shown(side, side, QImage::Format_ARGB32_Premultiplied);
        shown.fill(bar);
        QPainter p(&shown);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QSize size = icon.size().scaled(side, side, Qt::KeepAspectRatio);
        p.drawImage(QRect(QPoint((side - size.width()) / 2, (side - size.height()) / 2), size), icon);
        return shown;
    }
    // The pixels that stand out from the bar, by more than a third of the
    // way to white or black.
    static int standingOut(const QImage& shown, QColor bar) {
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += std::abs(qGray(shown.pixel(x, y)) - qGray(bar.rgb())) > 85;
        return count;
    }
    apptest::AppTestServices services;
};

TEST_F(TrayIconImage, LightOnADarkPanelAndDarkOnALightOne) {
    const StatusImage image = templateImage(true);
    ASSERT_TRUE(image.isTemplate);
    const QColor black(0, 0, 0), light(235, 235, 235);
    const QImage onDark = onBar(TrayStatusItem::iconImage(image, true, std::nullopt), 22, black);
    const QImage onLight = onBar(TrayStatusItem::iconImage(image, false, std::nullopt), 22, light);
    testsupport::saveSnapshot(onDark, "tray", "battery-on-dark-bar.png");
    testsupport::saveSnapshot(onLight, "tray", "battery-on-light-bar.png");
    EXPECT_GT(standingOut(onDark, black), 20);
    EXPECT_GT(standingOut(onLight, light), 20);
    // A tray's own colour wins over the guess.
    const QImage named = TrayStatusItem::iconImage(image, true, QColor(255, 0, 0));
    bool red = false;
    for (int y = 0; y < named.height() && !red; ++y)
        for (int x = 0; x < named.width() && !red; ++x)
            red = qAlpha(named.pixel(x, y)) == 255 && qRed(named.pixel(x, y)) > 200 && qGreen(named.pixel(x, y)) < 40;
    EXPECT_TRUE(red);
}

TEST_F(TrayIconImage, WithoutABatteryTheSymbolFillsTheTraysHeight) {
    const StatusImage image = templateImage(false);
    const QImage icon = TrayStatusItem::iconImage(image, true, std::nullopt);
    // The 22-point image is cut to the symbol: no more than a pixel of
    // margin on any side.
    ASSERT_FALSE(icon.isNull());
    EXPECT_LT(icon.height(), image.image.height());
    for (int x = 0; x < icon.width(); ++x) EXPECT_EQ(qAlpha(icon.pixel(x, 0)), 0);
    bool drawnNearTop = false;
    for (int x = 0; x < icon.width(); ++x) drawnNearTop |= qAlpha(icon.pixel(x, 1)) > 0;
    EXPECT_TRUE(drawnNearTop);
    const QColor bar(0, 0, 0);
    const QImage shown = onBar(icon, 22, bar);
    testsupport::saveSnapshot(shown, "tray", "no-battery-on-dark-bar.png");
    // Before, a 22-pixel tray showed a 6 × 8 plug: under 30 pixels lit.
    EXPECT_GT(standingOut(shown, bar), 60);
}

// A host that is sent images (swaybar's) shows the one closest to its size
// as it is: each size must hold the symbol at that size.
TEST_F(TrayIconImage, EachSizeATrayIsSentHoldsTheSymbolAtThatSize) {
    for (const bool battery : {false, true}) {
        SCOPED_TRACE(battery ? "battery" : "no battery");
        const QImage painted = TrayStatusItem::iconImage(templateImage(battery), true, std::nullopt);
        const auto sizes = TrayStatusItem::traySizes(painted);
        ASSERT_FALSE(sizes.empty());
        for (const QImage& image : sizes) {
            ASSERT_EQ(image.width(), image.height());
            int left = image.width(), right = -1, top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            // The symbol's longer side spans the square, less the margin
            // kept for smoothing.
            EXPECT_GE(std::max(right - left, bottom - top) + 1, image.width() * 85 / 100) << image.width();
        }
    }
    const QImage plug = TrayStatusItem::traySizes(TrayStatusItem::iconImage(templateImage(false), true, std::nullopt))[2];
    testsupport::saveSnapshot(plug, "tray", "no-battery-24.png");
}

}  // namespace
}  // namespace statusitem
