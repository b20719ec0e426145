#pragma once
// The update framework on Linux: it reads the appcast feed the application
// names over https, offers the newest item newer than the running version,
// and once the user agrees downloads its archive into a private folder,
// where it is kept only when its length and its Ed25519 signature (against
// the public key of the bundle's information) are right.
//
// An application built from source cannot be replaced by an archive, so a
// verified update ends with an error that says where the archive lies.
//
// Guarantees, beyond the interface's:
// - Plain http is refused for the feed, the archive and every redirect.
// - Nothing is written outside `Config::folder`; the archive's name there is
//   fixed, never taken from the feed. The folder is private (this user's,
//   mode 0700, not a link) or nothing is downloaded.
// - Feed and archive are capped in size; an archive whose length or
//   signature is wrong is deleted and reported, never offered further.
// - Reports come from the framework's own thread; its work stops when the
//   updater object goes.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/SoftwareUpdate.h"

namespace rt {
class MainLoop;
}

namespace platform {

class Defaults;

class FeedSoftwareUpdate : public SoftwareUpdate {
public:
    struct Config {
        // The private folder the archive is downloaded into: made 0700;
        // a link, another user's folder or one open to group or others
        // is refused.
        std::filesystem::path folder;
        // Receives the launched-before flag at the first start.
        Defaults* defaults = nullptr;
        // Certificates to trust instead of the system's (tests).
        std::string caFile;
        std::chrono::milliseconds feedTimeout{30000};
        std::chrono::milliseconds archiveTimeout{600000};
        uint64_t maxArchiveBytes = uint64_t(512) << 20;
        // Automatic checks: the first this long after start, then every
        // `checkInterval`.
        std::chrono::seconds firstCheck{60};
        std::chrono::seconds checkInterval{24 * 3600};
    };

    FeedSoftwareUpdate(rt::MainLoop& loop, Config config);

    std::unique_ptr<SoftwareUpdater> makeUpdater(
        const Bundle& host, UpdateUserDriver& driver,
        std::function<std::optional<std::string>()> feedURL) override;
    // There is no window of the framework's own to ask in: automatic checks
    // stay off until the user switches them on.
    void askPermission(std::function<void(bool)> reply) override;

    // Whether `signature` (64 bytes) signs `message` under the Ed25519
    // `publicKey` (32 bytes).
    static bool verifyEd25519(std::string_view publicKey, std::string_view signature,
                              std::string_view message);
    // Base64 decoded; none when it is not valid base64.
    static std::optional<std::string> decodeBase64(std::string_view text);

private:
    class Updater;
    rt::MainLoop& loop_;
    Config config_;
};

}  // namespace platform
