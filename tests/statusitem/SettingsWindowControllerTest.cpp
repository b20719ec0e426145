// Where the settings window opens: whole where the screen has room, else as
// tall as the screen leaves below its title bar, never above the screen.
#include "statusitem/SettingsWindowController.h"

#include <gtest/gtest.h>

namespace statusitem {
namespace {

struct Screen {
    const char* name;
    QRect area;
    QRect expected;
};

class SettingsWindowPlacement : public testing::TestWithParam<Screen> {};

TEST_P(SettingsWindowPlacement, FitsTheScreenWithItsTitleBarOnIt) {
    const Screen& s = GetParam();
    const QRect place = SettingsWindowController::placement(s.area);
    EXPECT_EQ(place, s.expected);
    // The frame's top, half the allowance above the window, is on the screen.
    EXPECT_GE(place.top() - SettingsWindowController::frameAllowance / 2, s.area.top());
    EXPECT_LE(place.bottom(), s.area.bottom());
    EXPECT_LE(place.width(), s.area.width());
}

const Screen kScreens[] = {
    // 1920 × 1080 with a 32-point panel at the top.
    {"FullHdAtOnce", {0, 32, 1920, 1048}, {710, 196, 500, 720}},
    // The same screen at twice the scale: 960 × 540 points.
    {"FullHdAtTwice", {0, 0, 960, 540}, {230, 24, 500, 492}},
    {"FullHdAtTwiceBesideAnother", {1920, 16, 960, 524}, {2150, 40, 500, 476}},
    {"Narrow", {0, 0, 400, 900}, {0, 90, 400, 720}},
};

INSTANTIATE_TEST_SUITE_P(Table, SettingsWindowPlacement, testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace statusitem
