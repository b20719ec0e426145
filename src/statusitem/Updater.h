#pragma once
// The update host: starts the framework's updater object once at launch
// (only for an installed application bundle whose information names the
// framework's signing key), mirrors its can-check and automatic-check
// properties for the settings form and answers its feed-address question
// with the developer override in the user defaults. It owns the one
// `UpdateFlow` the island and the hub draw. Main thread only.
//
// Callers that ask for a check go through `updater()` and do nothing while
// it is absent.
#include <memory>
#include <optional>
#include <string>

#include "platform/SoftwareUpdate.h"
#include "rt/Published.h"
#include "statusitem/UpdateDriver.h"
#include "statusitem/UpdateFlow.h"

namespace platform {
class Bundle;
class DefaultsStore;
}  // namespace platform
namespace rt {
class MainLoop;
}

namespace statusitem {

class Updater {
public:
    static constexpr const char* kDebugFeedURLKey = "debugFeedURL";

    struct Platform {
        rt::MainLoop& loop;
        platform::SoftwareUpdate& framework;
        const platform::Bundle& bundle;
        platform::DefaultsStore& defaults;
    };

    explicit Updater(Platform platform);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    UpdateFlow& flow() { return flow_; }
    const rt::Published<bool>& canCheck() const { return canCheck_; }
    const rt::Published<bool>& automaticallyChecks() const { return automaticallyChecks_; }
    // Written back to the updater object when it differs.
    void setAutomaticallyChecks(bool on);
    platform::SoftwareUpdater* updater() { return updater_.get(); }

    // Once at launch; again only after a failed start.
    void start();
    // The framework's question: the "debugFeedURL" default when it holds a
    // string, else none (the information file's address).
    std::optional<std::string> feedURL() const;

private:
    Platform p_;
    UpdateFlow flow_;
    rt::Published<bool> canCheck_{false};
    rt::Published<bool> automaticallyChecks_{true};
    std::unique_ptr<UpdateDriver> driver_;
    std::unique_ptr<platform::SoftwareUpdater> updater_;
    rt::Subscription subscription_;
    rt::Lifetime lifetime_;
};

}  // namespace statusitem
