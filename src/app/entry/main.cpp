#include <memory>
#include <string>
#include <vector>

#include "agents/AgentHook.h"
#include "app/CommandLine.h"
#include "app/L10n.h"
#include "app/Services.h"
#include "app/entry/Modes.h"
#include "platform/Bundle.h"
#include "platform/DomainDefaults.h"
#include "platform/XdgFolders.h"
#include "platform/sim/SimSystemInfo.h"

int main(int argc, char** argv) {
    // The hook process must start fast and show no translated text, so it
    // runs before anything else is set up; it ends the process itself.
    if (int index = agents::agentHookIndex(argc, argv); index >= 0) agents::runAgentHook(argc, argv, index);

    std::vector<std::string> args(argv, argv + argc);

    // The composition root: the backends every process-wide object uses.
    static platform::XdgFolders folders;
    static platform::DomainDefaults defaults(std::string(platform::kApplicationIdentifier),
                                             folders.configHome() / "velkanotch");
    static platform::SimSystemInfo system(platform::SimSystemInfo::forThisProcess());
    app::installServices({&defaults, &system, &folders});

    app::L10n::load();
    app::captureArguments(args);

    const auto table = entry::modes();
    if (auto choice = app::chooseMode(table, app::arguments())) return choice->mode->run(choice->invocation);

    return entry::runMenuBarApplication(argc, argv);
}
