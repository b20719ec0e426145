// The Linux machine's own description: os-release and the DMI tables from a
// fixture folder, with the firmware's placeholder texts and hostile files.
#include "platform/desktop/session/DesktopSystemInfo.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the file is complete on
// disk before the code under test opens it. Folders come first because ofstream does not create
// them.
void writeInfoFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Covers what the parser keeps and what it drops. An entry survives with either kind of quotes,
// with none, with spaces around it or with a carriage return at its end; a quote left open, a
// lowercase key or a missing key loses the whole line.
TEST(DesktopSystemInfoTest, ReadsOsReleaseQuotedAndPlain) {
    // The CONTROL literal is split after \x01 on purpose: a hex escape takes in every hex digit
    // that follows, so "\x01b" would be the single byte 0x1b.
    const auto values = DesktopSystemInfo::parseOsRelease(
        "# comment\n"
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
        "NAME='Debian'\n"
        "VERSION_ID=12\n"
        "ESCAPED=\"say \\\"hi\\\" \\\\ \\$HOME\"\n"
        "UNCLOSED=\"no end\n"
        "lower=ignored\n"
        "=nokey\n"
        "  INDENTED=yes  \r\n"
        "CONTROL=\"a\x01"
        "b\"\n");
    EXPECT_EQ(values.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(values.at("NAME"), "Debian");
    EXPECT_EQ(values.at("VERSION_ID"), "12");
    EXPECT_EQ(values.at("ESCAPED"), "say \"hi\" \\ $HOME");
    EXPECT_EQ(values.at("INDENTED"), "yes");
    // Only the control byte is removed; the entry itself is kept.
    EXPECT_EQ(values.at("CONTROL"), "ab");
    EXPECT_FALSE(values.contains("UNCLOSED"));
    EXPECT_FALSE(values.contains("lower"));
    // The six are the keys checked above. The count also proves that the comment and the "=nokey"
    // line added nothing.
    EXPECT_EQ(values.size(), 6u);
}

TEST(DesktopSystemInfoTest, ChassisKinds) {
    // The text must be a number from end to end: "9x" does not pass as 9, and a sign or a number
    // too long is unknown. A well-formed number can be unknown as well, as "2" shows, which
    // differs from the "other" that "17" gives.
    const struct {
        const char* type;
        DesktopSystemInfo::Chassis kind;
    } rows[] = {{"9", DesktopSystemInfo::Chassis::laptop},
                {"10", DesktopSystemInfo::Chassis::laptop},
                {"31", DesktopSystemInfo::Chassis::laptop},
                {"3", DesktopSystemInfo::Chassis::desktop},
                {"7", DesktopSystemInfo::Chassis::desktop},
                {"35", DesktopSystemInfo::Chassis::desktop},
                {"17", DesktopSystemInfo::Chassis::other},
                {"2", DesktopSystemInfo::Chassis::unknown},
                {"", DesktopSystemInfo::Chassis::unknown},
                {"9x", DesktopSystemInfo::Chassis::unknown},
                {"-9", DesktopSystemInfo::Chassis::unknown},
                {"99999999999", DesktopSystemInfo::Chassis::unknown}};
    // The type is printed in quotes so that a failure of the empty row can be recognised.
    for (const auto& row : rows)
        EXPECT_EQ(DesktopSystemInfo::chassisOf(row.type), row.kind) << "'" << row.type << "'";
}

// One machine as its firmware describes it. An empty vendor, product or version means that the
// file is not written at all, and an empty model means that no usable name is expected. The name
// becomes part of the test's name, so it may hold only letters and digits.
struct ModelRow {
    const char* name;
    const char* vendor;
    const char* product;
    const char* version;
    const char* model;
};

class DesktopSystemInfoModel : public testing::TestWithParam<ModelRow> {};

TEST_P(DesktopSystemInfoModel, NamesTheMachine) {
    testsupport::TempHome home;
    const auto dmi = home.path() / "dmi";
    const auto& row = GetParam();
    if (*row.vendor) writeInfoFile(dmi / "sys_vendor", std::string(row.vendor) + "\n");
    if (*row.product) writeInfoFile(dmi / "product_name", std::string(row.product) + "\n");
    if (*row.version) writeInfoFile(dmi / "product_version", std::string(row.version) + "\n");
    // The os-release path does not exist, so the answer rests on the DMI folder alone.
    DesktopSystemInfo info({{home.path() / "none"}, dmi});
    EXPECT_EQ(info.hardwareModel(), row.model);
}

// The version replaces the product name for LENOVO only: the QEMU row has a version too, yet keeps
// its product name. Filler texts count as no name and give an empty model.
const ModelRow kModels[] = {
    ModelRow{"Plain", "Dell Inc.", "XPS 13 9310", "", "XPS 13 9310"},
    ModelRow{"LenovoVersionNamesIt", "LENOVO", "20XW0026GE", "ThinkPad X1 Carbon Gen 9",
             "ThinkPad X1 Carbon Gen 9"},
    ModelRow{"LenovoWithoutVersion", "LENOVO", "20XW0026GE", "", "20XW0026GE"},
    ModelRow{"PlaceholderName", "System manufacturer", "System Product Name", "System Version", ""},
    ModelRow{"OemFiller", "To Be Filled By O.E.M.", "To Be Filled By O.E.M.", "", ""},
    ModelRow{"VirtualMachine", "QEMU", "Standard PC (Q35 + ICH9, 2009)", "pc-q35-7.2",
             "Standard PC (Q35 + ICH9, 2009)"},
    ModelRow{"Nothing", "", "", "", ""}};

INSTANTIATE_TEST_SUITE_P(Table, DesktopSystemInfoModel, testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopSystemInfoTest, ReadsTheFixtureMachineAndAnswersACurrentMacsVersion) {
    testsupport::TempHome home;
    const auto root = home.path();
    writeInfoFile(root / "etc/os-release",
          "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n");
    writeInfoFile(root / "dmi/sys_vendor", "Framework\n");
    writeInfoFile(root / "dmi/product_name", "Laptop (13th Gen Intel Core)\n");
    writeInfoFile(root / "dmi/chassis_type", "10\n");
    // The first os-release path is missing, so the values must come from the second.
    DesktopSystemInfo info({{root / "etc/missing", root / "etc/os-release"}, root / "dmi"});
    EXPECT_EQ(info.operatingSystemName(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(info.operatingSystemRelease(), "12");
    EXPECT_EQ(info.hardwareVendor(), "Framework");
    EXPECT_EQ(info.hardwareModel(), "Laptop (13th Gen Intel Core)");
    EXPECT_EQ(info.chassis(), DesktopSystemInfo::Chassis::laptop);
    // Choices made by the Mac's version follow a current Mac, whatever the
    // distribution's number.
    EXPECT_EQ(info.operatingSystemVersion(), DesktopSystemInfo::kMacVersion);
    EXPECT_TRUE(info.isOperatingSystemAtLeast({26, 0, 0}));
    EXPECT_EQ(info.processIdentifier(), int(::getpid()));
    EXPECT_EQ(info.environment("HOME"), root.string());
    // An unset variable gives no value.
    EXPECT_FALSE(info.environment("VELKA_NO_SUCH_VARIABLE"));
}

// Each file is wrong in its own way, and each must read as empty without an error or a hang.
TEST(DesktopSystemInfoTest, FilesThatAreNotSmallRegularFilesReadAsNothing) {
    testsupport::TempHome home;
    const auto root = home.path();
    fs::create_directories(root / "dmi");
    ASSERT_EQ(::mkfifo((root / "dmi/product_name").c_str(), 0600), 0);  // would block a plain open
    fs::create_directories(root / "dmi/sys_vendor");                    // a folder
    // The value is well-formed but far too long; the file is dropped whole, so the name is empty
    // and not a shortened one.
    writeInfoFile(root / "os-release", "NAME=\"" + std::string(70000, 'x') + "\"\n");
    writeInfoFile(root / "dmi/product_version", std::string(300, 'v') + "\nsecond line\n");
    DesktopSystemInfo info({{root / "os-release"}, root / "dmi"});
    EXPECT_EQ(info.operatingSystemName(), "");
    EXPECT_EQ(info.hardwareVendor(), "");
    // The product name is a pipe, and the version does not step in for it.
    EXPECT_EQ(info.hardwareModel(), "");
    EXPECT_EQ(info.chassis(), DesktopSystemInfo::Chassis::unknown);
}

// The loop stops at 200 bytes, which is 100 characters and above the limit of 128 bytes. Every
// character takes two bytes, so an odd size could only come from one cut in half.
TEST(DesktopSystemInfoTest, LongValuesAreCutAtACharacter) {
    testsupport::TempHome home;
    std::string name;
    while (name.size() < 200) name += "ğ";  // two bytes each
    writeInfoFile(home.path() / "dmi/product_name", name + "\n");
    DesktopSystemInfo info({{}, home.path() / "dmi"});
    EXPECT_LE(info.hardwareModel().size(), 128u);
    EXPECT_EQ(info.hardwareModel().size() % 2, 0u);
    EXPECT_EQ(info.hardwareModel().substr(0, 4), "ğğ");
}

}  // namespace
}  // namespace platform
