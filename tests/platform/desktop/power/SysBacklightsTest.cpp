// The machine's backlights from a fixture /sys: which display backlight the
// kernel's tools would take, what the attribute files may hold, and the
// watch that reports a level changed by another program.
#include "platform/desktop/power/SysBacklights.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

void writeAttribute(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// One device of a class: its maximum, its level and, for display
// backlights, its type.
void device(const fs::path& root, const std::string& subsystem, const std::string& name,
            const std::string& max, const std::string& level, const std::string& type = {}) {
    const fs::path folder = root / "class" / subsystem / name;
    writeAttribute(folder / "max_brightness", max);
    writeAttribute(folder / "brightness", level);
    if (!type.empty()) writeAttribute(folder / "type", type + "\n");
}

struct NumberCase {
    const char* name;
    std::string text;
    std::optional<uint32_t> value;
};

class SysfsNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(SysfsNumbers, ReadOnlyPlainDecimals) {
    EXPECT_EQ(sysfs::parseUnsigned(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SysfsNumbers,
    testing::Values(NumberCase{"plain", "937\n", 937}, NumberCase{"noNewline", "12", 12},
                    NumberCase{"zero", "0\n", 0}, NumberCase{"largest", "4294967295\n", UINT32_MAX},
                    NumberCase{"beyond32Bits", "4294967296\n", std::nullopt},
                    NumberCase{"negative", "-1\n", std::nullopt}, NumberCase{"empty", "", std::nullopt},
                    NumberCase{"twoNumbers", "1 2\n", std::nullopt},
                    NumberCase{"hex", "0x10\n", std::nullopt},
                    NumberCase{"elevenDigits", "00000000001", std::nullopt},
                    NumberCase{"text", "max\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class SysBacklightsTest : public testing::Test {
protected:
    testsupport::TempHome home;
    fs::path root = home.path() / "sys";
};

TEST_F(SysBacklightsTest, TheKernelsPreferredDisplayBacklightIsTaken) {
    EXPECT_FALSE(sysfs::preferredBacklight(root));
    device(root, "backlight", "acpi_video0", "15", "7", "firmware");
    device(root, "backlight", "intel_backlight", "96000", "48000", "raw");
    device(root, "backlight", "dell_backlight", "10", "3", "platform");
    auto chosen = sysfs::preferredBacklight(root);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "acpi_video0");
    EXPECT_EQ(chosen->subsystem, "backlight");

    fs::remove_all(root / "class/backlight/acpi_video0");
    EXPECT_EQ(sysfs::preferredBacklight(root)->name, "dell_backlight");
    fs::remove_all(root / "class/backlight/dell_backlight");
    chosen = sysfs::preferredBacklight(root);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, "intel_backlight");
    EXPECT_EQ(chosen->maxBrightness, 96000u);
    EXPECT_DOUBLE_EQ(*chosen->level(), 0.5);
    EXPECT_EQ(chosen->valueFor(0.25), 24000u);
    EXPECT_EQ(chosen->valueFor(1.7), 96000u);
    EXPECT_EQ(chosen->valueFor(-1), 0u);
}

TEST_F(SysBacklightsTest, DevicesThatCannotBeReadAreNotOffered) {
    // No maximum, a maximum of 0, an unknown type, and a folder where the
    // maximum should be: none of them is a backlight to drive.
    device(root, "backlight", "a_nomax", "", "3", "raw");
    device(root, "backlight", "b_zero", "0\n", "0", "raw");
    device(root, "backlight", "c_odd", "10", "3", "something");
    fs::create_directories(root / "class/backlight/d_dir/max_brightness");
    EXPECT_FALSE(sysfs::preferredBacklight(root));

    // A level above the maximum is not believed.
    device(root, "backlight", "e_high", "10", "11", "raw");
    auto high = sysfs::preferredBacklight(root);
    ASSERT_TRUE(high);
    EXPECT_FALSE(high->level());
}

TEST_F(SysBacklightsTest, TheKeyboardBacklightIsTheLedNamedSo) {
    device(root, "leds", "input3::capslock", "1", "0");
    EXPECT_FALSE(sysfs::keyboardBacklight(root));
    device(root, "leds", "tpacpi::kbd_backlight", "2", "1");
    auto keyboard = sysfs::keyboardBacklight(root);
    ASSERT_TRUE(keyboard);
    EXPECT_EQ(keyboard->subsystem, "leds");
    EXPECT_EQ(keyboard->name, "tpacpi::kbd_backlight");
    EXPECT_DOUBLE_EQ(*keyboard->level(), 0.5);
}

TEST_F(SysBacklightsTest, TheWatchReportsChangesByOtherProgramsOnly) {
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    device(root, "backlight", "intel_backlight", "100", "40", "raw");
    auto chosen = sysfs::preferredBacklight(root);
    ASSERT_TRUE(chosen);
    std::vector<double> seen;
    BacklightWatch watch(loop, *chosen, [&](double level) { seen.push_back(level); });
    ASSERT_TRUE(watch.active());
    EXPECT_DOUBLE_EQ(*watch.lastLevel(), 0.4);

    writeAttribute(chosen->folder / "brightness", "55\n");
    ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }, std::chrono::seconds(10)));
    EXPECT_DOUBLE_EQ(seen.back(), 0.55);

    // The same value written again, and another file of the folder, are no
    // change.
    writeAttribute(chosen->folder / "brightness", "55\n");
    writeAttribute(chosen->folder / "uevent", "x\n");
    // A file replaced whole (as a fixture or an editor does) still counts.
    writeAttribute(chosen->folder / "brightness.new", "70\n");
    fs::rename(chosen->folder / "brightness.new", chosen->folder / "brightness");
    ASSERT_TRUE(loop.runUntil([&] { return seen.size() >= 2; }, std::chrono::seconds(10)));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_DOUBLE_EQ(seen.back(), 0.7);
}

}  // namespace
}  // namespace platform
