#pragma once
// The platform backends that the process-wide objects (the settings store,
// the language, the log) reach. The entry installs the set it chose once,
// before anything else runs; tests install their own. Everything else takes
// the services it needs in its constructor.
#include "platform/Defaults.h"
#include "platform/Folders.h"
#include "platform/SystemInfo.h"

namespace app {

struct Services {
    platform::Defaults* defaults = nullptr;
    platform::SystemInfo* system = nullptr;
    platform::Folders* folders = nullptr;
};

// Installs the set. Call it before other threads may read it.
void installServices(const Services& services);
// Whether a set was installed.
bool hasServices();
// The installed set. Using it before `installServices` is a programming
// error and ends the process with a message.
const Services& services();

// Whether the system of the set installed last followed a Linux desktop's
// conventions when it was installed (the Mac's before any set is).
bool followsLinuxDesktop();

}  // namespace app
