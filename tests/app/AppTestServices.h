#pragma once
// A simulated Mac for the process-wide objects under test: in-memory
// defaults, a system whose languages and environment the test sets, and
// folders under a private temporary home. Installed while the fixture lives.
#include <optional>
#include <string>
#include <vector>

#include "app/L10n.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "support/TestEnv.h"

namespace apptest {

struct AppTestServices {
    testsupport::TempHome home;
    platform::SimDefaults defaults;
    platform::SimSystemInfo system;
    platform::SimFolders folders{home.path()};

    AppTestServices() { app::installServices({&defaults, &system, &folders}); }
    // The language is process-wide: a test that chose one hands the next
    // test the system's (English) again.
    ~AppTestServices() {
        if (languageChosen) loadLanguage(std::nullopt);
        if (linuxDesktop) followLinuxDesktop(false);
    }
    AppTestServices(const AppTestServices&) = delete;
    AppTestServices& operator=(const AppTestServices&) = delete;

    // Chooses the language as the entry does, from the simulated environment.
    void loadLanguage(std::optional<std::string> velkaLang, std::vector<std::string> preferred = {"en-US"}) {
        system.setEnvironment("VELKA_LANG", std::move(velkaLang));
        system.setPreferredLanguages(std::move(preferred));
        app::L10n::load();
        languageChosen = true;
    }
    void useEnglish() { loadLanguage("en"); }
    void useTurkish() { loadLanguage("tr"); }

    bool languageChosen = false;

    // The system follows a Linux desktop's conventions (or the Mac's again),
    // installed anew as the entry installs it; the next test gets the Mac's.
    void followLinuxDesktop(bool on) {
        system.setConventions(on ? platform::DesktopConventions::linuxDesktop : platform::DesktopConventions::mac);
        app::installServices({&defaults, &system, &folders});
        linuxDesktop = on;
    }
    bool linuxDesktop = false;

    void storeSettings(const std::string& json) {
        defaults.standard().set("statusStyle", platform::DefaultsValue::Bytes(json.begin(), json.end()));
    }
};

}  // namespace apptest
