#pragma once
// The one GUI application of the benchmark run (Qt allows one per process,
// and every benchmark file shares this executable), with the simulated
// services the views read when none are installed yet.
#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>

#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"

namespace bench {

inline void ensureApp() {
    static QGuiApplication* app = [] {
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "velka_bench";
        static char* argv[] = {name, nullptr};
        static platform::SimDefaults defaults;
        static platform::SimSystemInfo system;
        static platform::SimFolders folders{std::filesystem::temp_directory_path()};
        if (!app::hasServices()) app::installServices({&defaults, &system, &folders});
        return QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    }();
    (void)app;
}

}  // namespace bench
