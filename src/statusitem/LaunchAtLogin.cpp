#include "statusitem/LaunchAtLogin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/DesktopExec.h"
#include "rt/Files.h"
#include "rt/Text.h"

namespace statusitem {
namespace {

std::string trim(std::string s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Calls `visit(key, value)` for each entry of the main group, in order.
template <class Visit>
void forEachKey(std::string_view text, Visit&& visit) {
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
        visit(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
}

}  // namespace

std::filesystem::path LaunchAtLogin::entryPath(const std::filesystem::path& configHome) {
    return configHome / "autostart" / fileName;
}

std::optional<std::string> LaunchAtLogin::quoteExec(const std::string& path) {
    // A string value holds no control characters but the three the format
    // writes as escapes; anything else could not be read back, and a raw
    // line break would start a line of its own.
    for (unsigned char c : path)
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f) return std::nullopt;
    if (!rt::isValidUtf8(path)) return std::nullopt;

    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is itself a string value, whose escapes come first.
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // A percent sign would be read as a field code.
            case '%': out += "%%"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> LaunchAtLogin::entry(const std::string& executable) {
    const auto exec = quoteExec(executable);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velka Notch\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::vector<std::string>> LaunchAtLogin::execArguments(std::string_view text) {
    std::optional<std::string> exec;
    forEachKey(text, [&](const std::string& key, const std::string& value) {
        if (key == "Exec" && !exec) exec = value;
    });
    if (!exec) return std::nullopt;
    // The string value's escapes; then the command line, where only an
    // escaped percent sign stands for anything.
    std::string value;
    for (size_t i = 0; i < exec->size(); ++i) {
        char c = (*exec)[i];
        if (c == '\\' && i + 1 < exec->size()) {
            const char e = (*exec)[++i];
            c = e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            if (e != 's' && e != 'n' && e != 't' && e != 'r' && e != '\\') value += '\\';
        }
        value += c;
    }
    return platform::splitExec(value, [](const platform::ExecFieldCode& c) -> std::optional<platform::ExecExpansion> {
        if (c.code == '%') return platform::ExecExpansion{.text = "%"};
        return std::nullopt;
    });
}

bool LaunchAtLogin::isEnabled(const std::filesystem::path& configHome) {
    const auto file = rt::readRegularFile(entryPath(configHome), maxEntryBytes);
    return file.result && entryEnabled(file.data) && entryStarts(file.data);
}

bool LaunchAtLogin::entryStarts(std::string_view text) {
    // GLib looks the program up before it expands "%%", so a program path
    // holding a percent sign names no program there and the entry is never
    // loaded (an entry written by an earlier version of ours).
    const auto arguments = execArguments(text);
    return !arguments || arguments->empty() || arguments->front().find('%') == std::string::npos;
}

bool LaunchAtLogin::entryEnabled(std::string_view text) {
    bool enabled = true;
    forEachKey(text, [&](const std::string& key, const std::string& value) {
        if (key == "Hidden" && value == "true") enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
    });
    return enabled;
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
    const auto text = entry(executable);
    if (!text)
        return "the path of the application cannot be written into a desktop entry (control "
               "characters or bytes that are not UTF-8): \"" + rt::toValidUtf8(executable) + "\"";
    if (executable.find('%') != std::string::npos)
        return "the desktop does not start an application whose path holds a percent sign: \"" +
               rt::toValidUtf8(executable) + "\"";
    if (auto made = rt::createDirectories(path.parent_path(), 0700); !made) return made.message;
    if (auto written = rt::writeFileAtomic(path, *text, 0644); !written)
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
