/*
 * Runs each script as a child process on a global queue, where waiting for it does not hold up the
 * main loop, and posts the outcome back there.
 */
#include "platform/desktop/session/SystemScriptRunner.h"

#include "rt/Process.h"
#include "rt/SerialQueue.h"

namespace platform {

void SystemScriptRunner::run(std::string source, std::function<void(ScriptResult)> done) {
    // The job captures copies and the loop's poster, not this object, so it does not depend on the
    // runner's lifetime.
    rt::globalQueue(rt::QoS::userInitiated)
        .async([loop = loop_.poster(), tool = tool_, source = std::move(source), done = std::move(done)] {
            rt::Command command;
            command.executable = tool;
            command.arguments = {"-e", source};
            command.stdinMode = rt::Stdio::inherit;
            const rt::RunResult run = rt::run(command);
            ScriptResult result;
            result.launched = run.launched;
            result.launchError = run.error;
            // A child ended by a signal gets the shell's form of status: signal 9 gives 137.
            result.status = run.status.exited() ? run.status.code : 128 + run.status.signal;
            result.out = run.out;
            result.err = run.err;
            loop->post([done, result = std::move(result)] { done(result); });
        });
}

}  // namespace platform
