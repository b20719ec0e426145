#pragma once
// One desktop entry (a ".desktop" file of an applications folder), read from
// text that anyone who can write such a file controls.
//
// - Only the "[Desktop Entry]" group counts; other groups (actions) are
//   skipped. The first value of a key wins, as later duplicates are errors.
// - Localised values follow the locale's fallbacks: lang_COUNTRY@MODIFIER,
//   lang_COUNTRY, lang@MODIFIER, lang, then the plain key.
// - String values lose their escapes (\s \n \t \r \\); lists split at
//   unescaped ';'. Values are cut to `maxValueBytes`, lists to `maxListItems`
//   items, and text that is not UTF-8 is mended.
// - An entry that is not an application ("Type" missing or another type)
//   or has no name reads as none.
// - `execArguments` splits the Exec value as the format quotes it, and
//   replaces the field codes for a start without files: %f %F %u %U and the
//   deprecated codes vanish, %i becomes "--icon" and the icon, %c the name,
//   %k the entry's file, %% a percent sign. An unknown code, an unclosed
//   quote or an empty command is no command.
// - `scopeApplicationIDs` reads a process's control groups (the text of
//   /proc/PID/cgroup): a desktop launches each application in a systemd
//   unit named after its entry, "app[-LAUNCHER]-ID-RANDOM.scope" or
//   "app[-LAUNCHER]-ID[@RANDOM].service". The candidate entry ids, most
//   likely first (with and without what may be a launcher's name).
// All functions are pure and safe from any thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DesktopEntry {
    static constexpr size_t maxFileBytes = 256 * 1024;
    static constexpr size_t maxValueBytes = 4096;
    static constexpr size_t maxListItems = 64;

    // The entry's id: its path below the applications folder, '/' as '-',
    // without ".desktop".
    std::string id;
    std::filesystem::path file;
    std::string name;
    std::string genericName;
    std::vector<std::string> keywords;
    std::string icon;
    // The icon's picture, found in the icon themes; empty when none has it.
    std::filesystem::path iconFile;
    std::string exec;
    std::optional<std::string> tryExec;
    std::filesystem::path workingDirectory;
    std::string startupWMClass;
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;
    bool terminal = false;
    bool noDisplay = false;
    bool hidden = false;
    bool operator==(const DesktopEntry&) const = default;

    // The entry in `text`; `locale` as LC_MESSAGES gives it ("tr_TR.UTF-8").
    static std::optional<DesktopEntry> parse(std::string_view text, std::string_view locale);
    // Whether a desktop of XDG_CURRENT_DESKTOP `currentDesktop` shows it
    // (OnlyShowIn / NotShowIn).
    bool shownIn(std::string_view currentDesktop) const;
    // The command of a start without files; none when Exec is unusable.
    std::optional<std::vector<std::string>> execArguments() const;
    // The program Exec starts (its first argument), as written.
    std::optional<std::string> program() const;

    // The entry id that names a file below an applications folder.
    static std::string idFor(const std::filesystem::path& relative);
    static std::vector<std::string> scopeApplicationIDs(std::string_view cgroups);
};

}  // namespace platform
