// One reading of the application catalogue (what a plain start does at
// start and a second after an application is installed) over a home with
// 3,000 desktop entries whose icons are missing, under a user's icon theme
// that inherits in a loop across 2048 themes of three folders each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/desktop/apps/DesktopApplications.h"

namespace {

namespace fs = std::filesystem;

void CatalogueUnderALoopOfThemes(benchmark::State& state) {
    const fs::path home = fs::temp_directory_path() / ("velka-bench-catalogue-" + std::to_string(::getpid()));
    const fs::path icons = home / "icons";
    constexpr int kThemes = 2048;
    for (int i = 0; i < kThemes; ++i) {
        char name[16], next[16];
        std::snprintf(name, sizeof name, "loop-%04d", i);
        std::snprintf(next, sizeof next, "loop-%04d", (i + 1) % kThemes);
        for (const char* folder : {"16x16/apps", "48x48/apps", "scalable/apps"})
            fs::create_directories(icons / name / folder);
        std::ofstream(icons / name / "index.theme")
            << "[Icon Theme]\nName=Loop\nInherits=" << next
            << "\nDirectories=16x16/apps,48x48/apps,scalable/apps\n[16x16/apps]\nSize=16\nType=Fixed\n"
               "[48x48/apps]\nSize=48\nType=Fixed\n[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\n"
               "Type=Scalable\n";
    }
    fs::create_directories(home / "data" / "applications");
    for (int i = 1; i <= 3000; ++i)
        std::ofstream(home / "data" / "applications" / ("tool-" + std::to_string(i) + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=Tool " << i << "\nExec=/bin/true " << i
            << "\nIcon=tool-icon-" << i << "\n";
    platform::DesktopApplications::Options options;
    options.dataFolders = {home / "data"};
    options.iconTheme = "loop-0000";
    options.iconRoots = {icons};
    options.pixmapFolders = {};
    options.path = "/usr/bin:/bin";
    for (auto _ : state) benchmark::DoNotOptimize(platform::DesktopApplications::scan(options));
    fs::remove_all(home);
}
BENCHMARK(CatalogueUnderALoopOfThemes)->Unit(benchmark::kMillisecond);

}  // namespace
