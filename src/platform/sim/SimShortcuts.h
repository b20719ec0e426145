#pragma once
// The shortcuts tool and the Shortcuts application of a simulated Mac.
//
// The tool answers as the real one does:
// - "list": the installed names, one per line, in the library's order;
// - "run [--] NAME": runs that shortcut (status 0, no output); a name that is
//   not installed, or one told to fail, ends with status 1 and an error;
// - "sign --mode anyone --input IN --output OUT": IN must be a shortcut file
//   (a property list with a "WFWorkflowActions" array); OUT becomes its
//   signed form. Signing needs the system's signing service: when that is
//   unavailable, or IN is no shortcut file, it ends with status 1 and writes
//   nothing.
// - anything else: its usage, status 64.
// Each takes about as long as the real tool (`Timing`). A Mac without the
// tool cannot start it at all.
//
// The application: opening a signed shortcut file (`import`, which the
// workspace calls for ".shortcut" files) adds it under the file's name, as
// the user pressing "Add Shortcut" would. A shortcut whose one action sets a
// Focus switches that Focus when it runs (`onFocus`).
//
// The library lives in memory unless it is kept in a file
// (`keepLibraryIn`), as a Mac keeps its own: then it starts as that file
// says and every change of it is written there whole, atomically, so it
// outlives the process.
//
// Guarantees:
// - `run` may be called from any worker and runs may overlap; the library is
//   changed under a lock. Everything else is for the main thread.
// - Runs wait in real time unless `setPaced(false)` (tests).
// - Destroying the tool ends every run still waiting (as a stopped tool);
//   none touches it afterwards, and `onFocus` is not called after that.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CommandLineTool.h"
#include "platform/sim/SimControlEvents.h"
#include "platform/sim/SimToolPace.h"

namespace platform {

class SimShortcuts : public CommandLineTool {
public:
    struct FocusAction {
        std::string mode;  // the Focus mode's identifier
        bool enable = true;
        bool operator==(const FocusAction&) const = default;
    };
    struct Shortcut {
        std::string name;
        std::optional<FocusAction> focus;
    };
    struct Timing {
        double list = 0.3;
        double run = 0.6;
        double sign = 1.2;
    };
    // Shortcut files larger than this are no shortcut files.
    static constexpr size_t maxFileBytes = 1 << 20;
    // A kept library file is read only up to this size and this many
    // shortcuts; the library itself never grows past what such a file
    // holds, so what is written is always read back.
    static constexpr size_t maxLibraryBytes = 256 * 1024;
    static constexpr size_t maxLibraryShortcuts = 1000;

    SimShortcuts();
    ~SimShortcuts() override;
    SimShortcuts(const SimShortcuts&) = delete;
    SimShortcuts& operator=(const SimShortcuts&) = delete;

    // Keeps the library in `file` from now on: the file's shortcuts replace
    // the library (none when it is absent or no library file), and each
    // later change is written to it.
    void keepLibraryIn(std::filesystem::path file);

    // The library, replaced by shortcuts of these names that do nothing (as
    // many of the first as a library holds).
    void setNames(const std::vector<std::string>& names);
    std::vector<std::string> names() const;
    std::optional<Shortcut> shortcut(const std::string& name) const;
    // Runs of these names fail.
    void setFailing(std::set<std::string> names);
    // Whether the signing service answers (it does at start).
    void setSigning(bool available);
    // Whether the Mac has the tool at all.
    void setInstalled(bool installed);
    void setTiming(Timing timing);
    void setPaced(bool paced);
    // Every run's arguments, oldest first.
    std::vector<std::vector<std::string>> calls() const;
    // Called, on the running worker, when a Focus shortcut runs.
    void setOnFocus(std::function<void(const FocusAction&)> onFocus);

    // Adds the signed shortcut file as the Shortcuts application does when it
    // is opened; false when it is no signed shortcut file, its name is empty
    // or more than one line, or the library has no room for it.
    bool import(const std::filesystem::path& file);

    rt::RunResult run(const std::vector<std::string>& arguments,
                      std::optional<rt::Duration> timeout = std::nullopt) override;

    // The shortcut file's Focus action, if it is one; none also for bytes
    // that are no shortcut file. `signedForm`: the bytes are a signed file.
    struct Decoded {
        std::optional<FocusAction> focus;
    };
    static std::optional<Decoded> decode(std::string_view bytes, bool signedForm);

    // A kept library file's shortcuts (entries that are no shortcut are left
    // out, a name's first entry counts); none for bytes that are no library.
    static std::optional<std::vector<Shortcut>> decodeLibrary(std::string_view bytes);
    static std::string encodeLibrary(const std::vector<Shortcut>& library);
    // The first shortcuts of `library` that a library file holds: at most
    // `maxLibraryShortcuts`, encoded in at most `maxLibraryBytes`.
    static std::vector<Shortcut> fitLibrary(std::vector<Shortcut> library);

    // "shortcuts": sets the library, failing runs, the signing service;
    // answers the names and the runs.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) { platform::addControlEvents(control, controlEvents()); }

private:
    struct Shared {
        mutable std::mutex mutex;
        SimToolPace pace;
        bool installed = true;
        bool signing = true;
        Timing timing;
        std::vector<Shortcut> library;
        std::set<std::string> failing;
        std::vector<std::vector<std::string>> calls;
        std::function<void(const FocusAction&)> onFocus;
        std::optional<std::filesystem::path> libraryFile;
    };
    // Writes the library to its file, if it is kept; under the lock.
    static void save(const Shared& shared);
    static rt::RunResult answer(Shared& shared, std::unique_lock<std::mutex>& lock,
                                const std::vector<std::string>& arguments,
                                std::optional<rt::Duration> timeout);
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace platform
