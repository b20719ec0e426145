#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rt/Memory.h"

namespace rt {
namespace {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A player that changes its artwork every second: each line of megabytes
// arrives in pieces on one worker, is copied and decoded on others, and a
// small block of each outlives it. Handled and freed, the megabytes are the
// system's again, however many lines came.
TEST(LargeBlocks, LinesOfMegabytesHandledOnWorkersAreGivenBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps blocks its own way";
#endif
    keepLargeBlocksApart();
    const long before = residentKilobytes();
    std::vector<std::string> kept;
    for (int line = 0; line < 60; ++line) {
        std::thread([&] {
            std::string text;
            for (int piece = 0; piece < 130; ++piece) text.append(64 * 1024, char('A' + piece % 26));
            std::string copy(text);
            std::string decoded(copy.size() / 4 * 3, 'x');
            kept.emplace_back(100, 'k');
        }).join();
    }
    // Without the rule glibc keeps some 30 MB of these 8 MB lines.
    EXPECT_LT(residentKilobytes() - before, 8 * 1024);
}

}  // namespace
}  // namespace rt
