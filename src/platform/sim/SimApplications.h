#pragma once
// The applications a simulated Mac comes with: their bundle identifiers,
// display names and icons, so that notifications, search rows and agent
// hosts show a name and an icon as on a real machine.
// - Icons come from the desktop's icon theme by freedesktop icon name (the
//   first name the theme has), drawn once into PNG files in `iconFolder`;
//   where the theme has none of the names the icon is a plain tile with the
//   name's first letter.
// - Each application sits at "/Applications/<name>.app" (a location only:
//   nothing is read there).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class SimWorkspace;

struct SimApplication {
    std::string bundleIdentifier;
    std::string name;
    std::vector<std::string> iconNames;
    std::filesystem::path location() const { return "/Applications/" + name + ".app"; }
};

const std::vector<SimApplication>& sampleApplications();
const SimApplication* sampleApplication(const std::string& bundleIdentifier);

// Installs every sample application and gives each its icon. Needs a Qt GUI
// application for the theme; without one the applications come without icons.
void installSampleApplications(SimWorkspace& workspace, const std::filesystem::path& iconFolder);

// Starts the sample application unless it runs; its process id.
std::optional<int> launchSampleApplication(SimWorkspace& workspace,
                                           const std::string& bundleIdentifier);

}  // namespace platform
