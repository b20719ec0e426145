#pragma once
// Connects the coding agents to the application by editing their own
// configuration files: Claude Code's JSON settings (six hook registrations
// and a wrapper around the user's status-line command) and Codex's TOML
// configuration (one top-level `notify` line).
//
// Guarantees:
// - Only entries of exactly the form written here are ours and ever changed
//   or removed: the executable quoted as we quote it, then `marker` and our
//   mode, and nothing else. Every other key, group, handler and line is
//   kept, in order, even one whose command merely contains `marker`.
// - A file that cannot be read or parsed, that is no regular file, that is
//   larger than `maxSettingsBytes`, or whose numbers would not be written
//   back exactly, is never rewritten.
// - Before the first rewrite of a file, one backup "<file>.velkanotch-backup"
//   is made, complete or not at all, and never touched again.
// - Writes are atomic: a failure leaves the previous file in place. A
//   settings file that is a symbolic link stays one; the file it names is
//   rewritten, in its own folder.
// - The results are valid JSON and valid TOML whatever the executable path
//   holds; a path that cannot be written as UTF-8 text is refused before
//   anything changes.
// All operations are synchronous and run on the caller's thread.
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "agents/AgentJson.h"

namespace agents {

class AgentSetup {
public:
    enum class Status { notInstalled, disconnected, connected, otherNotify };

    struct Mode {
        enum class Kind { blocking, rewake, background };
        Kind kind = Kind::background;
        int timeout = 0;  // whole seconds, for blocking and rewake
        static constexpr Mode blocking(int seconds) { return {Kind::blocking, seconds}; }
        static constexpr Mode rewake(int seconds) { return {Kind::rewake, seconds}; }
        static constexpr Mode background() { return {Kind::background, 0}; }
        friend bool operator==(const Mode&, const Mode&) = default;
    };

    // A settings file we will not rewrite. `what()` says why, for the log.
    class SetupError : public std::runtime_error {
    public:
        enum class Reason {
            // Not JSON, not an object at the top, not a regular file, or
            // larger than `maxSettingsBytes`.
            unreadable,
            // A number in it would change if we wrote it back.
            inexactNumber,
        };
        explicit SetupError(std::string fileName, Reason reason = Reason::unreadable,
                            const std::string& detail = "cannot be read");
        const std::string& fileName() const { return fileName_; }
        Reason reason() const { return reason_; }
        // The user-facing description, in the interface language.
        std::string description() const;

    private:
        std::string fileName_;
        Reason reason_;
    };

    // A settings file larger than this is refused, not read.
    static constexpr size_t maxSettingsBytes = 4 * 1024 * 1024;

    // Written in every command of ours; see the guarantees for what makes a
    // command ours.
    static constexpr std::string_view marker = "--agent-hook";

    struct ClaudeEvent {
        std::string_view name;
        Mode mode;
    };
    // The Claude events registered, in this order.
    static const std::array<ClaudeEvent, 6> claudeEvents;

    // ---- Files ----
    // Read failures of the file system are thrown as std::system_error or
    // std::filesystem::filesystem_error, as they come; a file we refuse to
    // read or rewrite, as SetupError. The statuses treat any of them as a
    // file without our entries.

    static Status claudeStatus(const std::filesystem::path& file);
    static bool claudeNeedsUpdate(const std::filesystem::path& file, const std::string& executable);
    static void connectClaude(const std::filesystem::path& file, const std::string& executable);
    static void disconnectClaude(const std::filesystem::path& file);

    static Status codexStatus(const std::filesystem::path& file);
    static void connectCodex(const std::filesystem::path& file, const std::string& executable);
    static void disconnectCodex(const std::filesystem::path& file);

    // ---- The edits themselves, on values and texts ----

    static Json handler(Mode mode, const std::string& executable);
    // The user's own command inside a status-line command, or nothing when
    // the command is a wrapper of ours that wraps none.
    static std::optional<std::string> userStatusLine(const std::string& command);
    static std::string statusLineCommand(const std::optional<std::string>& wrapping,
                                         const std::string& executable);
    // The "hooks" object without our handlers.
    static Json removingOurs(const Json& hooks);
    // The whole settings object after connecting and after disconnecting.
    static Json connectedClaudeSettings(const Json& settings, const std::string& executable);
    static Json disconnectedClaudeSettings(const Json& settings);
    // Pretty-printed with sorted keys, and one newline.
    static std::string claudeSettingsText(const Json& settings);

    // `value` in single quotes for the shell, each ' written as '\''.
    static std::string shellQuoted(std::string_view value);
    // The Codex `notify` line for this executable.
    static std::string codexLine(const std::string& executable);
    // Status of a configuration text.
    static Status codexTextStatus(std::string_view text);
    // The text after connecting or disconnecting; nothing when the text
    // stays as it is.
    static std::optional<std::string> connectedCodexText(std::string_view text,
                                                         const std::string& executable);
    static std::optional<std::string> disconnectedCodexText(std::string_view text);
};

}  // namespace agents
