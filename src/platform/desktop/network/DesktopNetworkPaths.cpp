/*
 * Picks the source of the machine's network path from two backends and publishes one path. A
 * change in either backend posts `changed` to the loop, which reads both afresh and decides again,
 * so it does not matter which value triggered it. `wifiNetworkName` and `source` follow the choice
 * kept in `usingManager_`.
 */
#include "platform/desktop/network/DesktopNetworkPaths.h"

#include "platform/desktop/network/NetworkManagerPaths.h"

namespace platform {

DesktopNetworkPaths::DesktopNetworkPaths(rt::MainLoop& loop, dbus::Bus* system,
                                         SysNetworkPaths::Sources sources, bool listenToKernel)
    : loop_(loop) {
    kernel_ = std::make_unique<SysNetworkPaths>(loop_, std::move(sources), listenToKernel);
    // Published values deliver before they store: each change is looked at
    // once it is stored.
    auto later = [this] { loop_.post(lifetime_.guard([this] { changed(); })); };
    subscriptions_ += kernel_->path().publisher().sink([later](const auto&) { later(); });
    if (system) {
        manager_ = std::make_unique<NetworkManagerPaths>(loop_, *system);
        subscriptions_ += manager_->path().publisher().sink([later](const auto&) { later(); });
        subscriptions_ += manager_->settled().publisher().sink([later](const auto&) { later(); });
    }
    changed();
}

DesktopNetworkPaths::~DesktopNetworkPaths() = default;

void DesktopNetworkPaths::changed() {
    const bool managerServes = manager_ && *manager_->settled() && manager_->path()->has_value();
    // Until the manager settles neither flag is true, and the path and the source in use stay as
    // they are. With no manager at all this is true from the first call, which starts the kernel's
    // tables at once.
    const bool managerAway = !manager_ || (*manager_->settled() && !manager_->path()->has_value());
    NetworkPath next = *path_;
    if (managerServes) {
        kernel_->stop();
        usingManager_ = true;
        next = **manager_->path();
    } else if (managerAway) {
        usingManager_ = false;
        kernel_->start();
        // The kernel's tables may not be read yet; the last path stands until they are.
        if (*kernel_->settled()) next = *kernel_->path();
    }
    if (next != *path_) path_ = std::move(next);
}

std::optional<std::string> DesktopNetworkPaths::wifiNetworkName(
    const std::string& interface) const {
    if (!usingManager_) return std::nullopt;
    return manager_->wifiNetworkName(interface);
}

bool DesktopNetworkPaths::ready() const {
    if (manager_ && *manager_->settled() && manager_->path()->has_value()) return true;
    return (!manager_ || *manager_->settled()) && kernel_->isStarted() && *kernel_->settled();
}

const char* DesktopNetworkPaths::source() const {
    if (!ready()) return "";
    return usingManager_ ? "NetworkManager" : "kernel";
}

}  // namespace platform
