/*
 * Runs the framework's updater object for an installed bundle and republishes its state. `start`
 * builds driver and updater as locals, keeps them only once the updater has started, then copies
 * its automatic-check setting and subscribes to its can-check value. The destructor takes this
 * down in reverse order.
 */
#include "statusitem/Updater.h"

#include "app/Log.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "rt/MainLoop.h"

namespace statusitem {

Updater::Updater(Platform platform) : p_(platform) {}

Updater::~Updater() {
    subscription_.cancel();
    // The updater object reports to the driver: it goes first.
    updater_.reset();
    driver_.reset();
}

void Updater::start() {
    if (updater_) return;
    // A build folder or a bare executable gets no update machinery.
    if (p_.bundle.bundlePath().extension() != ".app") return;
    if (!p_.bundle.information(platform::SoftwareUpdate::kPublicKeyKey)) return;
    // Declared before the updater, so a failed start destroys the updater first and the driver it
    // refers to after it.
    auto driver = std::make_unique<UpdateDriver>(flow_, p_.framework, p_.loop);
    std::weak_ptr<void> alive = lifetime_.token();
    auto updater = p_.framework.makeUpdater(
        p_.bundle, *driver, [this, alive]() -> std::optional<std::string> {
            if (alive.expired()) return std::nullopt;
            return feedURL();
        });
    if (auto error = updater->start()) {
        app::Log::write("güncelleyici başlamadı: " + *error);
        return;
    }
    // Stored only after success: `updater_` stays null on failure, which lets a later `start` try
    // again.
    driver_ = std::move(driver);
    updater_ = std::move(updater);
    automaticallyChecks_ = updater_->automaticallyChecksForUpdates();
    subscription_ = updater_->canCheckForUpdates().sink([this, alive](const bool& can) {
        if (!alive.expired()) canCheck_ = can;
    });
}

void Updater::setAutomaticallyChecks(bool on) {
    automaticallyChecks_ = on;
    if (updater_ && updater_->automaticallyChecksForUpdates() != on)
        updater_->setAutomaticallyChecksForUpdates(on);
}

std::optional<std::string> Updater::feedURL() const {
    return p_.defaults.string(kDebugFeedURLKey);
}

}  // namespace statusitem
