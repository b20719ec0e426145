#include "focus/FocusShortcutInstaller.h"

#include <gtest/gtest.h>

#include <mutex>

#include "app/AppTestServices.h"
#include "focus/ShortcutsTool.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace focus {
namespace {

using State = FocusShortcutInstaller::State;
using Mode = FocusMonitor::Mode;

// Members are built in the order written and destroyed in reverse. The tool needs the home folder
// of services, and the installer's pause callback uses mutex and pauses, so the installer has to
// stay below them.
class FocusShortcutInstallerTest : public ::testing::Test {
protected:
    FocusShortcutInstallerTest() { services.useTurkish(); }

    // Relies on install() having set state to working before it returns; otherwise an opened or
    // failed result left from an earlier run would end the wait at once. The assertion leaves this
    // helper but not the calling test.
    void installAndWait(const std::vector<Mode>& modes) {
        installer.install(modes);
        ASSERT_TRUE(loop.runUntil([&] { return installer.state->kind != State::Kind::working; }));
    }
    // Returns a copy made under the lock, so the comparison never reads a vector that the pause
    // callback is still filling.
    std::vector<double> pausesTaken() {
        std::lock_guard guard(mutex);
        return pauses;
    }

    testsupport::LogTail log;
    apptest::AppTestServices services;
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    focustest::ShortcutsTool tool{services.home.path()};
    FocusShortcuts shortcuts{tool.path()};
    std::mutex mutex;
    std::vector<double> pauses;
    // The last argument takes the place of a real sleep: it notes the requested seconds and
    // returns at once, so retries cost no test time.
    FocusShortcutInstaller installer{loop, shortcuts, workspace, services.home.path() / "tmp",
                                     [this](double s) {
                                         std::lock_guard guard(mutex);
                                         pauses.push_back(s);
                                     }};
    // work carries an alternate name and sleep has none, which lets the tests cover both ways of
    // naming a shortcut.
    Mode work{"com.apple.focus.work", "İş", "briefcase.fill", ui::Color::teal, "Work"};
    Mode sleep{"com.apple.sleep.sleep-mode", "Uyku", "bed.double.fill", ui::Color::teal,
               std::nullopt};
};

TEST_F(FocusShortcutInstallerTest, MakesTheMissingShortcutsInOrder) {
    std::vector<std::string> names;
    // Names come mode by mode in the order given, with the on shortcut before the off one.
    for (const auto& item : installer.missing({work, sleep})) names.push_back(item.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Velka Notch Aç – İş", "Velka Notch Kapat – İş",
                                        "Velka Notch Aç – Uyku", "Velka Notch Kapat – Uyku"}));
    // An old shortcut, or one under the alternate name, counts as present.
    tool.setInstalled({"Tobrel Aç – İş", "Velka Notch Off – Work"});
    // One Turkish name covers on and one English name covers off, whatever the interface language.
    // missing() listed an empty set just before, so this also needs a fresh listing instead of the
    // cached one.
    EXPECT_TRUE(installer.missing({work}).empty());
    services.useEnglish();
    tool.setInstalled({});
    // Index 1 is the off shortcut. The prefix follows the switch to English, but sleep has no
    // alternate name, so its Turkish name stays.
    EXPECT_EQ(installer.missing({sleep})[1].name, "Velka Notch Off – Uyku");
}

TEST_F(FocusShortcutInstallerTest, FileHoldsOneFocusActionWithTheDirectionsColour) {
    for (bool enable : {true, false}) {
        const auto plist = FocusShortcutInstaller::workflow({"x", work, enable});
        // Encoding and decoding again checks the values that survive the binary format, not just
        // the tree in memory.
        const auto decoded =
            platform::decodePropertyList(platform::encodeBinaryPropertyList(plist));
        ASSERT_TRUE(decoded);
        // Pins the number of top-level keys, so adding or dropping one has to be matched here.
        ASSERT_EQ(decoded->dictionary()->size(), 11u);
        const auto& action = decoded->find("WFWorkflowActions")->array()->at(0);
        EXPECT_EQ(*action.find("WFWorkflowActionIdentifier")->string(),
                  "is.workflow.actions.dnd.set");
        const auto* parameters = action.find("WFWorkflowActionParameters");
        EXPECT_EQ(*parameters->find("Enabled")->boolean(), enable);
        EXPECT_EQ(*parameters->find("FocusModes")->find("Identifier")->string(), work.id);
        EXPECT_EQ(*parameters->find("FocusModes")->find("DisplayString")->string(), "İş");
        // The colour is what tells the two directions apart at a glance. Both numbers exceed
        // 2147483647, so the value must not pass through a signed 32-bit integer.
        EXPECT_EQ(*decoded->find("WFWorkflowIcon")->find("WFWorkflowIconStartColor")->integer(),
                  enable ? 4282601983 : 2846468607);
        EXPECT_EQ(*decoded->find("WFWorkflowMinimumClientVersion")->integer(), 900);
    }
}

TEST_F(FocusShortcutInstallerTest, SignedFileNamesStayInTheWorkingFolder) {
    const std::filesystem::path folder = "/tmp/VelkaNotch-Kestirmeler";
    // The mode's name is free text that ends up in a file name, so these samples try path
    // separators, parent steps and control characters.
    for (const std::string& name : std::vector<std::string>{
             "Velka Notch Aç – ../../.ssh/x", "Velka Notch Aç – a/b", "a\nb\x01", ".."}) {
        const auto path = FocusShortcutInstaller::signedPath({name, work, true}, folder);
        EXPECT_EQ(path.parent_path(), folder) << name;
        EXPECT_EQ(path.filename().string().find(".."), std::string::npos) << name;
        // The cast matters where char is signed: the UTF-8 bytes of ç or the dash would otherwise
        // be negative and fail the comparison.
        for (char c : path.filename().string())
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    }
    // An ordinary name keeps its blanks, dash and Turkish letters and just gains the extension.
    EXPECT_EQ(
        FocusShortcutInstaller::signedPath({"Velka Notch Aç – İş", work, true}, folder).filename(),
        "Velka Notch Aç – İş.shortcut");
}

TEST_F(FocusShortcutInstallerTest, SignsOpensSpacedAndReportsTheCount) {
    // Two modes need four shortcuts; with this one present, three are left to sign.
    tool.setInstalled({"Velka Notch Aç – İş"});
    // Something of an earlier run is cleared away.
    ASSERT_TRUE(rt::createDirectories(installer.workingFolder()));
    ASSERT_TRUE(rt::writeFileAtomic(installer.workingFolder() / "old.shortcut", "x"));

    installAndWait({work, sleep});
    // The state changes once signing is over, not when the last file has been opened: here it
    // already says 3 while one file has been handed over.
    EXPECT_EQ(*installer.state, State::opened(3));
    // The first opens at once, the others 2.5 s apart.
    EXPECT_EQ(workspace.calls().size(), 1u);
    // 2.4 s is just short of the gap; the next 0.1 s completes 2.5 s and releases the second file.
    loop.advance(rt::seconds(2.4));
    EXPECT_EQ(workspace.calls().size(), 1u);
    loop.advance(rt::seconds(0.1));
    EXPECT_EQ(workspace.calls().size(), 2u);
    loop.advance(rt::seconds(2.5));
    ASSERT_EQ(workspace.calls().size(), 3u);
    EXPECT_EQ(workspace.calls()[0].arguments[0],
              (installer.workingFolder() / "Velka Notch Kapat – İş.shortcut").string());
    EXPECT_EQ(workspace.calls()[2].arguments[0],
              (installer.workingFolder() / "Velka Notch Kapat – Uyku.shortcut").string());

    // Only the signed files are left.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(installer.workingFolder()))
        left.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sort first. The order is by bytes, which puts Uyku (U is
    // 0x55) before İş (İ starts with 0xC4).
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Velka Notch Aç – Uyku.shortcut",
                                              "Velka Notch Kapat – Uyku.shortcut",
                                              "Velka Notch Kapat – İş.shortcut"}));
    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "odak kestirmeleri: 3 eksik, 3 imzalandı"),
              lines.end());
}

TEST_F(FocusShortcutInstallerTest, RetriesSigningTwiceAndFailsWhenNoneIsSigned) {
    tool.setInstalled({"Velka Notch Kapat – İş"});
    // With 3 the first two attempts fail and the third succeeds, giving the pauses of 1.5 s and 3
    // s checked below.
    tool.setSignAfter(3);
    installAndWait({work});
    EXPECT_EQ(*installer.state, State::opened(1));
    EXPECT_EQ(pausesTaken(), (std::vector<double>{1.5, 3.0}));

    // With 0 no attempt succeeds. The installed list is unchanged, so the on shortcut is still
    // missing and there is something to fail at.
    tool.setSignAfter(0);
    installAndWait({work});
    EXPECT_EQ(installer.state->kind, State::Kind::failed);

    // Nothing missing: opened(0) and nothing opened.
    workspace.clearCalls();
    tool.setInstalled({"Velka Notch Kapat – İş", "Velka Notch Aç – İş"});
    installAndWait({work});
    EXPECT_EQ(*installer.state, State::opened(0));
    EXPECT_TRUE(workspace.calls().empty());
}

TEST_F(FocusShortcutInstallerTest, ASecondInstallWhileWorkingIsDropped) {
    installer.install({work});
    // The loop has not run since the first call, so state is still working. The result of 2 is on
    // and off for work; the dropped request would have made it 4.
    installer.install({work, sleep});
    ASSERT_TRUE(loop.runUntil([&] { return installer.state->kind != State::Kind::working; }));
    EXPECT_EQ(*installer.state, State::opened(2));
}

}  // namespace
}  // namespace focus
