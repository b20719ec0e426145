// The desktop's composition root builds this machine's services only: no
// header of the simulated Mac is reachable from it, and it names no
// simulated type, so a stand-in cannot slip into a plain start unnoticed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rt/Files.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSources = VELKA_SOURCE_DIR;

// The project's headers a file includes ("..." includes that resolve under
// the source folder), followed to the end.
std::set<std::string> reachableHeaders(const std::string& start) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::set<std::string> seen;
    std::vector<std::string> pending{start};
    while (!pending.empty()) {
        const std::string file = pending.back();
        pending.pop_back();
        const auto text = rt::readFile(kSources / file);
        if (!text) continue;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string header = match[1];
            if (!fs::exists(kSources / header) || !seen.insert(header).second) continue;
            pending.push_back(header);
        }
    }
    return seen;
}

TEST(DesktopComposition, ReachesNoSimulatedService) {
    ASSERT_TRUE(fs::exists(kSources / "entry/LinuxDesktop.cpp")) << kSources;
    const auto headers = reachableHeaders("entry/LinuxDesktop.cpp");
    EXPECT_TRUE(headers.contains("entry/LinuxDesktop.h"));
    EXPECT_TRUE(headers.contains("controller/IslandController.h"));
    for (const auto& header : headers) EXPECT_FALSE(header.starts_with("platform/sim/")) << header;

    static const std::regex simulated(R"(\bSim[A-Z]\w*)");
    for (const char* file : {"entry/LinuxDesktop.cpp", "entry/LinuxDesktop.h"}) {
        const auto text = rt::readFile(kSources / file);
        ASSERT_TRUE(text) << file;
        for (std::sregex_iterator it(text->begin(), text->end(), simulated), end; it != end; ++it)
            // The other composition root is named where the two are told apart.
            if (it->str() != "SimulatedMac") ADD_FAILURE() << file << " names " << it->str();
    }
}

}  // namespace
