#pragma once
// The software-update framework the application carries: it reads the
// update feed, downloads, checks and installs a new version, and tells the
// application about every step through a user driver that the application
// supplies. The application never touches the feed or the archive itself.
//
// Guarantees:
// - An updater object reports only to the driver it was made with, and only
//   after `start()` succeeded; the driver must outlive it.
// - Reports may arrive on any thread, in the order the steps happen. Reply,
//   acknowledgement and cancellation functions may be called from any thread,
//   at most once each; a reply that is dropped without a call answers
//   nothing.
// - `canCheckForUpdates()` delivers on the main loop.
// - The framework acts on an offered update only after its reply said
//   `install`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "rt/Published.h"

namespace platform {

class Bundle;

// The answers to a found update. The raw values are the framework's own.
enum class UpdateChoice { dismiss = 0, install = 1, skip = 2 };

struct FoundUpdate {
    // What people see ("1.4"); the comparable version may differ ("140").
    std::string displayVersion;
    std::string version;
    // The release notes as HTML; empty when the item has none.
    std::string itemDescription;
};

struct UpdateCheckState {
    bool userInitiated = false;
};

// What the framework reports, one operation per step.
class UpdateUserDriver {
public:
    using Reply = std::function<void(UpdateChoice)>;
    using Acknowledge = std::function<void()>;
    using Cancel = std::function<void()>;

    virtual ~UpdateUserDriver() = default;

    // May the application check automatically? `reply` takes the answer.
    virtual void permissionRequest(std::function<void(bool automaticChecks)> reply) = 0;
    virtual void userCheckStarted(Cancel cancel) = 0;
    virtual void updateFound(const FoundUpdate& update, const UpdateCheckState& state,
                             Reply reply) = 0;
    virtual void releaseNotesLoaded(const std::string& data) = 0;
    virtual void releaseNotesFailed(const std::string& error) = 0;
    virtual void noUpdateFound(const std::string& error, Acknowledge acknowledge) = 0;
    virtual void updaterError(const std::string& error, Acknowledge acknowledge) = 0;
    virtual void downloadStarted(Cancel cancel) = 0;
    virtual void expectedLength(uint64_t bytes) = 0;
    virtual void dataReceived(uint64_t bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void readyToInstall(Reply reply) = 0;
    virtual void installing(bool applicationTerminated, std::function<void()> retryTerminating) = 0;
    virtual void installedAndRelaunched(bool relaunched, Acknowledge acknowledge) = 0;
    virtual void bringToFront() = 0;
    virtual void dismissInstallation() = 0;
};

// The framework's updater object.
class SoftwareUpdater {
public:
    virtual ~SoftwareUpdater() = default;

    // Nothing on success, else the reason it could not start.
    virtual std::optional<std::string> start() = 0;
    virtual rt::Publisher<bool> canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // A check the user asked for.
    virtual void checkForUpdates() = 0;
};

class SoftwareUpdate {
public:
    // The defaults key the framework sets once it has run (its launched-
    // before flag); only its presence means anything.
    static constexpr const char* kLaunchedBeforeKey = "updateHasLaunchedBefore";
    // The information-file entries the framework reads: the feed's address
    // and the base64 Ed25519 public key that signs the archives.
    static constexpr const char* kFeedURLKey = "UpdateFeedURL";
    static constexpr const char* kPublicKeyKey = "UpdatePublicEDKey";

    virtual ~SoftwareUpdate() = default;

    // `feedURL` is the application's answer to "which feed?": none means the
    // information file's address.
    virtual std::unique_ptr<SoftwareUpdater> makeUpdater(
        const Bundle& host, UpdateUserDriver& driver,
        std::function<std::optional<std::string>()> feedURL) = 0;
    // The framework's own window for the permission question.
    virtual void askPermission(std::function<void(bool automaticChecks)> reply) = 0;
};

}  // namespace platform
