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
constexpr std::string_view codexComment = "  # Velka Notch";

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

// A settings file as read: its bytes and permission bits.
struct SettingsFile {
    std::string bytes;
    mode_t mode = 0600;
};

// The whole file, which must be a regular file of modest size: a FIFO, a
// device or a huge file in its place is refused rather than read. Other read
// failures are thrown with their errno.
SettingsFile readSettings(const fs::path& file) {
    auto read = rt::readRegularFile(file, AgentSetup::maxSettingsBytes);
    if (read.result.error == EINVAL || read.result.error == EFBIG) {
        throw AgentSetup::SetupError(file.filename().string(),
                                     AgentSetup::SetupError::Reason::unreadable,
                                     "cannot be read: " + read.result.message);
    }
    if (!read.result) {
        throw std::system_error(read.result.error, std::generic_category(), read.result.message);
    }
    return {std::move(read.data), read.mode};
}

bool fileExists(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

// Where writing `file` must go: through any symbolic links to the file they
// name (which need not exist yet), so a linked settings file stays a link and
// its target gets the change. Not normalised: ".." after a linked folder is
// the kernel's to resolve, not ours to cut away.
fs::path writeTarget(const fs::path& file) {
    fs::path target = file;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
        fs::path next = fs::read_symlink(target);  // throws on failure
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    throw std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels),
                            file.string());
}

// One copy of the file as it was before we first changed it, made before
// every rewrite until it exists. Written whole or not at all: a backup cut
// short (a full disk) must not become the one that is kept.
void backUp(const fs::path& file, const std::optional<SettingsFile>& original) {
    if (!original) return;  // no file, nothing to keep
    fs::path backup = file;
    backup += ".velkanotch-backup";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(backup, ec))) return;
    if (auto written = rt::writeFileAtomic(backup, original->bytes, original->mode); !written) {
        throw std::system_error(written.error, std::generic_category(), written.message);
    }
}

// Replaces the file's content with `text` (`original` is what was read, or
// nothing for a new file): backup first, then an atomic write.
void rewrite(const fs::path& file, const std::optional<SettingsFile>& original,
             const std::string& text) {
    // A file we would refuse to read next time would leave us unable to see
    // or undo our own change.
    if (text.size() > AgentSetup::maxSettingsBytes) {
        throw AgentSetup::SetupError(
            file.filename().string(), AgentSetup::SetupError::Reason::unreadable,
            "would grow beyond " + std::to_string(AgentSetup::maxSettingsBytes) + " bytes");
    }
    backUp(file, original);
    const fs::path target = writeTarget(file);
    if (target.has_parent_path()) {
        if (auto made = rt::createDirectories(target.parent_path(), 0700); !made) {
            throw std::system_error(made.error, std::generic_category(), made.message);
        }
    }
    if (auto written = rt::writeFileAtomic(target, text); !written) {
        throw std::system_error(written.error, std::generic_category(), written.message);
    }
}

Json parseClaudeSettings(const fs::path& file, const std::string& bytes) {
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
    auto parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object()) throw AgentSetup::SetupError(file.filename().string());
    return *parsed;
}

Json readClaudeSettings(const fs::path& file) {
    return parseClaudeSettings(file, readSettings(file).bytes);
}

// A settings file is rewritten from its parsed value, so a number that the
// value cannot hold exactly would silently change: refuse instead.
void requireExactNumbers(const fs::path& file, const SettingsFile& read) {
    if (auto number = inexactNumber(read.bytes)) {
        throw AgentSetup::SetupError(
            file.filename().string(), AgentSetup::SetupError::Reason::inexactNumber,
            "holds a number that cannot be written back exactly: " + *number);
    }
}

// `text` from `at` on starts with one word quoted as `shellQuoted` writes
// it: the word, with `at` moved past it; nothing otherwise.
std::optional<std::string> quotedWordAt(std::string_view text, size_t& at) {
    if (at >= text.size() || text[at] != '\'') return std::nullopt;
    std::string word;
    size_t i = at + 1;
    for (;;) {
        size_t quote = text.find('\'', i);
        if (quote == std::string_view::npos) return std::nullopt;
        word.append(text.substr(i, quote - i));
        if (text.substr(quote, 4) == "'\\''") {
            word += '\'';
            i = quote + 4;
            continue;
        }
        at = quote + 1;
        return word;
    }
}

// A command of ours is exactly what we write: the quoted executable, one
// space and the marker with our mode. A command that merely contains the
// marker belongs to someone else.
bool isOwnCommand(std::string_view command) {
    size_t at = 0;
    return quotedWordAt(command, at) && command.substr(at) == " --agent-hook claude";
}

// Our status-line wrapper, exactly as `statusLineCommand` writes it: what it
// wraps (maybe nothing); nothing when `command` is not our wrapper.
std::optional<std::optional<std::string>> wrappedCommand(std::string_view command) {
    size_t at = 0;
    if (!quotedWordAt(command, at)) return std::nullopt;
    const std::string mode = " " + std::string(statusLineMarker);
    if (command.substr(at, mode.size()) != mode) return std::nullopt;
    at += mode.size();
    if (at == command.size()) return std::optional<std::string>();
    if (command[at] != ' ') return std::nullopt;
    ++at;
    auto user = quotedWordAt(command, at);
    if (!user || at != command.size()) return std::nullopt;
    return std::optional<std::string>(std::move(*user));
}

bool isOwnHandler(const Json& handler) {
    const std::string* command = stringMember(handler, "command");
    return command && isOwnCommand(*command);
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

// The executable named by a `notify = ["...", ...` line: the TOML basic
// string after the opening, with the escapes we write undone. Nothing when
// the line does not start that way.
std::optional<std::string> codexExecutable(std::string_view line) {
    constexpr std::string_view opening = "notify = [\"";
    if (line.substr(0, opening.size()) != opening) return std::nullopt;
    std::string path;
    for (size_t i = opening.size(); i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') return path;
        if (c != '\\') {
            path += c;
            continue;
        }
        if (++i == line.size()) return std::nullopt;
        if (line[i] == '\\' || line[i] == '"') {
            path += line[i];
        } else if (line[i] == 'u' && i + 4 < line.size()) {
            unsigned code = 0;
            for (char h : line.substr(i + 1, 4)) {
                int digit = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                   : -1;
                if (digit < 0) return std::nullopt;
                code = code * 16 + static_cast<unsigned>(digit);
            }
            if (code >= 0x80) return std::nullopt;  // never written by us
            path += static_cast<char>(code);
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A `notify` line of ours is exactly the line we write, for some executable
// (the comment may be gone). Another program's line that merely holds the
// marker is not ours.
bool isOwnCodexLine(std::string_view line) {
    line = withoutCarriageReturn(line);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    auto executable = codexExecutable(line);
    if (!executable) return false;
    const std::string own = AgentSetup::codexLine(*executable);
    return line == own || line == own.substr(0, own.size() - codexComment.size());
}

CodexNotify findNotify(std::string_view text) {
    CodexNotify n;
    n.lines = splitLines(text);
    n.found = TomlTopLevel::find(n.lines, "notify");
    if (auto s = n.found.statement; s && s->firstLine == s->lastLine)
        n.own = isOwnCodexLine(n.lines[s->firstLine]);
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

SettingsFile readCodexText(const fs::path& file) {
    SettingsFile read = readSettings(file);
    // A configuration we cannot read as text must not be replaced by one
    // that holds only our line.
    if (!isValidUtf8(read.bytes)) throw AgentSetup::SetupError(file.filename().string());
    return read;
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

AgentSetup::SetupError::SetupError(std::string fileName, Reason reason, const std::string& detail)
    : std::runtime_error(fileName + " " + detail),
      fileName_(std::move(fileName)),
      reason_(reason) {}

std::string AgentSetup::SetupError::description() const {
    switch (reason_) {
        case Reason::inexactNumber:
            return app::L("%@ içindeki bir sayı aynen geri yazılamıyor; dosya değiştirilmedi.",
                          {fileName_});
        case Reason::unreadable:
            break;
    }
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
    if (auto wrapped = wrappedCommand(command)) return *wrapped;
    return command;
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
        const std::string* cmd = stringMember(*it, "command");
        if (auto wrapped = cmd ? wrappedCommand(*cmd) : std::nullopt) {
            if (*wrapped)
                (*it)["command"] = **wrapped;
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
    Json settings = Json::object();
    std::optional<SettingsFile> original;
    if (fileExists(file)) {
        original = readSettings(file);
        settings = parseClaudeSettings(file, original->bytes);
        requireExactNumbers(file, *original);
    }
    rewrite(file, original, claudeSettingsText(connectedClaudeSettings(settings, executable)));
}

void AgentSetup::disconnectClaude(const fs::path& file) {
    if (!fileExists(file)) return;
    SettingsFile original = readSettings(file);
    Json settings = parseClaudeSettings(file, original.bytes);
    Json result = disconnectedClaudeSettings(settings);
    // Nothing of ours: the user's file keeps its own formatting.
    if (result == settings) return;
    requireExactNumbers(file, original);
    rewrite(file, original, claudeSettingsText(result));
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
    return "notify = [\"" + escaped + "\", \"--agent-hook\", \"codex\"]" +
           std::string(codexComment);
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
        text = readCodexText(file).bytes;
    } catch (const std::exception&) {
        text.clear();
    }
    return codexTextStatus(text);
}

void AgentSetup::connectCodex(const fs::path& file, const std::string& executable) {
    requireTextPath(executable);
    std::optional<SettingsFile> original;
    if (fileExists(file)) original = readCodexText(file);
    auto edited = connectedCodexText(original ? original->bytes : std::string(), executable);
    if (edited) rewrite(file, original, *edited);
}

void AgentSetup::disconnectCodex(const fs::path& file) {
    std::optional<SettingsFile> original;
    try {
        original = readCodexText(file);
    } catch (const std::exception&) {
        return;
    }
    auto edited = disconnectedCodexText(original->bytes);
    if (edited) rewrite(file, original, *edited);
}

}  // namespace agents
