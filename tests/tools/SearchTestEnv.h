#pragma once
// The application frame the search tests run in: simulated services
// installed once per process, and the interface language chosen per test.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/L10n.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "support/TestEnv.h"

namespace searchtest {

struct Frame {
    std::filesystem::path home;
    platform::SimDefaults defaults;
    platform::SimSystemInfo system;
    platform::SimFolders folders;

    Frame() : home(testsupport::processTempDir("velka-search")), folders(home) {
        app::installServices({&defaults, &system, &folders});
    }
};

inline Frame& frame() {
    static Frame* f = new Frame();  // lives to the end: log writes may still run at exit
    return *f;
}

// "tr" or "en": the language `L` and `L10n::locale()` answer in.
inline void useLanguage(const char* language) {
    frame().system.setEnvironment("VELKA_LANG", std::string(language));
    app::L10n::load();
}

}  // namespace searchtest
