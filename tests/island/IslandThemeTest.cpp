/*
 * Checks when the island takes its glass look, which depends on the system version, the theme
 * setting and the icon appearance. All three live in one simulated machine shared by the process,
 * so a test calls machine() to reset them before setting its own values and asking glass().
 */
#include "island/IslandTheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IslandTestSupport.h"

namespace island {
namespace {

TEST(IslandThemeTest, SettingWinsOverTheSystemOnlyWhereGlassExists) {
    struct Row {
        const char* name;
        platform::OperatingSystemVersion os;
        std::string setting;
        std::optional<std::string> appearance;  // in the global domain
        bool glass;
    };
    // The version decides first: below 26 nothing gives glass. Then an exact "glass" or "classic"
    // settles it, and other settings leave it to the appearance, so "CLASSIC" with "Clear" ends up
    // as glass.
    const Row rows[] = {
        {"glass setting", {26, 0, 0}, "glass", std::nullopt, true},
        {"classic setting beats a clear system", {26, 0, 0}, "classic", "ClearDark", false},
        {"system, clear icons", {26, 1, 0}, "system", "ClearLight", true},
        {"system, tinted icons", {27, 0, 0}, "system", "TintedDark", true},
        {"system, plain dark icons", {26, 0, 0}, "system", "Dark", false},
        {"system, no appearance", {26, 0, 0}, "system", std::nullopt, false},
        {"matching is case-sensitive", {26, 0, 0}, "system", "clear", false},
        {"another case of glass falls to the system", {26, 0, 0}, "Glass", std::nullopt, false},
        {"another case of classic falls to the system", {26, 0, 0}, "CLASSIC", "Clear", true},
        {"below 26 even with the glass setting", {15, 6, 0}, "glass", "Clear", false},
        {"below 26 with a clear system", {25, 9, 9}, "system", "Clear", false},
    };
    for (const Row& row : rows) {
        auto& m = islandtest::machine();
        m.system.setOperatingSystemVersion(row.os);
        IslandTheme::setting = row.setting;
        // Without a value the key stays absent, as the reset above left it.
        if (row.appearance) m.defaults.global().set("AppleIconAppearanceTheme", *row.appearance);
        EXPECT_EQ(IslandTheme::glass(), row.glass) << row.name;
    }
}

TEST(IslandThemeTest, AnAppearanceThatIsNotTextCountsAsMissing) {
    auto& m = islandtest::machine();
    m.defaults.standard().set("AppleIconAppearanceTheme", 1);
    EXPECT_FALSE(IslandTheme::glass());
    // Same key and domain, now with text: this shows the number was refused for its type.
    m.defaults.standard().set("AppleIconAppearanceTheme", "TintedLight");
    EXPECT_TRUE(IslandTheme::glass());
}

}  // namespace
}  // namespace island
