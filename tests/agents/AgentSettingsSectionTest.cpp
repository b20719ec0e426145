/*
 * Drives the agents section of the settings through a rendered scene and checks what its buttons
 * and switches do to the model, the settings record and the files on disk. The fixture ties all of
 * them to one temporary home folder, so a click runs from the scene through the model to a real
 * configuration file. Files changed behind the model's back are noticed after refresh, which
 * therefore comes before show.
 */
#include "agents/AgentSettingsSection.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <fstream>

#include "app/AppTestServices.h"
#include "rt/Files.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/controls/Form.h"

namespace agents {
namespace {

using Status = AgentSetup::Status;

class AgentSettingsSectionTest : public testing::Test, public uitest::SceneFixture {
protected:
    // The last test finds its switches by their Turkish labels, so the language must be set before
    // the scene is built.
    AgentSettingsSectionTest() { services.useTurkish(); }
    void show(bool claudeFound = true) {
        host([this, claudeFound] { return ui::Form({AgentSettingsSection(store, model, claudeFound)}); },
             {500, 700}, {.scale = 2});
    }
    // Presses and releases at the centre of the tagged control, then settles and renders so that
    // the next frame lookup sees the new layout.
    void click(const std::string& tag) {
        const auto f = frame(tag);
        ASSERT_TRUE(f) << tag;
        scene->pointer().pressed(f->center());
        scene->pointer().released(f->center());
        settle();
        scene->renderNow();
    }

    apptest::AppTestServices services;
    app::SettingsStore store{services.defaults, services.home.path()};
    std::filesystem::path home = services.home.path();
    AgentSetupModel model{home, "/opt/velka/velkanotch"};
};

TEST_F(AgentSettingsSectionTest, ConnectsAndDisconnectsBothAgentsInTheHomeFolder) {
    EXPECT_EQ(model.claude.value(), Status::notInstalled);
    EXPECT_EQ(model.codex.value(), Status::notInstalled);
    std::filesystem::create_directories(home / ".claude");
    std::filesystem::create_directories(home / ".codex");
    model.refresh();
    show();
    EXPECT_FALSE(frame("Claude Code-disconnect"));
    click("Claude Code-connect");
    EXPECT_EQ(model.claude.value(), Status::connected);
    EXPECT_NE(rt::readFile(model.claudeFile()).value_or("").find("--agent-hook"), std::string::npos);
    click("Codex-connect");
    EXPECT_EQ(model.codex.value(), Status::connected);
    click("Claude Code-disconnect");
    EXPECT_EQ(model.claude.value(), Status::disconnected);
    EXPECT_FALSE(model.error.value());
    {
        scene->renderNow();
        QImage shot(scene->image().size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(QColor(236, 236, 236));
        QPainter p(&shot);
        p.drawImage(0, 0, scene->image());
        p.end();
        EXPECT_TRUE(testsupport::saveSnapshot(shot, "settings", "11-agents-light.png"));
    }
}

TEST_F(AgentSettingsSectionTest, AnUnreadableFileIsLeftAloneAndItsErrorShownUntilASuccess) {
    std::filesystem::create_directories(home / ".claude");
    std::ofstream(model.claudeFile()) << "not json";
    model.refresh();
    EXPECT_EQ(model.claude.value(), Status::disconnected);
    show();
    click("Claude Code-connect");
    ASSERT_TRUE(model.error.value());
    EXPECT_TRUE(frame("agent-error"));
    // Connecting must not overwrite a file it cannot parse, since its contents belong to the user.
    EXPECT_EQ(rt::readFile(model.claudeFile()).value_or(""), "not json");
    std::filesystem::remove(model.claudeFile());
    // With the file gone there is nothing to undo, which counts as a success and clears the error.
    model.disconnectClaude();
    EXPECT_FALSE(model.error.value());
}

TEST_F(AgentSettingsSectionTest, SwitchesAndNotesFollowTheRecord) {
    show(false);
    EXPECT_TRUE(frame("summary-note"));
    click("Biten işi Haiku ile iki satırda özetle");
    EXPECT_FALSE(store.style->agentSummaries);
    EXPECT_FALSE(frame("summary-note"));
    // The record is copied, changed and assigned back as a whole.
    auto s = store.style.value();
    s.islandAgents = false;
    store.style = s;
    scene->renderNow();
    EXPECT_FALSE(frame("Spotify'da şarkının türünü Apple'dan bul"));
    // Hiding the switches must not touch their values: the summary stays off from the click above,
    // and the genre lookup stays on.
    EXPECT_FALSE(store.style->agentSummaries);
    EXPECT_TRUE(store.style->clawdGenreLookup);
}

}  // namespace
}  // namespace agents
