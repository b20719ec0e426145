/*
 * Checks how installed shortcut names are matched to a focus mode and a direction, how new names
 * are prefixed, and how the tool's listing is cached. find() works on plain lists and needs no
 * tool, while names() and runTool() start the simulated one. The cache test passes in its own
 * clock, so time moves only when the test moves it.
 */
#include "focus/FocusShortcuts.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "focus/ShortcutsTool.h"

namespace focus {
namespace {

TEST(FocusShortcuts, FindsTheShortcutOfAModeAndADirection) {
    const std::vector<std::string> work{"İş", "Work"};
    const std::vector<std::string> sleep{"Uyku"};
    const std::vector<std::string> reading{"Okuma"};
    struct Row {
        const char* name;
        std::string installed;
        std::vector<std::string> modeNames;
        bool foundOn, foundOff;
    };
    // The prefix must match exactly, including case and blanks, while the rest is trimmed and
    // compared without case: "   İŞ  " equals "İş". The whole rest has to match, so "Workout" is
    // not "Work".
    const Row rows[] = {
        {"Turkish on-prefix", "Velka Notch Aç – İş", work, true, false},
        {"English on-prefix, alternate name", "Velka Notch On – Work", work, true, false},
        {"off-prefix", "Velka Notch Kapat – İş", work, false, true},
        {"old colon prefix", "Tobrel Aç: Uyku", sleep, true, false},
        {"old hyphen prefix", "Tobrel Aç - Uyku", sleep, true, false},
        {"old prefix without blanks", "Tobrel Aç-Uyku", sleep, false, false},
        {"prefix in lower case", "velka notch aç – İş", work, false, false},
        {"rest normalised", "Velka Notch Aç –   İŞ  ", work, true, false},
        {"a longer name is another mode", "Velka Notch On – Workout", work, false, false},
        {"a name with a word more is another mode", "Velka Notch Aç – Okuma listesi", reading,
         false, false},
        {"a shorter name is another mode", "Velka Notch Aç – İ", work, false, false},
    };
    for (const auto& row : rows) {
        // Both directions are asked for each row, so an on shortcut that also answered for off
        // would be caught.
        EXPECT_EQ(FocusShortcuts::find(true, row.modeNames, {row.installed}).has_value(),
                  row.foundOn)
            << row.name;
        EXPECT_EQ(FocusShortcuts::find(false, row.modeNames, {row.installed}).has_value(),
                  row.foundOff)
            << row.name;
    }
    // The first installed name that matches wins; non-matching ones are passed over.
    EXPECT_EQ(FocusShortcuts::find(
                  true, work, {"Velka Notch Aç – Uyku", "Tobrel Aç – Work", "Velka Notch Aç – İş"}),
              "Tobrel Aç – Work");
}

TEST(FocusShortcuts, NewPrefixesFollowTheInterfaceLanguage) {
    apptest::AppTestServices services;
    services.useTurkish();
    // The prefix ends with a blank, so a mode name can be appended directly.
    EXPECT_EQ(FocusShortcuts::newOpenPrefix(), "Velka Notch Aç – ");
    EXPECT_EQ(FocusShortcuts::newClosePrefix(), "Velka Notch Kapat – ");
    // The language changes while services lives on, so the prefixes must be looked up on each call
    // and not kept from the first.
    services.useEnglish();
    EXPECT_EQ(FocusShortcuts::newOpenPrefix(), "Velka Notch On – ");
    EXPECT_EQ(FocusShortcuts::newClosePrefix(), "Velka Notch Off – ");
}

TEST(FocusShortcuts, ListingIsCachedFor15Seconds) {
    testsupport::TempHome home;
    focustest::ShortcutsTool tool(home.path());
    tool.setInstalled({"  Velka Notch Aç – İş\t", "Other"});
    rt::MonoTime now{};
    FocusShortcuts shortcuts(tool.path(), [&] { return now; });

    // Blanks and tabs around a listed name are stripped.
    EXPECT_EQ(shortcuts.names(false), (std::vector<std::string>{"Velka Notch Aç – İş", "Other"}));
    tool.setInstalled({"Changed"});
    now += std::chrono::seconds(14);
    // Still the two old names, although the tool would now answer with one.
    EXPECT_EQ(shortcuts.names(false).size(), 2u);
    // Passing true skips the cache and restarts its 15 seconds.
    EXPECT_EQ(shortcuts.names(true), (std::vector<std::string>{"Changed"}));
    now += std::chrono::seconds(14);  // 14 s after the fresh listing
    EXPECT_EQ(shortcuts.names(false), (std::vector<std::string>{"Changed"}));
    // Five reads of time and names so far, yet the tool ran twice: once to fill the cache and once
    // when forced.
    EXPECT_EQ(tool.calls(), (std::vector<std::string>{"list", "list"}));
    // 14 + 1 makes exactly 15 s, at which age the listing already counts as stale.
    now += std::chrono::seconds(1);
    shortcuts.names(false);
    EXPECT_EQ(tool.calls().size(), 3u);

    // A missing tool lists nothing, and that is cached too.
    FocusShortcuts missing(home.path() / "nowhere", [&] { return now; });
    EXPECT_TRUE(missing.names(false).empty());
    // No value means the tool could not be started; below, a non-zero exit status gives the same
    // result.
    EXPECT_FALSE(missing.runTool({"list"}));
    tool.setRunStatus(3);
    EXPECT_FALSE(shortcuts.runTool({"run", "x"}));
    tool.setRunStatus(0);
    EXPECT_EQ(shortcuts.runTool({"run", "x"}), "");
}

}  // namespace
}  // namespace focus
