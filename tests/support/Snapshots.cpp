/*
 * Resolves a snapshot folder, an empty environment variable counting as unset, and returns its
 * path even when creating it fails, since that error is dropped.
 */
#include "support/Snapshots.h"

#include <cstdlib>

namespace testsupport {

std::filesystem::path snapshotDir(std::string_view folder) {
    const char* env = std::getenv("VELKA_SNAPSHOT_DIR");
    const std::filesystem::path base =
        env && *env ? std::filesystem::path(env)
                    : std::filesystem::path(VELKA_TEST_BUILD_DIR) / "snapshots";
    const std::filesystem::path dir = base / folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace testsupport
