// The application catalogue's icon look-ups under a user's icon themes that
// inherit in a loop, each naming 2048 folders: one look-up of a missing icon
// once the themes are read (a catalogue makes thousands).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop/apps/XdgIconTheme.h"

namespace {

namespace fs = std::filesystem;

void IconLookUpInALoopOfThemes(benchmark::State& state) {
    const fs::path icons = fs::temp_directory_path() / ("velka-bench-icons-" + std::to_string(::getpid()));
    std::string folders, groups;
    for (int i = 0; i < 2048; ++i) {
        folders.append(i ? ",f" : "f").append(std::to_string(i));
        groups.append("[f").append(std::to_string(i)).append("]\nSize=48\n");
    }
    for (int i = 0; i < 100; ++i) {
        fs::create_directories(icons / ("loop" + std::to_string(i)));
        std::ofstream(icons / ("loop" + std::to_string(i)) / "index.theme")
            << "[Icon Theme]\nName=Loop\nInherits=loop" << (i + 1) % 100 << "\nDirectories=" << folders << "\n"
            << groups;
    }
    platform::XdgIconTheme theme({icons}, "loop0", {});
    (void)theme.find("warm-up", 48);
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(theme.find("missing" + std::to_string(++n), 48));
    fs::remove_all(icons);
}
BENCHMARK(IconLookUpInALoopOfThemes)->Unit(benchmark::kMicrosecond);

}  // namespace
