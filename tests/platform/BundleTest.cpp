/*
 * Checks how a bundle maps itself to paths on disk: ProcessBundle is held against the running
 * executable and the source tree, while SimBundle looks up resources in a folder the test puts
 * into its layout.
 */
#include <gtest/gtest.h>

#include "rt/BuildInfo.h"
#include "platform/desktop/apps/ProcessBundle.h"
#include "platform/sim/SimBundle.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(ProcessBundleTest, DescribesTheRunningExecutable) {
    ProcessBundle bundle;
    auto exe = bundle.executablePath();
    ASSERT_TRUE(exe.has_value());
    // Compares the files and not the spelling, since /proc/self/exe is a symbolic link.
    EXPECT_TRUE(fs::equivalent(*exe, "/proc/self/exe"));
    EXPECT_EQ(bundle.bundlePath(), exe->parent_path());
    EXPECT_NE(bundle.bundlePath().extension(), ".app");
    EXPECT_EQ(bundle.privateFrameworksFolder(), exe->parent_path() / "Frameworks");
    EXPECT_EQ(bundle.resourcesFolder(), fs::path(rt::build::sourceDir()) / "resources");
    EXPECT_EQ(bundle.bundleIdentifier(), "app.velkanotch.velkanotch");
}

TEST(BundleTest, ResourceIsFoundOnlyAsARegularFile) {
    testsupport::TempHome home;
    SimBundle bundle;
    bundle.layout().resourcesFolder = home.path();
    ASSERT_TRUE(rt::writeFileAtomic(home.path() / "WhatsNew.json", "{}"));
    ASSERT_TRUE(rt::writeFileAtomic(home.path() / "README", ""));
    // The name matches but it is a directory, so the lookup for Sprites below must give nothing.
    rt::createDirectories(home.path() / "Sprites.json");

    EXPECT_EQ(bundle.resource("WhatsNew", "json"), home.path() / "WhatsNew.json");
    // An empty extension adds no dot.
    EXPECT_EQ(bundle.resource("README", ""), home.path() / "README");
    EXPECT_EQ(bundle.resource("WhatsNew", "txt"), std::nullopt);
    EXPECT_EQ(bundle.resource("Sprites", "json"), std::nullopt);
}

}  // namespace
}  // namespace platform
