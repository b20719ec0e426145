#include "app/Services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Log.h"
#include "platform/CurlLibrary.h"
#include "platform/MediaModule.h"
#include "rt/Files.h"

namespace app {

namespace {
// Every installed set is kept for the life of the process: a reader on
// another thread may still hold the previous one.
std::atomic<const Services*> current{nullptr};
std::mutex installedMutex;
std::vector<std::unique_ptr<Services>> installed;
// Read once from the set's system when it is installed: asked for by every
// settings record made, it must not reach a system a test has let go.
std::atomic<platform::DesktopConventions> conventions{platform::DesktopConventions::mac};
}  // namespace

void installServices(const Services& s) {
    std::lock_guard lock(installedMutex);
    installed.push_back(std::make_unique<Services>(s));
    current.store(installed.back().get(), std::memory_order_release);
    conventions.store(s.system ? s.system->conventions() : platform::DesktopConventions::mac);
    // The log needs the services to find its file; from here on it can tell
    // which user files were refused, and why the media module or the web
    // library did not open.
    rt::setRefusalLog([](std::string_view line) { Log::write(line); });
    platform::mediamodule::setLog([](std::string_view line) { Log::write(line); });
    platform::curl::setLog([](std::string_view line) { Log::write(line); });
}

bool hasServices() { return current.load(std::memory_order_acquire) != nullptr; }

const Services& services() {
    const Services* s = current.load(std::memory_order_acquire);
    if (!s || !s->defaults || !s->system || !s->folders) {
        std::fputs("velkanotch: platform services used before they were installed\n", stderr);
        std::abort();
    }
    return *s;
}

bool followsLinuxDesktop() { return conventions.load() == platform::DesktopConventions::linuxDesktop; }

}  // namespace app
