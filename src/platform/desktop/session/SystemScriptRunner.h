#pragma once
// Scripts through the system's script tool, "/usr/bin/osascript -e SOURCE",
// one blocking child per run on the user-initiated global queue; the result
// is posted to the main loop. Where the tool is missing every run reports a
// launch failure.
#include "platform/ScriptRunner.h"
#include "rt/MainLoop.h"

namespace platform {

class SystemScriptRunner : public ScriptRunner {
public:
    explicit SystemScriptRunner(rt::MainLoop& loop, std::string tool = "/usr/bin/osascript")
        : loop_(loop), tool_(std::move(tool)) {}
    void run(std::string source, std::function<void(ScriptResult)> done) override;

private:
    rt::MainLoop& loop_;
    std::string tool_;
};

}  // namespace platform
