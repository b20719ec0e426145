/*
 * Turns the stored path and the arguments into one `rt::Command` and runs it, keeping nothing
 * between runs.
 */
#include "platform/CommandLineTool.h"

namespace platform {

rt::RunResult ProcessTool::run(const std::vector<std::string>& arguments,
                               std::optional<rt::Duration> timeout) {
    rt::Command command;
    command.executable = executable_;
    command.arguments = arguments;
    command.stdinMode = rt::Stdio::null;
    command.stdoutMode = rt::Stdio::pipe;
    command.stderrMode = rt::Stdio::null;
    rt::RunOptions options;
    // `nullopt` sets no limit, so the caller waits until the tool ends.
    options.timeout = timeout;
    return rt::run(command, options);
}

}  // namespace platform
