/*
 * Drives the clipboard picker's model without a window, on top of a real store with twelve entries
 * in a temporary folder. The query narrows the results, the selection is an index into them, and
 * submit hands the selected item to the choose callback.
 */
#include "tools/ClipboardPicker.h"

#include <gtest/gtest.h>

#include "SearchTestEnv.h"
#include "platform/sim/SimPasteboard.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

using tools::ClipboardItem;
using Kind = ClipboardItem::Kind;

class ClipboardPickerTest : public testing::Test {
protected:
    void SetUp() override {
        searchtest::useLanguage("tr");
        // Added from 12 down to 1 because the newest entry comes first, which puts "item 1" at
        // index 0.
        for (int i = 12; i >= 1; --i)
            store.add({"ID" + std::to_string(i),
                       Kind::text,
                       "item " + std::to_string(i),
                       {},
                       loop.wallNow(),
                       {}});
    }
    // Each member below uses earlier ones, so the order of declaration matters.
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::SimPasteboard pasteboard;
    tools::ClipboardStore store{loop, pasteboard, home.path() / "Clipboard"};
    tools::ClipboardPickerModel model{store};
};

TEST_F(ClipboardPickerTest, MovesWithinTheResultsAndTypingSelectsTheFirst) {
    model.move(-1);
    EXPECT_EQ(*model.selection(), 0);
    // Movement stops at the ends: 20 steps from index 0 end at 11, the last of twelve.
    model.move(20);
    EXPECT_EQ(*model.selection(), 11);
    model.setQuery("item  1");  // two blanks separate like one
    EXPECT_EQ(*model.selection(), 0);
    EXPECT_EQ(model.results().size(), 4u);  // 1, 10, 11, 12
    model.move(2);
    model.setQuery("item  1");
    EXPECT_EQ(*model.selection(), 2);  // the same text keeps the selection
}

TEST_F(ClipboardPickerTest, SubmitChoosesTheSelectedResultOnlyWhileItExists) {
    std::vector<std::string> chosen;
    model.choose = [&](const ClipboardItem& item) { chosen.push_back(item.text); };
    // "item 12" contains both words as well; "item 2" is chosen because it comes first.
    model.setQuery("ITEM 2");
    model.submit();
    model.setQuery("");
    model.setSelection(11);
    store.clear();  // the history shrank under the selection
    model.submit();
    EXPECT_EQ(chosen, std::vector<std::string>{"item 2"});
}

}  // namespace
