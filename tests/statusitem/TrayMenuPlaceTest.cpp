// Where the tray icon's menu opens: beside the icon, away from the screen
// edge its panel lies along, and on screen.
#include <gtest/gtest.h>

#include "statusitem/TrayStatusItem.h"

namespace statusitem {
namespace {

struct PlaceRow {
    const char* name;
    QRect icon;
    QPoint origin;
};

class TrayMenuPlace : public testing::TestWithParam<PlaceRow> {};

TEST_P(TrayMenuPlace, BesideTheIcon) {
    const QRect screen(0, 0, 1512, 982);
    const QSize menu(320, 400);
    EXPECT_EQ(TrayStatusItem::menuOrigin(GetParam().icon, menu, screen), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayMenuPlace,
    testing::Values(
        // A panel at the top: below the icon, its left edges lined up.
        PlaceRow{"TopPanel", QRect(1000, 0, 24, 24), QPoint(1000, 24)},
        // Near the right end the menu stays on screen.
        PlaceRow{"TopPanelRightEnd", QRect(1488, 0, 24, 24), QPoint(1512 - 320, 24)},
        // A panel at the bottom: above the icon.
        PlaceRow{"BottomPanel", QRect(700, 958, 24, 24), QPoint(700, 958 - 400)},
        // Panels along the sides: beside the icon, its top edges lined up.
        PlaceRow{"LeftPanel", QRect(0, 300, 24, 24), QPoint(24, 300)},
        PlaceRow{"RightPanel", QRect(1488, 300, 24, 24), QPoint(1488 - 320, 300)},
        PlaceRow{"LeftPanelLowDown", QRect(0, 900, 24, 24), QPoint(24, 982 - 400)}),
    [](const testing::TestParamInfo<PlaceRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace statusitem
