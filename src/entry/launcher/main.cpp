// The `velkanotch` command. The agents run it as their hook on every tool
// call, so it handles "--agent-hook" itself, with nothing but the hook
// mapped: no view, window or network library; so it does "--search" and
// "--clipboard", which a desktop's key runs. Every other mode is the
// application, which lives in a library beside this executable and is
// opened only then. A speech model's trial runs here too, in the media
// module: the application tries each model in a fresh process of its own,
// since the recogniser's library ends the process on files it cannot read.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "agents/AgentHook.h"
#include "entry/InstanceCommand.h"
#include "platform/MediaModule.h"
#include "platform/desktop/speech/PocketSphinxRecognition.h"

namespace {

// The folder of this executable, as the kernel knows it (links resolved).
std::string executableFolder() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string full(path, static_cast<size_t>(n));
    const auto slash = full.find_last_of('/');
    return slash == std::string::npos ? "." : full.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (int index = agents::agentHookIndex(argc, argv); index >= 0)
        agents::runAgentHook(argc, argv, index);
    // A desktop's key binding runs these: answered without the application.
    if (const auto event = entry::InstanceCommand::eventIn(argc, argv); !event.empty())
        return entry::InstanceCommand::run(event);

    // Before any thread: glibc would give each of up to eight per core an
    // arena of its own, kept whole after the burst that made it (tens of
    // megabytes for a few workers' short reads). Two serve the main
    // thread and the workers well; the variable still decides when set.
    if (!std::getenv("MALLOC_ARENA_MAX")) ::mallopt(M_ARENA_MAX, 2);
    const std::string folder = executableFolder();
    void* handle = ::dlopen((folder + "/libvelkanotch-app.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* entryName = "velka_application_main";
    // The module needs the application library, opened above, and nothing
    // of the application runs.
    if (handle && argc > 1 && platform::PocketSphinxRecognition::kTrialOption == argv[1]) {
        const std::string module = folder + "/" + std::string(platform::mediamodule::kFileName);
        handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        entryName = "velka_speech_model_trial";
    }
    if (!handle) {
        std::fprintf(stderr, "velkanotch: %s\n", ::dlerror());
        return 1;
    }
    using Entry = int (*)(int, char**);
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
    if (!entry) {
        std::fprintf(stderr, "velkanotch: %s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}
