/*
 * Answers questions about the machine from one `Settings` value, which `forThisProcess` can fill
 * from the running process and the setters change later. One mutex guards the whole value. Getters
 * return copies made under it, so a caller's result stays valid when another thread sets a new
 * one.
 */
#include "platform/sim/SimSystemInfo.h"

#include <unistd.h>

#include <climits>

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace platform {

SimSystemInfo::Settings SimSystemInfo::forThisProcess() {
    Settings settings;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An
        // entry without one is skipped, and of two entries with the same name the first is kept.
        size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        settings.environment.emplace(std::string(text.substr(0, eq)),
                                     std::string(text.substr(eq + 1)));
    }
    // Reads the map filled above, so it must not be used before that loop is done.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
        auto it = settings.environment.find(name);
        if (it == settings.environment.end()) return std::nullopt;
        return it->second;
    };
    // A version that is unset or cannot be parsed leaves the default from `Settings` in place.
    if (auto text = lookup("VELKA_SIM_OS_VERSION"))
        if (auto version = OperatingSystemVersion::parse(*text)) settings.version = *version;
    settings.hardwareModel = SimHardwareModel::fromEnvironment(lookup).id;
    // The buffer starts zeroed and its last byte is kept out of the call, so the name is
    // terminated even if cut short. A failed call or an empty name keeps the default.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0]) settings.hostName = host;
    settings.preferredLanguages = preferredLanguagesFromLocale(lookup);
    settings.processIdentifier = static_cast<int>(::getpid());
    return settings;
}

SimSystemInfo::SimSystemInfo(Settings settings) : settings_(std::move(settings)) {
    // Zero is replaced only here; `setProcessIdentifier` stores what it is given, zero included.
    if (settings_.processIdentifier == 0)
        settings_.processIdentifier = static_cast<int>(::getpid());
}

OperatingSystemVersion SimSystemInfo::operatingSystemVersion() const {
    std::lock_guard lock(mutex_);
    return settings_.version;
}

std::string SimSystemInfo::hardwareModel() const {
    std::lock_guard lock(mutex_);
    return settings_.hardwareModel;
}

std::string SimSystemInfo::hostName() const {
    std::lock_guard lock(mutex_);
    return settings_.hostName;
}

std::vector<std::string> SimSystemInfo::preferredLanguages() const {
    std::lock_guard lock(mutex_);
    return settings_.preferredLanguages;
}

// A variable set to an empty text answers that text; nullopt means it is not set.
std::optional<std::string> SimSystemInfo::environment(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = settings_.environment.find(name);
    if (it == settings_.environment.end()) return std::nullopt;
    return it->second;
}

int SimSystemInfo::processIdentifier() const {
    std::lock_guard lock(mutex_);
    return settings_.processIdentifier;
}

void SimSystemInfo::setOperatingSystemVersion(OperatingSystemVersion version) {
    std::lock_guard lock(mutex_);
    settings_.version = version;
}

void SimSystemInfo::setHardwareModel(std::string model) {
    std::lock_guard lock(mutex_);
    settings_.hardwareModel = std::move(model);
}

void SimSystemInfo::setHostName(std::string name) {
    std::lock_guard lock(mutex_);
    settings_.hostName = std::move(name);
}

void SimSystemInfo::setPreferredLanguages(std::vector<std::string> languages) {
    std::lock_guard lock(mutex_);
    settings_.preferredLanguages = std::move(languages);
}

// Changes the simulated map alone; the process's own environment stays as it is.
void SimSystemInfo::setEnvironment(std::string name, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        settings_.environment.insert_or_assign(std::move(name), std::move(*value));
    else
        settings_.environment.erase(name);
}

void SimSystemInfo::setProcessIdentifier(int pid) {
    std::lock_guard lock(mutex_);
    settings_.processIdentifier = pid;
}

DesktopConventions SimSystemInfo::conventions() const {
    std::lock_guard lock(mutex_);
    return settings_.conventions;
}

void SimSystemInfo::setConventions(DesktopConventions conventions) {
    std::lock_guard lock(mutex_);
    settings_.conventions = conventions;
}

}  // namespace platform
