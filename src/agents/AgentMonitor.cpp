/*
 * Holds the monitor's set-up and shut-down, the plan usage figures, and the helpers that turn hook
 * JSON into the texts a session shows. The constructor routes each line from the server into
 * `receive`; `start` opens the socket and sets the timer that drives `removeStale`. The text
 * helpers are static and work from their arguments alone, so event handling can call them before
 * it changes a session. A JSON member that is missing or of the wrong type gives nothing or an
 * empty text, not an error.
 */
#include "agents/AgentMonitor.h"

#include <algorithm>
#include <cmath>

#include "agents/AgentServer.h"
#include "app/Log.h"
#include "rt/Text.h"

namespace agents {

namespace {

// Seconds since 1970 as a wall time; clamped to what the clock can hold
// (about ±285 years), since the figures come from outside.
rt::WallTime wallTimeFromEpochSeconds(double seconds) {
    // Converting a double to clock ticks is undefined when the result does not fit, so the clamp
    // has to come before the cast.
    constexpr double limit = 9e9;
    seconds = std::clamp(seconds, -limit, limit);
    return rt::WallTime{} + std::chrono::duration_cast<rt::WallTime::duration>(
                                std::chrono::duration<double>(seconds));
}

// A window counts only with a numeric "used_percentage"; a figure of 104 becomes 100. "resets_at"
// may be missing, and the window then has no known end.
std::optional<AgentMonitor::Usage::Window> usageWindow(const Json& rateLimits, const char* name) {
    auto it = rateLimits.find(name);
    if (it == rateLimits.end() || !it->is_object()) return std::nullopt;
    auto used = it->find("used_percentage");
    if (used == it->end() || !used->is_number()) return std::nullopt;
    AgentMonitor::Usage::Window window;
    window.used = std::clamp(used->get<double>(), 0.0, 100.0);
    if (auto resets = it->find("resets_at"); resets != it->end() && resets->is_number()) {
        window.resetsAt = wallTimeFromEpochSeconds(resets->get<double>());
    }
    return window;
}

// Keeps empty parts, so n separators always give n + 1 parts: "mcp__files__read" split at "__"
// gives "mcp", "files", "read". The separator must not be empty, or `start` would never advance.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

}  // namespace

// Setting the same state again leaves `stateSince` alone, so a run of tool events does not restart
// the time spent working.
void AgentMonitor::Session::setState(State next, rt::WallTime now) {
    if (next == state) return;
    previous = state;
    state = next;
    stateSince = now;
}

// ---- Usage ----

std::optional<AgentMonitor::Usage> AgentMonitor::Usage::parse(const Json& rateLimits) {
    if (!rateLimits.is_object()) return std::nullopt;
    Usage usage{usageWindow(rateLimits, "five_hour"), usageWindow(rateLimits, "seven_day")};
    // One readable window is enough; the other simply stays empty.
    if (!usage.fiveHour && !usage.sevenDay) return std::nullopt;
    return usage;
}

// A window is dropped from the very moment it resets (`resetsAt` equal to `now` already counts).
// One without a reset time is kept at any `now`.
std::optional<AgentMonitor::Usage> AgentMonitor::Usage::current(rt::WallTime now) const {
    auto live = [now](const std::optional<Window>& w) -> std::optional<Window> {
        if (!w) return std::nullopt;
        if (w->resetsAt && *w->resetsAt <= now) return std::nullopt;
        return w;
    };
    Usage result{live(fiveHour), live(sevenDay)};
    if (!result.fiveHour && !result.sevenDay) return std::nullopt;
    return result;
}

// ---- Construction and lifecycle ----

AgentMonitor::AgentMonitor(AgentServer& server, rt::MainLoop& loop, platform::Workspace* workspace)
    : server_(server), loop_(loop), workspace_(workspace) {
    // The handler captures `this`, hence the lifetime guard here and the reset in the destructor:
    // the server is held by reference and may outlive the monitor.
    server_.setOnMessage(
        lifetime_.guard([this](const std::string& line, const std::shared_ptr<AgentConnection>& c) {
            receive(line, c);
        }));
}

AgentMonitor::~AgentMonitor() {
    server_.setOnMessage(nullptr);
}

void AgentMonitor::start() {
    if (isRunning_) return;
    // A socket that fails to open leaves `isRunning_` false, so a later call tries again. The
    // expiry timer is set in both cases.
    isRunning_ = server_.start();
    if (!isRunning_) app::Log::write("ajanlar: soket açılamadı");
    cleanupTimer_ = loop_.every(expiryInterval, lifetime_.guard([this] { removeStale(now()); }));
}

// The ids are copied first because `release` and `releaseFollowUp` erase from the maps being
// walked. Both send replies, so they must run before the server stops, and the sessions are
// cleared last because `release` still edits them.
void AgentMonitor::stop() {
    std::vector<std::string> requestIDs;
    for (const auto& [id, entry] : pending_) requestIDs.push_back(id);
    for (const auto& id : requestIDs) release(id);
    std::vector<std::string> sessionIDs;
    for (const auto& [id, connection] : followUps_) sessionIDs.push_back(id);
    for (const auto& id : sessionIDs) releaseFollowUp(id);
    server_.stop();
    cleanupTimer_.invalidate();
    isRunning_ = false;
    sessions = std::vector<Session>{};
}

// Prefers an instance that is already running and takes the first one listed; only when there is
// none is the application looked up and opened.
void AgentMonitor::focusHost(const Session& session) {
    if (!session.hostBundleID || !workspace_) return;
    auto running = workspace_->runningApplications(*session.hostBundleID);
    if (!running.empty()) {
        workspace_->activate(running.front().pid);
        return;
    }
    if (auto location = workspace_->urlForApplication(*session.hostBundleID))
        workspace_->openApplication(*location);
}

std::string AgentMonitor::lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Nothing follows the slash of the root, so without this test its name would come out empty.
    // "/work/app/" has already become "/work/app" here and gives "app".
    if (path == "/") return "/";
    auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool AgentMonitor::wantsSummary(std::string_view text) {
    return rt::graphemeCount(text) >= summaryThreshold;
}

// ---- Texts ----

std::string AgentMonitor::toolName(const Json& event) {
    const std::string* name = stringMember(event, "tool_name");
    if (!name) return "";
    // A plain name passes through unchanged. For "mcp__files__read" the first part, "mcp", is
    // skipped and the rest is joined as "files · read".
    if (!name->starts_with("mcp__")) return *name;
    auto parts = split(*name, "__");
    std::string out;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) out += " \u00B7 ";
        out += parts[i];
    }
    return out;
}

// The first key that holds a string wins, in the order command, paths, then url, query and
// description; a value of another type is passed over. Paths are cut to their last component, the
// other texts to one line of 240 characters.
std::string AgentMonitor::summary(const Json& event) {
    static const Json empty = Json::object();
    const Json* input = &empty;
    if (event.is_object()) {
        if (auto it = event.find("tool_input"); it != event.end() && it->is_object()) input = &*it;
    }
    if (const std::string* command = stringMember(*input, "command")) return oneLine(*command, 240);
    for (const char* key : {"file_path", "notebook_path", "path"}) {
        if (const std::string* path = stringMember(*input, key)) return lastPathComponent(*path);
    }
    for (const char* key : {"url", "query", "description"}) {
        if (const std::string* text = stringMember(*input, key)) return oneLine(*text, 240);
    }
    return "";
}

// Splits at newlines, trims each piece and joins those that are not empty with one space, so "a",
// a blank line and "  b" become "a b". `limit` counts graphemes, not bytes, and includes the
// ellipsis.
std::string AgentMonitor::oneLine(std::string_view text, size_t limit) {
    std::u32string all = rt::utf8ToUtf32(text);
    std::string joined;
    std::u32string segment;
    auto flush = [&] {
        std::string trimmed = rt::trimmedBlanks(rt::utf32ToUtf8(segment));
        segment.clear();
        if (trimmed.empty()) return;
        if (!joined.empty()) joined += ' ';
        joined += trimmed;
    };
    for (char32_t c : all) {
        if (rt::isNewline(c))
            flush();
        else
            segment.push_back(c);
    }
    flush();
    // `limit` is unsigned, so the `limit - 1` below would wrap round at zero.
    if (limit == 0) return "";
    if (rt::graphemeCount(joined) <= limit) return joined;
    // With a limit of 5, "abcdefg" becomes "abcd…", which is again 5 characters.
    return rt::graphemePrefix(joined, limit - 1) + "\u2026";
}

std::vector<AgentMonitor::Question> AgentMonitor::questions(const Json& toolInput) {
    std::vector<Question> out;
    if (!toolInput.is_object()) return out;
    auto list = toolInput.find("questions");
    if (list == toolInput.end() || !list->is_array()) return out;
    for (const auto& item : *list) {
        const std::string* text = stringMember(item, "question");
        // `stringMember` also gives null for an item that is no object, so the lookups below only
        // ever see objects. A question without text is skipped, as is an option without a label,
        // while the rest of the list is kept.
        if (!text) continue;
        Question q;
        q.text = *text;
        if (auto options = item.find("options"); options != item.end() && options->is_array()) {
            for (const auto& option : *options) {
                const std::string* label = stringMember(option, "label");
                if (!label) continue;
                const std::string* detail = stringMember(option, "description");
                q.options.push_back({*label, detail ? *detail : ""});
            }
        }
        if (const std::string* header = stringMember(item, "header")) q.header = *header;
        if (auto multi = item.find("multiSelect"); multi != item.end() && multi->is_boolean()) {
            q.multiSelect = multi->get<bool>();
        }
        out.push_back(std::move(q));
    }
    return out;
}

// Matches the terminal's name exactly, case included; an unknown one gives nothing, and
// `focusHost` then does nothing for the session unless its host is learned some other way.
std::optional<std::string> AgentMonitor::bundleID(const std::optional<std::string>& term) {
    if (!term) return std::nullopt;
    static const std::map<std::string, std::string, std::less<>> table = {
        {"Apple_Terminal", "com.apple.Terminal"}, {"iTerm.app", "com.googlecode.iterm2"},
        {"WarpTerminal", "dev.warp.Warp-Stable"}, {"ghostty", "com.mitchellh.ghostty"},
        {"vscode", "com.microsoft.VSCode"},       {"WezTerm", "com.github.wez.wezterm"},
    };
    auto it = table.find(*term);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace agents
