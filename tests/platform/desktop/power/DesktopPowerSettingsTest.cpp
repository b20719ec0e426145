/*
 * Checks which command line opens the power settings for a given desktop name, and how a program
 * is looked up in PATH. The choice of command takes the lookup as a function, so the table of
 * desktops runs against a fixed set of installed programs, while the second test uses the real
 * PATH.
 */
#include "platform/desktop/power/DesktopPowerSettings.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(DesktopPowerSettings, TheRunningDesktopsOwnProgramWhereItIsInstalled) {
    const std::set<std::string> installed{"gnome-control-center", "systemsettings",
                                          "xfce4-power-manager-settings"};
    // Stands in for the PATH lookup: a listed program gets a full path, another gets nullopt,
    // which has to make the whole command nullopt.
    auto find = [&](const std::string& program) -> std::optional<std::string> {
        if (!installed.count(program)) return std::nullopt;
        return "/usr/bin/" + program;
    };
    using Argv = std::vector<std::string>;
    struct Row {
        const char* desktop;
        std::optional<Argv> command;
    };
    // "ubuntu:GNOME" is a colon-separated list in which the second entry matches, and ":::" is one
    // with nothing but empty entries.
    for (const Row& row : {
             Row{"GNOME", Argv{"/usr/bin/gnome-control-center", "power"}},
             Row{"ubuntu:GNOME", Argv{"/usr/bin/gnome-control-center", "power"}},
             Row{"KDE", Argv{"/usr/bin/systemsettings", "kcm_powerdevilprofilesconfig"}},
             Row{"XFCE", Argv{"/usr/bin/xfce4-power-manager-settings"}},
             Row{"MATE", std::nullopt},  // its program is not installed
             Row{"i3", std::nullopt},
             Row{"", std::nullopt},
             Row{":::", std::nullopt},
         })
        EXPECT_EQ(DesktopPowerSettings::command(row.desktop, find), row.command) << row.desktop;
}

TEST(DesktopPowerSettings, FindsOnlyExecutableFilesInPath) {
    EXPECT_TRUE(DesktopPowerSettings::findInPath("sh"));
    EXPECT_FALSE(DesktopPowerSettings::findInPath("no-such-program-velka"));
}

}  // namespace
}  // namespace platform
