#pragma once
// The machine as a simulated Mac reports it. Tests set each answer; the
// application starts from `forThisProcess()`, which simulates the Mac's own
// values (its version from VELKA_SIM_OS_VERSION, else 26.0; its model from
// VELKA_SIM_MODEL, see SimHardwareModel) and passes the host's name,
// languages, environment and process id through.
#include <map>
#include <mutex>

#include "platform/SystemInfo.h"
#include "platform/sim/SimHardwareModel.h"

namespace platform {

class SimSystemInfo : public SystemInfo {
public:
    struct Settings {
        OperatingSystemVersion version{26, 0, 0};
        std::string hardwareModel = SimHardwareModel::defaultModel().id;
        std::string hostName = "velka-mac";
        std::vector<std::string> preferredLanguages{"en-US"};
        std::map<std::string, std::string, std::less<>> environment;
        int processIdentifier = 0;  // 0: this process's id
        // A Mac's; a test of what a Linux desktop shows sets the other.
        DesktopConventions conventions = DesktopConventions::mac;
    };

    static Settings forThisProcess();

    SimSystemInfo() : SimSystemInfo(Settings{}) {}
    explicit SimSystemInfo(Settings settings);

    DesktopConventions conventions() const override;
    OperatingSystemVersion operatingSystemVersion() const override;
    std::string hardwareModel() const override;
    std::string hostName() const override;
    std::vector<std::string> preferredLanguages() const override;
    std::optional<std::string> environment(std::string_view name) const override;
    int processIdentifier() const override;

    void setOperatingSystemVersion(OperatingSystemVersion version);
    void setHardwareModel(std::string model);
    void setHostName(std::string name);
    void setPreferredLanguages(std::vector<std::string> languages);
    // A value sets the variable, none removes it.
    void setEnvironment(std::string name, std::optional<std::string> value);
    void setProcessIdentifier(int pid);
    void setConventions(DesktopConventions conventions);

private:
    mutable std::mutex mutex_;
    Settings settings_;
};

}  // namespace platform
