/*
 * Verifies the text outline that FocusOutline::report makes of two JSON files in a folder. The
 * tests write the files below a temporary home, call report and compare the whole text, so
 * indentation, key order and the hiding of values are all fixed. A file that cannot be outlined
 * turns into a single line and leaves the other file's part intact.
 */
#include "app/FocusOutline.h"

#include <gtest/gtest.h>

#include "rt/Files.h"
#include "support/TestEnv.h"

namespace app {
namespace {

// Keys come out sorted, whatever their order in the file. Numbers, booleans, identifiers, the
// reason and the timestamp keep their values, while the strings under "name" and "title" are
// reduced to their type, so a device or focus name given by its owner does not reach the report.
TEST(FocusOutline, OutlinesBothFilesHidingPersonalText) {
    testsupport::TempHome home;
    const auto folder = FocusOutline::databaseFolder(home.path());
    EXPECT_EQ(folder, home.path() / "Library/DoNotDisturb/DB");
    ASSERT_TRUE(rt::createDirectories(folder));
    ASSERT_TRUE(rt::writeFileAtomic(folder / "Assertions.json", R"({
        "data": [{
            "storeAssertionRecords": [{
                "assertionDetails": {"assertionDetailsModeIdentifier": "com.apple.donotdisturb.mode.default",
                                     "assertionDetailsReason": "user-action"},
                "assertionStartDateTimestamp": 757000000.5,
                "assertionSource": {"assertionClientIdentifier": "com.apple.controlcenter"}
            }],
            "name": "Ayşe'nin iPhone'u",
            "enabled": true,
            "count": 3,
            "note": null
        }],
        "header": {"version": 2, "timestamp": "2026-01-05"}
    })"));
    // Ten elements show the limit on arrays: the outline gives the full count, [10], but prints
    // only #0 to #3.
    ASSERT_TRUE(rt::writeFileAtomic(folder / "ModeConfigurations.json",
                                    R"({"modes": [0,1,2,3,4,5,6,7,8,9], "modeIdentifier": "work", "title": "İş"})"));

    // The comparison covers the complete text, so a personal string that slipped through anywhere
    // would fail it. The last line has no newline after it.
    EXPECT_EQ(FocusOutline::report(folder),
              "Assertions.json: {\n"
              "  data: [1]\n"
              "    #0: {\n"
              "      count = 3\n"
              "      enabled = true\n"
              "      name = <String>\n"
              "      note = <Null>\n"
              "      storeAssertionRecords: [1]\n"
              "        #0: {\n"
              "          assertionDetails: {\n"
              "            assertionDetailsModeIdentifier = com.apple.donotdisturb.mode.default\n"
              "            assertionDetailsReason = user-action\n"
              "          }\n"
              "          assertionSource: {\n"
              "            assertionClientIdentifier = com.apple.controlcenter\n"
              "          }\n"
              "          assertionStartDateTimestamp = 757000000.5\n"
              "        }\n"
              "    }\n"
              "  header: {\n"
              "    timestamp = 2026-01-05\n"
              "    version = 2\n"
              "  }\n"
              "}\n"
              "ModeConfigurations.json: {\n"
              "  modeIdentifier = work\n"
              "  modes: [10]\n"
              "    #0 = 0\n"
              "    #1 = 1\n"
              "    #2 = 2\n"
              "    #3 = 3\n"
              "  title = <String>\n"
              "}");
}

TEST(FocusOutline, UnreadableFilesBecomeOneLineEach) {
    testsupport::TempHome home;
    const auto folder = FocusOutline::databaseFolder(home.path());
    ASSERT_TRUE(rt::createDirectories(folder));
    ASSERT_TRUE(rt::writeFileAtomic(folder / "ModeConfigurations.json", "5"));  // a bare value
    // Assertions.json has not been written yet, so a missing file and a file holding a bare number
    // end in the same line.
    EXPECT_EQ(FocusOutline::report(folder), "Assertions.json: okunamadı\nModeConfigurations.json: okunamadı");
    // Cut off after the colon, so it is not valid JSON.
    ASSERT_TRUE(rt::writeFileAtomic(folder / "Assertions.json", "{\"a\": "));
    ASSERT_TRUE(rt::writeFileAtomic(folder / "ModeConfigurations.json", "[]"));
    // An empty array at the top level is accepted and shown as [0], unlike the bare number before
    // it.
    EXPECT_EQ(FocusOutline::report(folder), "Assertions.json: okunamadı\nModeConfigurations.json: [0]");
    // Deeper than any real file: once overflowed the stack of the walk.
    ASSERT_TRUE(rt::writeFileAtomic(folder / "Assertions.json",
                                    std::string(100000, '[') + std::string(100000, ']')));
    // 100000 nested arrays are reported as unreadable, and the second file is still outlined after
    // them.
    EXPECT_EQ(FocusOutline::report(folder), "Assertions.json: okunamadı\nModeConfigurations.json: [0]");
}

}  // namespace
}  // namespace app
