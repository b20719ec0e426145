#include "agents/AgentSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "agents/TomlTopLevel.h"
#include "app/L10n.h"
#include "rt/Files.h"
#include "rt/Text.h"

namespace agents {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view statusLineMarker = "--agent-hook statusline";
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool isValidUtf8(std::string_view text) {
    return rt::toValidUtf8(text) == text;
}

// A path that cannot be written into JSON or TOML text is refused before
// anything changes, like any other failure to write the file.
void requireTextPath(const std::string& executable) {
    if (!isValidUtf8(executable)) {
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), executable);
    }
}

// The whole file; read failures are thrown with their errno.
std::string readBytes(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
    std::string data;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), file.string());
        }
        if (n == 0) break;
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

bool fileExists(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

void writeText(const fs::path& file, const std::string& text) {
    if (file.has_parent_path()) {
        if (auto made = rt::createDirectories(file.parent_path(), 0700); !made) {
            throw std::system_error(made.error, std::generic_category(), made.message);
        }
    }
    if (auto written = rt::writeFileAtomic(file, text); !written) {
        throw std::system_error(written.error, std::generic_category(), written.message);
    }
}

// One copy of the file as it was before we first changed it.
void backUp(const fs::path& file) {
    fs::path backup = file;
    backup += ".velkanotch-backup";
    if (!fileExists(file) || fileExists(backup)) return;
    fs::copy_file(file, backup);  // throws on failure
}

Json readClaudeSettings(const fs::path& file) {
    std::string bytes = readBytes(file);
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
    auto parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object()) throw AgentSetup::SetupError(file.filename().string());
    return *parsed;
}

bool isOwnHandler(const Json& handler) {
    if (!handler.is_object()) return false;
    auto it = handler.find("command");
    return it != handler.end() && it->is_string() &&
           contains(it->get_ref<const std::string&>(), AgentSetup::marker);
}

// Every handler object of the groups of one event's list.
std::vector<const Json*> handlersOf(const Json& groups) {
    std::vector<const Json*> out;
    if (!groups.is_array()) return out;
    for (const auto& group : groups) {
        if (!group.is_object()) continue;
        auto hooks = group.find("hooks");
        if (hooks == group.end() || !hooks->is_array()) continue;
        for (const auto& handler : *hooks)
            if (handler.is_object()) out.push_back(&handler);
    }
    return out;
}

bool hasOwnCommand(const Json& settings) {
    auto hooks = settings.find("hooks");
    if (hooks == settings.end() || !hooks->is_object()) return false;
    for (const auto& [event, groups] : hooks->items()) {
        for (const Json* handler : handlersOf(groups))
            if (isOwnHandler(*handler)) return true;
    }
    return false;
}

Json wrappedStatusLine(const Json& settings, const std::string& executable) {
    Json statusLine = Json::object();
    if (auto it = settings.find("statusLine"); it != settings.end() && it->is_object())
        statusLine = *it;
    std::optional<std::string> user;
    if (auto cmd = statusLine.find("command"); cmd != statusLine.end() && cmd->is_string()) {
        user = AgentSetup::userStatusLine(cmd->get<std::string>());
    }
    statusLine["type"] = "command";
    statusLine["command"] = AgentSetup::statusLineCommand(user, executable);
    return statusLine;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    size_t start = 0;
    for (;;) {
        size_t nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            return lines;
        }
        lines.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The top-level `notify` of a configuration text (without its byte-order
// mark), and whether it is ours.
struct CodexNotify {
    std::vector<std::string> lines;
    TomlTopLevel found;
    bool own = false;
    bool foreign = false;
};

CodexNotify findNotify(std::string_view text) {
    CodexNotify n;
    n.lines = splitLines(text);
    n.found = TomlTopLevel::find(n.lines, "notify");
    if (n.found.statement) {
        for (size_t i = n.found.statement->firstLine; i <= n.found.statement->lastLine; ++i)
            if (contains(n.lines[i], AgentSetup::marker)) n.own = true;
    }
    n.foreign = (n.found.statement && !n.own) || n.found.definedOtherwise;
    return n;
}

void removeStatement(CodexNotify& n) {
    auto s = *n.found.statement;
    n.lines.erase(n.lines.begin() + static_cast<long>(s.firstLine),
                  n.lines.begin() + static_cast<long>(s.lastLine) + 1);
}

// Splits off a byte-order mark, which must stay the first bytes of the file.
std::pair<std::string_view, std::string_view> splitBom(std::string_view text) {
    if (text.substr(0, utf8Bom.size()) == utf8Bom) return {utf8Bom, text.substr(utf8Bom.size())};
    return {{}, text};
}

std::string readCodexText(const fs::path& file) {
    std::string text = readBytes(file);
    // A configuration we cannot read as text must not be replaced by one
    // that holds only our line.
    if (!isValidUtf8(text)) throw AgentSetup::SetupError(file.filename().string());
    return text;
}

}  // namespace

const std::array<AgentSetup::ClaudeEvent, 6> AgentSetup::claudeEvents{{
    {"UserPromptSubmit", Mode::background()},
    {"PermissionRequest", Mode::blocking(600)},
    {"PostToolUseFailure", Mode::background()},
    {"Notification", Mode::background()},
    {"Stop", Mode::rewake(3600)},
    {"SessionEnd", Mode::background()},
}};

AgentSetup::SetupError::SetupError(std::string fileName)
    : std::runtime_error(fileName + " cannot be read"), fileName_(std::move(fileName)) {}

std::string AgentSetup::SetupError::description() const {
    return app::L("%@ okunamadı; dosya elle düzenlenmiş olabilir.", {fileName_});
}

std::string AgentSetup::shellQuoted(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

Json AgentSetup::handler(Mode mode, const std::string& executable) {
    Json h = {{"type", "command"}, {"command", shellQuoted(executable) + " --agent-hook claude"}};
    switch (mode.kind) {
        case Mode::Kind::blocking:
            h["timeout"] = mode.timeout;
            break;
        case Mode::Kind::rewake:
            h["asyncRewake"] = true;
            h["timeout"] = mode.timeout;
            break;
        case Mode::Kind::background:
            h["async"] = true;
            break;
    }
    return h;
}

std::optional<std::string> AgentSetup::userStatusLine(const std::string& command) {
    auto at = command.find(statusLineMarker);
    if (at == std::string::npos) return command;
    std::string rest = command.substr(at + statusLineMarker.size());
    auto first = rest.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    auto last = rest.find_last_not_of(" \t");
    rest = rest.substr(first, last - first + 1);
    if (rest.size() < 2 || rest.front() != '\'' || rest.back() != '\'') return std::nullopt;
    std::string inner = rest.substr(1, rest.size() - 2);
    std::string out;
    for (size_t i = 0; i < inner.size();) {
        if (inner.compare(i, 4, "'\\''") == 0) {
            out += '\'';
            i += 4;
        } else {
            out += inner[i++];
        }
    }
    return out;
}

std::string AgentSetup::statusLineCommand(const std::optional<std::string>& wrapping,
                                          const std::string& executable) {
    std::string cmd = shellQuoted(executable) + " " + std::string(statusLineMarker);
    if (wrapping) cmd += " " + shellQuoted(*wrapping);
    return cmd;
}

Json AgentSetup::removingOurs(const Json& hooks) {
    if (!hooks.is_object()) return hooks;
    Json out = Json::object();
    for (const auto& [event, groups] : hooks.items()) {
        if (!groups.is_array()) {
            out[event] = groups;
            continue;
        }
        // Element by element, so nothing that is not ours goes, whatever
        // else the list holds; only what our removal emptied is dropped.
        Json kept = Json::array();
        bool emptied = false;
        for (const auto& group : groups) {
            auto handlers = group.is_object() ? group.find("hooks") : group.end();
            if (!group.is_object() || handlers == group.end() || !handlers->is_array()) {
                kept.push_back(group);
                continue;
            }
            Json keptHandlers = Json::array();
            for (const auto& h : *handlers)
                if (!isOwnHandler(h)) keptHandlers.push_back(h);
            if (keptHandlers.size() == handlers->size()) {
                kept.push_back(group);
            } else if (keptHandlers.empty()) {
                emptied = true;
            } else {
                Json g = group;
                g["hooks"] = std::move(keptHandlers);
                kept.push_back(std::move(g));
            }
        }
        if (kept.empty() && emptied) continue;
        out[event] = std::move(kept);
    }
    return out;
}

Json AgentSetup::connectedClaudeSettings(const Json& settings, const std::string& executable) {
    Json root = settings.is_object() ? settings : Json::object();
    Json hooks = Json::object();
    if (auto it = root.find("hooks"); it != root.end() && it->is_object())
        hooks = removingOurs(*it);
    for (const auto& event : claudeEvents) {
        Json group = {{"hooks", Json::array({handler(event.mode, executable)})}};
        Json& groups = hooks[std::string(event.name)];
        if (!groups.is_array()) groups = Json::array();
        groups.push_back(std::move(group));
    }
    Json statusLine = wrappedStatusLine(root, executable);
    root["hooks"] = std::move(hooks);
    root["statusLine"] = std::move(statusLine);
    return root;
}

Json AgentSetup::disconnectedClaudeSettings(const Json& settings) {
    Json root = settings;
    if (auto it = root.find("hooks"); it != root.end() && it->is_object()) {
        Json hooks = removingOurs(*it);
        if (hooks.empty() && !it->empty())
            root.erase("hooks");
        else
            *it = std::move(hooks);
    }
    if (auto it = root.find("statusLine"); it != root.end() && it->is_object()) {
        auto cmd = it->find("command");
        if (cmd != it->end() && cmd->is_string() &&
            contains(cmd->get_ref<const std::string&>(), marker)) {
            if (auto user = userStatusLine(cmd->get<std::string>()))
                (*it)["command"] = *user;
            else
                root.erase("statusLine");
        }
    }
    return root;
}

std::string AgentSetup::claudeSettingsText(const Json& settings) {
    return settings.dump(2) + "\n";
}

AgentSetup::Status AgentSetup::claudeStatus(const fs::path& file) {
    if (!fileExists(file.parent_path())) return Status::notInstalled;
    try {
        if (!fileExists(file)) return Status::disconnected;
        return hasOwnCommand(readClaudeSettings(file)) ? Status::connected : Status::disconnected;
    } catch (const std::exception&) {
        return Status::disconnected;
    }
}

bool AgentSetup::claudeNeedsUpdate(const fs::path& file, const std::string& executable) {
    Json settings;
    try {
        settings = readClaudeSettings(file);
    } catch (const std::exception&) {
        return false;
    }
    if (!hasOwnCommand(settings)) return false;
    const Json hooks = settings.value("hooks", Json::object());
    for (const auto& event : claudeEvents) {
        std::vector<const Json*> own;
        if (auto it = hooks.find(std::string(event.name)); it != hooks.end()) {
            for (const Json* h : handlersOf(*it))
                if (isOwnHandler(*h)) own.push_back(h);
        }
        if (own.size() != 1 || *own.front() != handler(event.mode, executable)) return true;
    }
    auto statusLine = settings.find("statusLine");
    if (statusLine == settings.end() || !statusLine->is_object()) return true;
    auto current = statusLine->find("command");
    if (current == statusLine->end() || !current->is_string()) return true;
    return *current != wrappedStatusLine(settings, executable)["command"];
}

void AgentSetup::connectClaude(const fs::path& file, const std::string& executable) {
    requireTextPath(executable);
    Json settings = fileExists(file) ? readClaudeSettings(file) : Json::object();
    backUp(file);
    writeText(file, claudeSettingsText(connectedClaudeSettings(settings, executable)));
}

void AgentSetup::disconnectClaude(const fs::path& file) {
    if (!fileExists(file)) return;
    Json settings = readClaudeSettings(file);
    Json result = disconnectedClaudeSettings(settings);
    // Nothing of ours: the user's file keeps its own formatting.
    if (result == settings) return;
    backUp(file);
    writeText(file, claudeSettingsText(result));
}

std::string AgentSetup::codexLine(const std::string& executable) {
    std::string escaped;
    for (char ch : executable) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c < 0x20 || c == 0x7F) {
            // TOML strings may not hold control characters raw.
            static constexpr char hex[] = "0123456789ABCDEF";
            escaped += "\\u00";
            escaped += hex[c >> 4];
            escaped += hex[c & 0xF];
        } else {
            escaped += ch;
        }
    }
    return "notify = [\"" + escaped + "\", \"--agent-hook\", \"codex\"]  # Velka Notch";
}

AgentSetup::Status AgentSetup::codexTextStatus(std::string_view text) {
    auto n = findNotify(splitBom(text).second);
    if (n.foreign) return Status::otherNotify;
    return n.own ? Status::connected : Status::disconnected;
}

std::optional<std::string> AgentSetup::connectedCodexText(std::string_view text,
                                                          const std::string& executable) {
    auto [bom, body] = splitBom(text);
    auto n = findNotify(body);
    if (n.foreign) return std::nullopt;
    const std::string line = codexLine(executable);
    if (n.own) {
        auto s = *n.found.statement;
        if (s.firstLine == s.lastLine && withoutCarriageReturn(n.lines[s.firstLine]) == line)
            return std::nullopt;
        removeStatement(n);
    }
    n.lines.insert(n.lines.begin(), line);
    return std::string(bom) + joinLines(n.lines);
}

std::optional<std::string> AgentSetup::disconnectedCodexText(std::string_view text) {
    auto [bom, body] = splitBom(text);
    auto n = findNotify(body);
    if (!n.own) return std::nullopt;
    removeStatement(n);
    return std::string(bom) + joinLines(n.lines);
}

AgentSetup::Status AgentSetup::codexStatus(const fs::path& file) {
    if (!fileExists(file.parent_path())) return Status::notInstalled;
    std::string text;
    try {
        text = readCodexText(file);
    } catch (const std::exception&) {
        text.clear();
    }
    return codexTextStatus(text);
}

void AgentSetup::connectCodex(const fs::path& file, const std::string& executable) {
    requireTextPath(executable);
    std::string text = fileExists(file) ? readCodexText(file) : std::string();
    auto edited = connectedCodexText(text, executable);
    if (!edited) return;
    backUp(file);
    writeText(file, *edited);
}

void AgentSetup::disconnectCodex(const fs::path& file) {
    std::string text;
    try {
        text = readCodexText(file);
    } catch (const std::exception&) {
        return;
    }
    if (auto edited = disconnectedCodexText(text)) writeText(file, *edited);
}

}  // namespace agents
