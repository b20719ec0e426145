/*
 * Builds lookups of running applications and their icons on the virtual calls of the platform,
 * asking for a fresh list each time.
 */
#include "platform/Workspace.h"

namespace platform {

std::vector<RunningApplication> Workspace::runningApplications(
    std::string_view bundleIdentifier) const {
    std::vector<RunningApplication> matching;
    // An application without an identifier matches nothing, not even an empty one. Matches keep
    // the list's order.
    for (auto& app : runningApplications())
        if (app.bundleIdentifier == bundleIdentifier) matching.push_back(std::move(app));
    return matching;
}

std::optional<RunningApplication> Workspace::runningApplication(int pid) const {
    for (auto& app : runningApplications())
        if (app.pid == pid) return std::move(app);
    return std::nullopt;
}

Icon Workspace::icon(const RunningApplication& application) const {
    if (application.bundlePath) return iconForFile(*application.bundlePath);
    return Icon{"application", {}};
}

}  // namespace platform
