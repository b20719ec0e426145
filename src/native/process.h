#pragma once
// The process responsible for another one (an application behind one of its
// helper processes), so that energy, microphone and media use can be put on
// the application the user knows.
#include <sys/types.h>

extern "C" {

// The responsible process of `pid`, or `pid` itself whenever no better answer
// exists. The system's responsibility function is looked up by name once per
// process (safely from any thread) and may be absent.
pid_t tobrel_responsible_pid(pid_t pid);

}

namespace native {

using ResponsibilityFunction = pid_t (*)(pid_t);

// The rule `tobrel_responsible_pid` applies to the looked-up function: its
// answer when it is above 0, else `pid`.
pid_t responsiblePid(pid_t pid, ResponsibilityFunction function);

}  // namespace native
