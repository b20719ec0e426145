/*
 * Tests three Linux backends: network byte counters, extended file attributes and process samples.
 * The counter and process readers take a root folder, so most checks run on small trees of files
 * written by the test and shaped like the kernel's. A few checks use the real machine and depend
 * on what it offers, such as a loopback interface or a file system with user attributes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/desktop/files/DesktopExtendedAttributes.h"
#include "platform/desktop/session/ProcProcessSampler.h"
#include "platform/desktop/network/SysInterfaceCounters.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

// The temporary stream closes at the end of its statement, so the text is on disk before a reader
// opens it.
void writeCounterFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(SysInterfaceCounters, ReadsBothCountersAndRefusesOddNames) {
    testsupport::TempHome root;
    // The largest unsigned 64-bit value, 2^64 - 1, which a signed parse could not hold.
    writeCounterFile(root.path() / "en0" / "statistics" / "rx_bytes", "18446744073709551615\n");
    writeCounterFile(root.path() / "en0" / "statistics" / "tx_bytes", "42\n");
    // One malformed counter is enough to refuse the pair, though tx_bytes is valid.
    writeCounterFile(root.path() / "bad" / "statistics" / "rx_bytes", "12x\n");
    writeCounterFile(root.path() / "bad" / "statistics" / "tx_bytes", "1\n");
    // With these files directly below the root, an empty name or "." would find readable counters
    // if it were simply joined to the path.
    writeCounterFile(root.path() / "statistics" / "rx_bytes", "1\n");
    writeCounterFile(root.path() / "statistics" / "tx_bytes", "1\n");
    SysInterfaceCounters counters(root.path());
    EXPECT_EQ(counters.counters("en0"), (InterfaceByteCounts{18446744073709551615ULL, 42}));
    EXPECT_EQ(counters.counters("bad"), std::nullopt);
    EXPECT_EQ(counters.counters("missing"), std::nullopt);
    for (const char* odd : {"", ".", "..", "../en0", "en0/../en0", "an-interface-name-too-long"})
        EXPECT_EQ(counters.counters(odd), std::nullopt) << odd;
}

TEST(SysInterfaceCounters, TheLoopbackOfThisMachine) {
    SysInterfaceCounters counters;
    EXPECT_TRUE(counters.counters("lo").has_value());
}

TEST(DesktopExtendedAttributes, UsesTheUserNamespace) {
    testsupport::TempHome home;
    const auto file = home.path() / "Shot.png";
    ASSERT_TRUE(rt::writeFileAtomic(file, "png"));
    DesktopExtendedAttributes attributes;
    const char* name = "com.apple.metadata:kMDItemIsScreenCapture";
    // A missing attribute is nullopt, not a size of zero.
    EXPECT_EQ(attributes.size(file, name), std::nullopt);
    if (!attributes.set(file, name, "1"))
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_EQ(attributes.size(file, name), 1u);
    EXPECT_EQ(DesktopExtendedAttributes::linuxName(name), std::string("user.") + name);
    EXPECT_EQ(attributes.size(home.path() / "missing", name), std::nullopt);
}

TEST(ProcProcessSampler, PrintsTopStyleSamplesFromProc) {
    testsupport::TempHome proc;
    // pid 12 "(my (odd) app)" used 250 ticks of user and system time.
    writeCounterFile(proc.path() / "12" / "stat",
          "12 (my (odd) app) S 1 12 12 0 -1 4194560 1 0 0 0 200 50 0 0 20 0 1 0\n");
    writeCounterFile(proc.path() / "7" / "stat", "7 (idle) S 1 7 7 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0\n");
    // A folder whose name is not a number, as /proc has beside the process folders.
    writeCounterFile(proc.path() / "self" / "stat", "x");
    // With no wait between the two samples and unchanged files, pid 12 shows 0.0 despite its 250
    // ticks: the figure is the use between samples, not the total.
    ProcProcessSampler sampler(proc.path(), std::chrono::milliseconds(0));
    auto out = sampler.sample();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->find("PID"), 0u);
    // The header starts the output, so a last occurrence elsewhere proves a second one.
    EXPECT_NE(out->rfind("PID"), 0u) << "two samples";
    EXPECT_THAT(*out, testing::HasSubstr("12     0.0"));

    ProcProcessSampler real;
    EXPECT_EQ(real.executablePath(int(::getpid())),
              std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(real.executablePath(-5), std::nullopt);
    EXPECT_EQ(ProcProcessSampler(proc.path() / "none").sample(), std::nullopt);
}

}  // namespace
}  // namespace platform
