// Arbitrary bytes as the now-playing helper's output: its lines carry what
// any media application (web pages included) reports as title, artist,
// numbers and artwork. The first byte picks how the rest is cut into reads,
// so lines split across reads are covered too. The monitor must not crash or
// do anything undefined, and what it publishes has a title.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "media/NowPlayingMonitor.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace {

class NowPlayingLinesLink : public media::HelperLink {
public:
    bool write(std::string_view) override { return true; }
    void terminate() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path frameworks = [] {
        auto f = std::filesystem::temp_directory_path() /
                 ("velka-fuzz-nowplaying-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        std::ofstream(f / media::NowPlayingMonitor::kHelperLibrary) << "";
        return f;
    }();
    if (size == 0) return 0;
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    const int player = workspace.launch({.pid = 0,
                                         .bundleIdentifier = std::string("com.apple.Music"),
                                         .localizedName = std::string("Music")});
    (void)player;
    platform::SimBundle bundle;
    bundle.layout().privateFrameworksFolder = frameworks;
    platform::SimDistributedNotifications distributed(loop);
    platform::SimScriptRunner scripts(loop);
    media::HelperEvents events;
    media::NowPlayingMonitor monitor(media::NowPlayingMonitor::Services{
        loop, workspace, bundle, distributed, scripts,
        [&events](const std::filesystem::path&,
                  media::HelperEvents given) -> std::unique_ptr<media::HelperLink> {
            events = std::move(given);
            return std::make_unique<NowPlayingLinesLink>();
        }});
    monitor.startHelper();
    if (!events.onOutput) std::abort();

    const size_t piece = 1 + data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (size_t at = 0; at < text.size(); at += piece) {
        events.onOutput(text.substr(at, piece));
        if (const auto& media = monitor.media.value(); media && media->title.empty()) std::abort();
    }
    loop.advance(rt::seconds(3));
    for (const auto& source : monitor.sources.value())
        if (source.title.empty()) std::abort();
    if (const auto& media = monitor.media.value()) (void)media->position(loop.wallNow());
    (void)monitor.spinSeconds(loop.now());
    monitor.seek(12.5);
    monitor.send(media::NowPlayingMonitor::Command::toggle);
    return 0;
}
