#pragma once
// Running automation scripts that talk to other applications (players,
// browsers): one script text in, its standard output and error out.
//
// Guarantees:
// - `run` returns at once; the script runs away from the main thread and
//   `done` is called exactly once, later, on the main loop (never inside
//   `run`). Runs are independent and may overlap.
// - A runner that cannot start the script tool reports `launched == false`
//   with the reason in `launchError`; no exit status is made up.
// - Main thread only.
#include <functional>
#include <string>

namespace platform {

struct ScriptResult {
    bool launched = false;
    std::string launchError;  // why the tool could not be started
    int status = 0;           // the tool's exit status
    std::string out;          // standard output, whole
    std::string err;          // standard error, whole
};

class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual void run(std::string source, std::function<void(ScriptResult)> done) = 0;
};

}  // namespace platform
