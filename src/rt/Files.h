#pragma once
// Whole-file reads, atomic writes, folder creation and folder watching.
//
// Guarantees:
// - `writeFileAtomic`: readers see either the old file or the complete new
//   one, never a mix. The data goes to a new temporary file in the same
//   folder, is flushed to disk (fsync), then renamed over the target; the
//   folder is synced after the rename. On any failure the old file is left
//   untouched and the temporary file is removed. The new file's permission
//   bits are `mode` when given, else those of the file it replaces, else the
//   default for a new file (0666 less the umask). A symbolic link at `path`
//   is replaced by the regular file, not followed.
// - All functions may be called from any thread; none of them blocks on
//   anything but the file system.
// - `FolderWatcher` delivers on the loop's thread (through
//   `MainLoop::watch`), never inside `watch`; it stops, and delivers nothing
//   more, once destroyed. Events that the kernel reports together arrive in
//   one batch, in the kernel's order.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/MainLoop.h"

namespace rt {

// Success, or the errno and a text that names the file.
struct FileResult {
    int error = 0;
    std::string message;
    bool ok() const { return error == 0; }
    explicit operator bool() const { return ok(); }
};

// The whole content; nothing when the file cannot be opened or read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// The content and permission bits of a regular file, read whole.
struct RegularFile {
    FileResult result;
    std::string data;
    mode_t mode = 0;
};

// Reads a file that comes from outside without trusting what it is: it is
// opened non-blocking, so a FIFO or a device there fails at once instead of
// stalling or reading without end. Fails with EISDIR for a folder, EINVAL for
// anything else that is not a regular file (after following links), EFBIG
// when it holds more than `maxBytes`, else with the errno of the failing
// call; the message names the file and the reason.
RegularFile readRegularFile(const std::filesystem::path& path, size_t maxBytes);

// The one way to read a file another program or the user can place: read as
// `readRegularFile` does. An absent file reads as nothing, quietly; one that
// is refused (not a regular file, larger than `maxBytes`, unreadable) reads
// as nothing too, with one line naming the file and the reason to the
// refusal log.
std::optional<std::string> readPlacedFile(const std::filesystem::path& path, size_t maxBytes);

// Where `readPlacedFile` reports refusals; nowhere until set. Set once while
// the process starts (the application points it at its log); callable from
// any thread afterwards.
using RefusalLog = void (*)(std::string_view line);
void setRefusalLog(RefusalLog log);
// One line to the refusal log, for a reader that judges what it read itself.
void logRefusal(std::string_view line);

FileResult writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                           std::optional<mode_t> mode = std::nullopt);

// Creates the folder and any missing parents. Folders it creates get exactly
// `mode` (not reduced by the umask); existing ones are left as they are.
// Succeeds when the folder already exists; fails when something that is not
// a folder stands in the way.
FileResult createDirectories(const std::filesystem::path& path, mode_t mode = 0755);

// A folder that keeps other users away from what is put in it: `path` is
// made (with missing parents) when absent; it must then be a real folder,
// not a link, of this user, closed to group and others (mode 0700). One that
// is not is refused (EPERM, the message naming it), never changed.
FileResult createPrivateFolder(const std::filesystem::path& path);

// Removes `path` and everything below it; succeeds when nothing is there.
// Folders inside that were left without write or search permission for
// their owner (as some tools leave their caches) are opened up for the
// owner first. Symbolic links are removed, never followed.
FileResult removeTree(const std::filesystem::path& path);

// Removes `path` and everything below it (as `removeTree`) when the process
// exits through `exit` (the toolkit's way out when its display is lost),
// for what a process makes for itself alone. Any thread.
void removeTreeAtExit(const std::filesystem::path& path);

// Watches one folder (not its subfolders) for changes of its entries and of
// itself.
class FolderWatcher {
public:
    enum Change : uint32_t {
        created = 1u << 0,     // an entry appeared (file, folder, link)
        written = 1u << 1,     // a file opened for writing was closed
        deleted = 1u << 2,     // an entry was removed
        movedIn = 1u << 3,     // an entry was renamed into the folder (or within it: new name)
        movedOut = 1u << 4,    // an entry was renamed out of the folder (or within it: old name)
        attributes = 1u << 5,  // permissions, times, links of an entry
        folderGone = 1u << 6,  // the folder itself was removed or moved; watching ends
        overflow = 1u << 7,    // the kernel dropped events: look at the folder again
        all = 0xFFu,
    };
    struct Event {
        std::string name;  // the entry's name in the folder; empty for the folder itself
        uint32_t changes = 0;
        bool isFolder = false;  // the entry is a folder
    };
    using Handler = std::function<void(const std::vector<Event>&)>;

    // Null when the folder cannot be watched (missing, not a folder, no
    // permission, out of watches), with the reason in `*error`.
    static std::unique_ptr<FolderWatcher> watch(MainLoop& loop, const std::filesystem::path& folder,
                                                Handler onChange, uint32_t changes = Change::all,
                                                std::string* error = nullptr);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    const std::filesystem::path& folder() const;

private:
    struct Impl;
    explicit FolderWatcher(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace rt
