#pragma once
// The application log as tests read it: simulated services under a temporary
// home, installed once per process when no test did so before (the log's file
// is chosen once per process), and the messages written after a mark.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Log.h"
#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "support/TestEnv.h"

namespace testsupport {

// Installs the process-long set unless it is what is installed now. A set
// another fixture installed may be gone with that fixture, so it is
// replaced rather than trusted.
inline void installServicesOnce() {
    // Lives to the end of the process: log lines may still be written at exit.
    static auto* folders = new platform::SimFolders(processTempDir("velka-island"));
    static auto* defaults = new platform::SimDefaults();
    static auto* system = new platform::SimSystemInfo();
    if (app::hasServices() && app::services().folders == folders) return;
    app::installServices({defaults, system, folders});
}

// The messages (time stamps dropped) written to the log after construction.
class LogTail {
public:
    LogTail() {
        installServicesOnce();
        app::Log::flush();
        std::filesystem::create_directories(app::Log::url().parent_path());
        std::error_code ec;
        const auto size = std::filesystem::file_size(app::Log::url(), ec);
        start_ = ec ? 0 : size;
    }

    std::vector<std::string> messages() const {
        app::Log::flush();
        std::ifstream in(app::Log::url(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> out;
        for (size_t at = std::min<size_t>(start_, text.size()); at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(at, end - at);
            const size_t blank = line.find(' ');
            out.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
            at = end + 1;
        }
        return out;
    }

private:
    std::uintmax_t start_ = 0;
};

}  // namespace testsupport
