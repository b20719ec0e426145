#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/L10n.h"
#include "app/Services.h"
#include "entry/LinuxDesktop.h"
#include "entry/Modes.h"
#include "platform/Bundle.h"
#include "platform/DomainDefaults.h"
#include "platform/XdgFolders.h"
#include "platform/desktop/session/DesktopSystemInfo.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/Memory.h"

// The application's entry, opened by the `velkanotch` command for every mode
// but the agents' hook, which the command runs itself before anything of
// the application is mapped.
extern "C" __attribute__((visibility("default"))) int velka_application_main(int argc, char** argv) {
    // Before any thread: artwork lines and pictures of megabytes are given
    // back once handled.
    rt::keepLargeBlocksApart();
    std::vector<std::string> args(argv, argv + argc);

    // The composition root: the backends every process-wide object uses.
    static platform::XdgFolders folders;
    static platform::DomainDefaults defaults(std::string(platform::kApplicationIdentifier),
                                             folders.configHome() / "velkanotch");
    // This machine's own description on the desktop; the simulated Mac's
    // under the simulated Mac.
    platform::SystemInfo* system = nullptr;
    if (entry::choosePlatform() == entry::PlatformKind::desktop) {
        static platform::DesktopSystemInfo desktop;
        system = &desktop;
    } else {
        static platform::SimSystemInfo simulated(platform::SimSystemInfo::forThisProcess());
        system = &simulated;
    }
    app::installServices({&defaults, system, &folders});

    app::L10n::load();
    app::captureArguments(args);

    const auto table = entry::modes();
    if (auto choice = app::chooseMode(table, app::arguments())) return choice->mode->run(choice->invocation);

    return entry::runMenuBarApplication(argc, argv);
}
