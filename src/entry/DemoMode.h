#pragma once
// `--demo [MARKER]`: the scripted tour in a window of its own, in place of
// the menu-bar application.
#include "app/CommandLine.h"

namespace entry {

int runDemo(const app::Invocation& invocation);

}  // namespace entry
