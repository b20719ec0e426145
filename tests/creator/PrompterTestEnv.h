#pragma once
// The application frame the teleprompter tests run in: simulated services
// installed once per process, and the interface language chosen per test.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/L10n.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"

namespace promptertest {

struct Frame {
    std::filesystem::path home;
    platform::SimDefaults defaults;
    platform::SimSystemInfo system;
    platform::SimFolders folders;

    Frame() : home(makeHome()), folders(home) {
        app::installServices({&defaults, &system, &folders});
    }

    static std::filesystem::path makeHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velka-prompter-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        std::filesystem::path home = made ? made : pattern;
        static std::filesystem::path removeAtExit;
        removeAtExit = home;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        return home;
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

}  // namespace promptertest
