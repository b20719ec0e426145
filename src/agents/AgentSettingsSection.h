#pragma once
// The agents' part of the settings form: the feature's switches and one row
// per agent that connects or disconnects its hooks in the agent's own
// settings file. Connecting and disconnecting go through AgentSetup, which
// leaves a file it cannot read untouched; its message shows in red under
// the rows until the next action succeeds.
#include <filesystem>
#include <optional>
#include <string>

#include "agents/AgentSetup.h"
#include "app/SettingsStore.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace agents {

class AgentSetupModel {
public:
    // `home` holds the agents' folders; `executable` is what the hooks run.
    AgentSetupModel(std::filesystem::path home, std::string executable);

    rt::Published<AgentSetup::Status> claude{AgentSetup::Status::notInstalled};
    rt::Published<AgentSetup::Status> codex{AgentSetup::Status::notInstalled};
    rt::Published<std::optional<std::string>> error;

    void refresh();
    void connectClaude();
    void disconnectClaude();
    void connectCodex();
    void disconnectCodex();

    std::filesystem::path claudeFile() const { return home_ / ".claude" / "settings.json"; }
    std::filesystem::path codexFile() const { return home_ / ".codex" / "config.toml"; }
    const std::filesystem::path& home() const { return home_; }

private:
    template <class Action>
    void run(Action action);

    std::filesystem::path home_;
    std::string executable_;
};

// `claudeFound`: whether the agent's command-line tool is installed (which
// note the summary switch shows).
ui::View AgentSettingsSection(app::SettingsStore& store, AgentSetupModel& model, bool claudeFound);

}  // namespace agents
