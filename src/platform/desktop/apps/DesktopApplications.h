#pragma once
// The applications installed on the desktop: the desktop entries of the
// "applications" folders of the XDG data folders, each with its icon from
// the icon themes, and which of them a process is.
//
// - Folders are read in precedence order ($XDG_DATA_HOME, then each of
//   $XDG_DATA_DIRS): the first entry of an id wins, and a hidden one
//   ("Hidden=true") takes its id away from the entries after it. Folders are
//   read four levels deep at most, 4096 entries in all; each file is read
//   as a regular file of at most 256 KiB, without blocking.
// - `load` reads on a worker and replaces the catalogue on the main thread,
//   then `changed` fires; the folders are watched from before each
//   reading, and a change (an application installed or removed, also while
//   they are read) reads them again a second later.
//   Until the first read is in, the catalogue is empty.
// - Lookups work on the catalogue as it stands and are safe from any thread;
//   a catalogue never changes once read, and `catalogueSource` hands out the
//   current one to workers that may outlive this object.
// - A process is the application its systemd unit names (the desktop starts
//   each application in one: see `DesktopEntry::scopeApplicationIDs`); else
//   the entry it was launched from (GIO_LAUNCHED_DESKTOP_FILE in its
//   environment, when the launched process is it or one of its 16 nearest
//   ancestors, and the file is an entry of the catalogue); else,
//   for a window, the entry whose StartupWMClass, or failing that whose id,
//   is the window's class (either part, any case); else the entry whose
//   program is the process's executable. Entries run in a terminal, and
//   programs that run other programs (shells, interpreters, env, flatpak)
//   are never matched by executable.
// - `launch` starts an entry's command detached, without a shell, the
//   program looked up in PATH; an entry run in a terminal, or whose command
//   is unusable, does not start.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/apps/DesktopEntry.h"
#include "rt/Files.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class DesktopApplications {
public:
    struct Options {
        // The folders whose "applications" folders are read, most preferred
        // first.
        std::vector<std::filesystem::path> dataFolders;
        // LC_MESSAGES-style, for the names.
        std::string locale;
        // XDG_CURRENT_DESKTOP, for the entries shown.
        std::string currentDesktop;
        std::string iconTheme = "hicolor";
        std::vector<std::filesystem::path> iconRoots;
        std::vector<std::filesystem::path> pixmapFolders{"/usr/share/pixmaps"};
        int iconSize = 64;
        // PATH, for programs.
        std::string path;
        std::filesystem::path proc = "/proc";
        // Delay between a change in a folder and the new reading.
        std::chrono::milliseconds settle{1000};
    };
    // The environment's folders, locale, desktop and PATH; the icon theme
    // stays to be chosen.
    static Options fromEnvironment();

    struct Catalogue {
        // Every application entry that won its id, in folder order.
        std::vector<DesktopEntry> entries;
        // Entry index by program path, resolved and as found (executable
        // matching).
        std::vector<std::pair<std::string, size_t>> programs;
        std::string currentDesktop;
        std::string path;
        std::filesystem::path proc = "/proc";

        const DesktopEntry* byId(std::string_view id) const;
        const DesktopEntry* byFile(const std::filesystem::path& file) const;
        const DesktopEntry* byWindowClass(std::string_view instance, std::string_view className) const;
        const DesktopEntry* byProgram(const std::filesystem::path& executable) const;
        const DesktopEntry* byScope(int pid) const;
        const DesktopEntry* byLaunchFile(int pid) const;
        const DesktopEntry* byExecutable(int pid) const;
        const DesktopEntry* forProcess(int pid) const;
        const DesktopEntry* forWindow(int pid, std::string_view instance, std::string_view className) const;
        std::vector<DesktopEntry> shown() const;
    };

    DesktopApplications(rt::MainLoop& loop, Options options);
    ~DesktopApplications();
    DesktopApplications(const DesktopApplications&) = delete;
    DesktopApplications& operator=(const DesktopApplications&) = delete;

    // Reads the folders (again); `done` runs on the main thread once the new
    // catalogue is in place.
    void load(std::function<void()> done = {});
    bool loaded() const;
    std::shared_ptr<const Catalogue> catalogue() const;
    // The current catalogue, asked from any thread, for as long as the
    // asker likes.
    std::function<std::shared_ptr<const Catalogue>()> catalogueSource() const;
    rt::Publisher<rt::Unit> changed() const { return changed_.publisher(); }

    std::optional<DesktopEntry> entry(std::string_view id) const;
    std::optional<DesktopEntry> entryAt(const std::filesystem::path& file) const;
    // The entries a menu lists: not hidden from menus, shown on this
    // desktop, their TryExec program present.
    std::vector<DesktopEntry> shown() const;
    std::optional<DesktopEntry> forProcess(int pid) const;
    std::optional<DesktopEntry> forWindow(int pid, std::string_view instance,
                                          std::string_view className) const;
    bool launch(const DesktopEntry& entry) const;
    // The names a search finds an entry by, distinct, the shown name first:
    // the name, the generic name, the last part of its id and its program's
    // file name.
    static std::vector<std::string> searchNames(const DesktopEntry& entry);

    // --- The reading itself, for tests: any thread, the file system only.
    static Catalogue scan(const Options& options);
    // A program's path: as it is when it holds a '/', else looked up in
    // `path`; none when not there or not executable.
    static std::optional<std::filesystem::path> findProgram(std::string_view program,
                                                            std::string_view path);

private:
    struct Shared {
        std::mutex mutex;
        std::shared_ptr<const Catalogue> catalogue;
    };
    void watchFolders();
    void watchAbove(const std::filesystem::path& folder, const std::function<void()>& reread);

    rt::MainLoop& loop_;
    Options options_;
    std::shared_ptr<Shared> shared_;
    bool loaded_ = false;
    bool loading_ = false;
    bool again_ = false;
    std::vector<std::function<void()>> waiting_;
    std::vector<std::unique_ptr<rt::FolderWatcher>> watchers_;
    rt::WorkItem reread_;
    rt::Subject<rt::Unit> changed_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
