#pragma once
// A command-line tool of the system that features run for an answer (the
// network quality tool, the shortcuts tool): arguments in, exit status and
// standard output out.
//
// Guarantees:
// - `run` blocks until the tool has ended (or `timeout` has passed, which
//   stops it and reports `timedOut`); call it on a worker, never on the main
//   thread. Runs may overlap; a backend serialises what it must itself.
// - The tool reads nothing (standard input is empty) and its standard error
//   is not kept; `out` holds its whole standard output.
// - A tool that cannot be started reports `launched == false` with the reason
//   in `error`; no exit status is made up.
// - Arguments reach the tool as a list, never through a shell.
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Process.h"

namespace platform {

class CommandLineTool {
public:
    virtual ~CommandLineTool() = default;
    virtual rt::RunResult run(const std::vector<std::string>& arguments,
                              std::optional<rt::Duration> timeout = std::nullopt) = 0;
};

// What a tool that ran to its end reports: for stand-ins that answer as the
// system's tool would.
inline rt::RunResult toolExited(int code, std::string out, std::string err = {}) {
    rt::RunResult r;
    r.launched = true;
    r.status.code = code;
    r.out = std::move(out);
    r.err = std::move(err);
    return r;
}

// The tool at a path, started as a child process. Where the path names no
// program (the system tools Linux lacks), every run reports a launch failure.
class ProcessTool : public CommandLineTool {
public:
    explicit ProcessTool(std::string executable) : executable_(std::move(executable)) {}
    const std::string& executable() const { return executable_; }
    rt::RunResult run(const std::vector<std::string>& arguments,
                      std::optional<rt::Duration> timeout = std::nullopt) override;

private:
    std::string executable_;
};

}  // namespace platform
