#pragma once
// The shortcuts that switch a Focus mode, recognised by name alone: a fixed
// prefix that says the direction, then the mode's name ("Velka Notch Aç – "
// + "İş"). Runs the system's shortcuts tool, keeps the list of installed
// names for 15 s, and finds the shortcut for a mode and a direction.
//
// Guarantees:
// - Every operation that runs the tool blocks; call them on worker queues,
//   never on the main thread.
// - Listings are serialised by one lock (the tool run included): a second
//   caller waits for the first and then usually gets its list.
// - Arguments go to the tool as a vector, never through a shell.
// - A mode is matched by its whole name (after trimming blanks and Turkish
//   lowercasing): "Work" never matches "Workout", so a shortcut can never
//   switch a mode it was not made for.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommandLineTool.h"
#include "rt/MainLoop.h"

namespace focus {

class FocusShortcuts {
public:
    static constexpr const char* defaultTool = "/usr/bin/shortcuts";
    static constexpr rt::Duration cacheLifetime = std::chrono::seconds(15);

    static const std::vector<std::string>& openPrefixes();
    static const std::vector<std::string>& closePrefixes();
    // The prefixes new shortcuts get, by the interface language.
    static std::string newOpenPrefix();
    static std::string newClosePrefix();

    using Clock = std::function<rt::MonoTime()>;
    // The system's tool at `tool` (tests give a fixture script).
    explicit FocusShortcuts(std::filesystem::path tool = defaultTool, Clock clock = {});
    // The tool as the platform gives it; it must outlive this object.
    explicit FocusShortcuts(platform::CommandLineTool& tool, Clock clock = {});
    FocusShortcuts(const FocusShortcuts&) = delete;
    FocusShortcuts& operator=(const FocusShortcuts&) = delete;


    // The tool's standard output; none when it could not start or ended with
    // a non-zero status. Invalid UTF-8 is repaired.
    std::optional<std::string> runTool(const std::vector<std::string>& arguments) const;
    // The installed shortcut names, from a listing younger than 15 s unless
    // `fresh`.
    std::vector<std::string> names(bool fresh);

    // The installed name that switches a mode of these names on (`enable`)
    // or off; the first installed name that matches wins.
    static std::optional<std::string> find(bool enable, const std::vector<std::string>& modeNames,
                                           const std::vector<std::string>& installed);
    // Trimmed and lowercased by Turkish rules, the two are equal.
    static bool sameName(std::string_view a, std::string_view b);

private:
    struct Cached {
        rt::MonoTime date;
        std::vector<std::string> names;
    };
    std::unique_ptr<platform::CommandLineTool> owned_;
    platform::CommandLineTool& tool_;
    Clock clock_;
    std::mutex lock_;
    std::optional<Cached> cached_;
};

}  // namespace focus
