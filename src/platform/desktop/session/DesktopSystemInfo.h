#pragma once
// This Linux machine as the application asks about it: the distribution's
// name and version from os-release, the machine's maker, model and kind from
// the firmware's DMI tables, and the process's host name, languages,
// environment and id.
//
// The application's choices that depend on the Mac's system version take a
// current Mac's path here: `operatingSystemVersion` answers `kMacVersion`,
// not the distribution's version (which `operatingSystemName` and
// `operatingSystemRelease` carry). `hardwareModel` is the DMI product name.
//
// Guarantees:
// - Everything is read once, at construction, from regular files only
//   (capped in size; values cut at a line and at 128 bytes, control
//   characters dropped). A missing or refused file leaves its values empty.
// - Every read afterwards is of the stored values: any thread.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/SystemInfo.h"

namespace platform {

class DesktopSystemInfo : public SystemInfo {
public:
    // The Mac system version whose paths a Linux desktop follows.
    static constexpr OperatingSystemVersion kMacVersion{26, 0, 0};

    enum class Chassis { unknown, laptop, desktop, other };

    struct Sources {
        // os-release: the first of these that is a regular file.
        std::vector<std::filesystem::path> osRelease{"/etc/os-release", "/usr/lib/os-release"};
        // The DMI attributes' folder.
        std::filesystem::path dmi = "/sys/class/dmi/id";
    };

    DesktopSystemInfo() : DesktopSystemInfo(Sources{}) {}
    explicit DesktopSystemInfo(const Sources& sources);

    DesktopConventions conventions() const override { return DesktopConventions::linuxDesktop; }
    OperatingSystemVersion operatingSystemVersion() const override { return kMacVersion; }
    std::string hardwareModel() const override { return model_; }
    std::string hostName() const override { return hostName_; }
    std::vector<std::string> preferredLanguages() const override { return languages_; }
    std::optional<std::string> environment(std::string_view name) const override;
    int processIdentifier() const override { return pid_; }

    // "Debian GNU/Linux 12 (bookworm)" (PRETTY_NAME, else NAME); empty when
    // unknown.
    const std::string& operatingSystemName() const { return osName_; }
    // "12" (VERSION_ID); empty when unknown.
    const std::string& operatingSystemRelease() const { return osRelease_; }
    // The machine's maker (DMI sys_vendor); empty when unknown.
    const std::string& hardwareVendor() const { return vendor_; }
    Chassis chassis() const { return chassis_; }

    // The values of an os-release text (KEY=value lines, values optionally
    // quoted with shell escapes).
    static std::map<std::string, std::string> parseOsRelease(std::string_view text);
    // The kind of machine an SMBIOS chassis type number names.
    static Chassis chassisOf(std::string_view typeNumber);

private:
    std::string osName_;
    std::string osRelease_;
    std::string vendor_;
    std::string model_;
    Chassis chassis_ = Chassis::unknown;
    std::string hostName_;
    std::vector<std::string> languages_;
    std::map<std::string, std::string, std::less<>> environment_;
    int pid_ = 0;
};

}  // namespace platform
