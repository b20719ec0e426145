#pragma once
// The user's shortcuts, listed and run with the shortcuts command-line tool
// ("list" prints one name per line; "run" starts one).
//
// Guarantees:
// - `load` is main-thread only. While a listing runs a further `load`
//   returns at once and its completion never runs; otherwise the tool runs
//   on a worker and, on the main loop, `names` is replaced (also by an empty
//   list when the tool cannot start or fails) and the completion called.
// - `run` is fire and forget, on a worker; it never touches the index.
// - The tool always gets its arguments as a vector, never through a shell,
//   and a name is passed after "--", so a name beginning with "-" is never
//   read as an option.
// - A listing that has not ended within the index's limit (`listTimeout`
//   unless the constructor is given another) is stopped and counts as
//   failed, so a hung tool never leaves the index loading for good.
// - The object must outlive the listings it starts (one index lives for the
//   whole process).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommandLineTool.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace tools {

class ShortcutsIndex {
public:
    static constexpr const char* defaultTool = "/usr/bin/shortcuts";
    // The Shortcuts application: the icon of shortcut rows.
    static inline const std::filesystem::path appURL = "/System/Applications/Shortcuts.app";

    // Far more than a listing takes; a tool still busy by then is stuck.
    static constexpr rt::Duration listTimeout = std::chrono::seconds(10);

    // The system's tool at `tool` (tests give a fixture script).
    ShortcutsIndex(rt::MainLoop& loop, std::filesystem::path tool = defaultTool,
                   rt::Duration listLimit = listTimeout);
    // The tool as the platform gives it, shared with each listing and run,
    // which may end after this index is gone.
    ShortcutsIndex(rt::MainLoop& loop, std::shared_ptr<platform::CommandLineTool> tool,
                   rt::Duration listLimit = listTimeout);

    const std::vector<std::string>& names() const { return names_; }
    bool loading() const { return loading_; }
    void load(std::function<void()> done);

    void run(const std::string& name) const;

    // Shows these names and never lists again (the preview's sample): a
    // `load` returns at once, as while a listing runs.
    void showSample(std::vector<std::string> names);

    // The blocking listing; empty when the tool cannot start, exits with a
    // non-zero status or is still running after `limit`. Not for the main
    // thread.
    static std::vector<std::string> list(const std::filesystem::path& tool,
                                         rt::Duration limit = listTimeout);
    static std::vector<std::string> list(platform::CommandLineTool& tool,
                                         rt::Duration limit = listTimeout);
    // The names in the tool's output: lines trimmed of blanks, empty ones
    // dropped, in order, duplicates kept; invalid UTF-8 repaired.
    static std::vector<std::string> parseList(std::string_view output);
    // The arguments that run the shortcut `name`.
    static std::vector<std::string> runArguments(const std::string& name);

private:
    rt::MainLoop& loop_;
    std::shared_ptr<platform::CommandLineTool> tool_;
    rt::Duration listLimit_;
    std::vector<std::string> names_;
    bool loading_ = false;
    rt::Lifetime lifetime_;
};

}  // namespace tools
