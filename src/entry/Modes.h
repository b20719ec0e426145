#pragma once
// The entry's modes as this build has them. Wiring a subsystem's mode is one
// `app::wire` line in `modes()`.
#include <string>
#include <vector>

#include "app/CommandLine.h"

namespace entry {

// Orders 2 to 17, in the order they are tried.
std::vector<app::EntryMode> modes();

// The menu-bar application (order 18).
int runMenuBarApplication(int& argc, char** argv);

}  // namespace entry
