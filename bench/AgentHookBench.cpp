// The whole hook round trip as an agent sees it: the hook process starts,
// forwards its event over the socket, the application's server and monitor
// answer on the Qt main loop, the process exits. Beside it, the same
// exchange made by a minimal in-process client, and the cost of starting a
// trivial process, so the three figures show where the time goes.
//
// The hook is the real `velkanotch` command, which runs the hook without
// mapping the application; the goal is a round trip within twice the
// trivial start. The hook's start alone, with nobody listening, is timed
// beside them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agents/AgentBridge.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentServer.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/Process.h"
#include "rt/QtMainLoop.h"

namespace {


const std::string event =
    R"({"session_id":"bench","cwd":"/home/ada/shop","hook_event_name":"PreToolUse","tool_name":"Read",)"
    R"("tool_input":{"file_path":"/home/ada/shop/README.md"}})";

// The application's side: a Qt main loop with the server and the monitor on
// the socket in a private data folder.
struct Application {
    Application() {
        static int argc = 1;
        static char name[] = "velka_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // lives to the end
        std::string tmpl = "/tmp/velka-bench-XXXXXX";
        dataHome = ::mkdtemp(tmpl.data());
        static platform::SimFolders folders{dataHome};
        static platform::SimDefaults defaults;
        static platform::SimSystemInfo system;
        app::installServices({&defaults, &system, &folders});
        loop = std::make_unique<rt::QtMainLoop>();
        socketPath = dataHome + "/Velka Notch/agents.sock";
        server = std::make_unique<agents::AgentServer>(socketPath, *loop);
        monitor = std::make_unique<agents::AgentMonitor>(*server, *loop);
        monitor->start();
    }
    ~Application() {
        monitor->stop();
        monitor.reset();
        server.reset();
        loop.reset();
        std::error_code ec;
        std::filesystem::remove_all(dataHome, ec);
    }
    std::string dataHome;
    std::unique_ptr<rt::QtMainLoop> loop;
    std::string socketPath;
    std::unique_ptr<agents::AgentServer> server;
    std::unique_ptr<agents::AgentMonitor> monitor;
};

void BM_AgentHookProcessRoundTrip(benchmark::State& state) {
    Application app;
    rt::Command command;
    command.executable = VELKA_COMMAND;
    command.arguments = {"--agent-hook", "claude"};
    command.environmentChanges = {{"XDG_DATA_HOME", app.dataHome},
                                  {"VELKA_NOTCH_INTERNAL", std::nullopt}};
    command.stdinMode = rt::Stdio::pipe;
    for (auto _ : state) {
        bool exited = false;
        int code = -1;
        auto process =
            rt::Process::launch(*app.loop, command, {nullptr, nullptr, [&](rt::ExitStatus s) {
                                                         code = s.code;
                                                         exited = true;
                                                     }});
        process->write(event);
        process->closeStdin();
        if (!app.loop->runUntil([&] { return exited; }, std::chrono::seconds(10)) || code != 0) {
            state.SkipWithError("hook run failed");
            break;
        }
    }
    if (app.monitor->sessions->empty())
        state.SkipWithError("the application never heard from the hook");
}
BENCHMARK(BM_AgentHookProcessRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same exchange from a client thread of this process: the socket, the
// server's queue and the main loop, without starting a process.
void BM_AgentMinimalClientRoundTrip(benchmark::State& state) {
    Application app;
    const std::string request =
        agents::Json{
            {"agent", "claude"}, {"host", ""}, {"term", ""}, {"event", agents::Json::parse(event)}}
            .dump();
    std::mutex mutex;
    std::condition_variable cv;
    bool go = false, quit = false;
    std::atomic<bool> answered{false};
    std::thread client([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return go || quit; });
            if (quit) return;
            go = false;
            lock.unlock();
            auto reply = agents::AgentBridge::exchange(request, app.socketPath, 5);
            answered = reply.has_value();
            app.loop->post([] {});  // wake the main loop
        }
    });
    for (auto _ : state) {
        answered = false;
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        cv.notify_one();
        if (!app.loop->runUntil([&] { return answered.load(); }, std::chrono::seconds(10))) {
            state.SkipWithError("no answer");
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    cv.notify_one();
    client.join();
}
BENCHMARK(BM_AgentMinimalClientRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Starting and reaping a process that does nothing: the floor under the
// first figure.
void BM_AgentTrivialProcessStart(benchmark::State& state) {
    rt::Command command;
    command.executable = "/bin/true";
    command.stdoutMode = rt::Stdio::null;
    command.stderrMode = rt::Stdio::null;
    for (auto _ : state) benchmark::DoNotOptimize(rt::run(command).status.code);
}
BENCHMARK(BM_AgentTrivialProcessStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The hook started the same way while no application listens: its start and
// exit alone, to hold against the trivial start (the goal is within 1.3
// times it).
void BM_AgentHookStartAlone(benchmark::State& state) {
    std::string tmpl = "/tmp/velka-bench-XXXXXX";
    const std::string dataHome = ::mkdtemp(tmpl.data());
    rt::Command command;
    command.executable = VELKA_COMMAND;
    command.arguments = {"--agent-hook", "claude"};
    command.environmentChanges = {{"XDG_DATA_HOME", dataHome},
                                  {"VELKA_NOTCH_INTERNAL", std::nullopt}};
    command.stdoutMode = rt::Stdio::null;
    command.stderrMode = rt::Stdio::null;
    for (auto _ : state) {
        if (rt::run(command).status.code != 0) {
            state.SkipWithError("hook run failed");
            break;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dataHome, ec);
}
BENCHMARK(BM_AgentHookStartAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
