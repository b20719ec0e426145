#include "statusitem/LaunchAtLogin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "rt/Files.h"

namespace statusitem {
namespace {

std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::filesystem::path LaunchAtLogin::entryPath(const std::filesystem::path& configHome) {
    return configHome / "autostart" / fileName;
}

std::string LaunchAtLogin::quoteExec(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is itself a string value, whose escapes come first.
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    // A percent sign would be read as a field code.
    std::string out;
    for (char c : value) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

std::string LaunchAtLogin::entry(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velka Notch\n"
           "Exec=" + quoteExec(executable) + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool LaunchAtLogin::isEnabled(const std::filesystem::path& configHome) {
    const auto file = rt::readRegularFile(entryPath(configHome), maxEntryBytes);
    return file.result && entryEnabled(file.data);
}

bool LaunchAtLogin::entryEnabled(std::string_view text) {
    std::istringstream lines{std::string(text)};
    std::string line;
    bool inMain = false;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

std::optional<std::string> LaunchAtLogin::set(bool on, const std::filesystem::path& configHome,
                                              const std::string& executable) {
    const auto path = entryPath(configHome);
    if (!on) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return path.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (executable.empty() || executable.front() != '/')
        return "no absolute path of the application to start: \"" + executable + "\"";
    if (auto made = rt::createDirectories(path.parent_path(), 0700); !made) return made.message;
    if (auto written = rt::writeFileAtomic(path, entry(executable), 0644); !written)
        return written.message;
    return std::nullopt;
}

std::string LaunchAtLogin::currentExecutable() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

LaunchAtLoginModel::LaunchAtLoginModel(std::filesystem::path configHome, std::string executable)
    : configHome_(std::move(configHome)), executable_(std::move(executable)) {
    refresh();
}

void LaunchAtLoginModel::refresh() { isEnabled = LaunchAtLogin::isEnabled(configHome_); }

void LaunchAtLoginModel::set(bool on) {
    error = LaunchAtLogin::set(on, configHome_, executable_);
    refresh();
}

}  // namespace statusitem
