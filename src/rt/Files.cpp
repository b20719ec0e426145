/*
 * Wraps the Linux file calls so that failures come back as values carrying an errno and a message.
 * Reads work on one open descriptor from the checks to the last byte, and writes build a temporary
 * file that is renamed into place. Removal can be put off until the process exits, through a list
 * tied to the process that filled it. Folder watching turns inotify records into batches for a
 * handler, with state kept alive by shared ownership while a batch is delivered.
 */
#include "rt/Files.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

namespace rt {

namespace {

// Takes the error number by value, so the string building and `strerror` below cannot disturb what
// the caller saw in errno.
FileResult failure(int err, const std::string& what, const std::filesystem::path& path) {
    return FileResult{err, what + " " + path.string() + ": " + std::strerror(err)};
}

int closeChecked(int fd) {
    // Linux releases the descriptor even when close reports EINTR; retrying
    // could close one another thread just opened.
    return ::close(fd) < 0 && errno != EINTR ? errno : 0;
}

std::string randomSuffix() {
    // One generator per thread needs no lock. Names may still repeat, for example in a forked
    // child that inherits the generator's state, so the caller must create the file with O_EXCL
    // and try again.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char alphabet[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s(8, '0');
    // The `- 1` leaves out the literal's closing NUL, which gives 62 characters to choose from.
    for (auto& c : s) c = alphabet[rng() % (sizeof alphabet - 1)];
    return s;
}

// Gives the owner full access to `folder` and every folder below it, so
// that their entries can be removed. Links are not followed.
void openUpFolders(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // Must come before the listing below, which needs read and search permission. The other bits
    // stay: 0555 becomes 0755.
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        (void)::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // `ec` is overwritten by the increment before the loop tests it, so an entry that cannot
        // be examined is skipped without ending the walk.
        if (it->is_directory(ec) && !it->is_symlink(ec)) openUpFolders(it->path());
    }
}

}  // namespace

std::optional<std::string> readFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    struct stat st {};
    // The size is just a hint for the reservation. The loop reads to the end of the file, so one
    // that reports size 0, as many under /proc do, is still read whole.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

RegularFile readRegularFile(const std::filesystem::path& path, size_t maxBytes) {
    RegularFile out;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.result = failure(errno, "cannot open", path);
        return out;
    }
    // The argument is built before this runs, so its errno is taken before `close` can change it.
    // Bytes already read are dropped, so a failed result carries no partial content.
    auto fail = [&](FileResult result) {
        ::close(fd);
        out.data.clear();
        out.result = std::move(result);
        return std::move(out);
    };
    struct stat st {};
    if (::fstat(fd, &st) < 0) return fail(failure(errno, "cannot read", path));
    if (S_ISDIR(st.st_mode)) return fail(failure(EISDIR, "cannot read", path));
    if (!S_ISREG(st.st_mode))
        return fail(FileResult{EINVAL, path.string() + " is not a regular file"});
    const std::string tooLarge =
        path.string() + " is larger than " + std::to_string(maxBytes) + " bytes";
    // Tested before the reservation below, so a huge reported size cannot cause an equally huge
    // allocation.
    if (static_cast<uintmax_t>(st.st_size) > maxBytes) return fail(FileResult{EFBIG, tooLarge});
    out.mode = st.st_mode & 07777;
    out.data.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    for (;;) {
        // One byte past the limit tells a file that grew since fstat.
        size_t room = maxBytes + 1 - out.data.size();
        ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(failure(errno, "cannot read", path));
        if (n == 0) break;
        out.data.append(buf, static_cast<size_t>(n));
        // With a limit of 10, a file of exactly 10 bytes passes: the next read asks for 1 byte and
        // gets 0. If that byte does arrive, the size is 11 and the file is refused.
        if (out.data.size() > maxBytes) return fail(FileResult{EFBIG, tooLarge});
    }
    ::close(fd);
    return out;
}

namespace {
std::atomic<RefusalLog> refusalLog{nullptr};
}  // namespace

void setRefusalLog(RefusalLog log) { refusalLog.store(log); }

void logRefusal(std::string_view line) {
    // Loads the pointer once, so the test and the call see the same function even if another
    // thread sets it in between.
    if (RefusalLog log = refusalLog.load()) log(line);
}

std::optional<std::string> readPlacedFile(const std::filesystem::path& path, size_t maxBytes) {
    RegularFile file = readRegularFile(path, maxBytes);
    if (file.result) return std::move(file.data);
    // ENOTDIR means that a parent in the path is not a folder, so the file is as absent as with
    // ENOENT. A link whose target is missing also counts as absent.
    if (file.result.error != ENOENT && file.result.error != ENOTDIR) {
        if (RefusalLog log = refusalLog.load()) log("not read: " + file.result.message);
    }
    return std::nullopt;
}

FileResult writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                           std::optional<mode_t> mode) {
    // A path ending in a slash has an empty file name and is refused here, before anything is
    // created.
    if (path.filename().empty()) return failure(EISDIR, "cannot write", path);
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    std::optional<mode_t> finalMode = mode;
    if (!finalMode) {
        struct stat st {};
        // `stat` follows links, so when `path` is a link to a regular file, the new file takes the
        // mode of the link's target even though the link itself is replaced.
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) finalMode = st.st_mode & 07777;
    }

    // Our own unique name (not mkstemp) so a new file gets the default mode
    // through the umask without reading the process-wide umask.
    std::filesystem::path temp;
    int fd = -1;
    // The temporary name must fit in one name component even when the
    // target's name nearly fills it.
    std::string tempStem = "." + path.filename().string();
    // The suffix takes 13 bytes, 5 for ".tmp-" and 8 random ones. With NAME_MAX at 255 the stem is
    // cut to 242, and 242 + 13 just fits.
    tempStem.resize(std::min(tempStem.size(), size_t{NAME_MAX} - 13));
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / (tempStem + ".tmp-" + randomSuffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name collision is worth another try; other errors would repeat, so they end the
        // loop with errno intact for the message.
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return failure(errno, "cannot create a temporary file for", path);

    // Relies on `fd` being -1 once the file has been closed; otherwise it could close a descriptor
    // that another thread has opened since.
    auto abandon = [&](int err, const char* what) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return failure(err, what, path);
    };

    // Done before any data is written, and through `fchmod` because the umask does not reduce its
    // mode.
    if (finalMode && ::fchmod(fd, *finalMode) < 0) return abandon(errno, "cannot set the mode of");
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon(errno, "cannot write");
        }
        // `write` may take fewer bytes than offered; the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
    // Must precede the rename: otherwise a crash could leave the target's name on a file whose
    // data never reached the disk.
    if (::fsync(fd) < 0) return abandon(errno, "cannot flush");
    int closeErr = closeChecked(fd);
    fd = -1;
    if (closeErr != 0) return abandon(closeErr, "cannot write");
    if (::rename(temp.c_str(), path.c_str()) < 0) return abandon(errno, "cannot replace");

    // Makes the rename itself durable; the file is in place either way.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return {};
}

FileResult createDirectories(const std::filesystem::path& path, mode_t mode) {
    if (path.empty()) return failure(ENOENT, "cannot create folder", path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? FileResult{} : failure(ENOTDIR, "cannot create folder", path);
    }
    std::filesystem::path prefix;
    for (const auto& part : path) {
        prefix /= part;
        // Skips the root and the empty part that a trailing slash yields: "/a/b/" makes "/a" and
        // then "/a/b".
        if (part.empty() || part == prefix.root_path()) continue;
        if (::mkdir(prefix.c_str(), mode) == 0) {
            // `mkdir` applies the umask, so 0755 under umask 077 would end as 0700; this restores
            // the exact mode.
            if (::chmod(prefix.c_str(), mode) < 0)
                return failure(errno, "cannot set the mode of", prefix);
            continue;
        }
        int err = errno;
        // EEXIST is normal for existing parents, and for a folder that someone else creates at the
        // same moment. The `stat` below then settles whether it is a folder.
        if (err != EEXIST) return failure(err, "cannot create folder", prefix);
        if (::stat(prefix.c_str(), &st) < 0 || !S_ISDIR(st.st_mode)) {
            return failure(ENOTDIR, "cannot create folder", prefix);
        }
    }
    return {};
}

FileResult createPrivateFolder(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return failure(errno, "cannot examine folder", path);
        // Missing parents get 0700 as well, not just the last folder.
        if (auto made = createDirectories(path, 0700); !made) return made;
        // Looks again because `createDirectories` also succeeds for a folder that someone else
        // made in the meantime; the checks below must judge what is really there.
        if (::lstat(path.c_str(), &st) != 0) return failure(errno, "cannot examine folder", path);
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return FileResult{EPERM, "folder " + path.string() +
                                     " must be a folder of this user that no one else may enter (mode 0700)"};
    return {};
}

FileResult removeTree(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec) return {};
    // Reached only when the first pass failed, so permissions are left alone when plain removal is
    // enough.
    openUpFolders(path);
    std::filesystem::remove_all(path, ec);
    return ec ? failure(ec.value(), "cannot remove", path) : FileResult{};
}

namespace {

struct ExitRemovals {
    std::mutex mutex;
    std::vector<std::filesystem::path> paths;
    pid_t owner = 0;  // a child forked from the process has other business
};

ExitRemovals& exitRemovals() {
    // Never destroyed: the handler runs after static objects may be gone.
    static ExitRemovals* const removals = new ExitRemovals;
    return *removals;
}

void removeAtExit() {
    ExitRemovals& r = exitRemovals();
    std::lock_guard lock(r.mutex);
    // A forked child inherits the exit handler and the list. Its process id differs from the
    // owner's, so its exit leaves the parent's folders in place.
    if (r.owner != ::getpid()) return;
    for (const auto& path : r.paths) (void)removeTree(path);
    r.paths.clear();
}

}  // namespace

void removeTreeAtExit(const std::filesystem::path& path) {
    ExitRemovals& r = exitRemovals();
    std::lock_guard lock(r.mutex);
    // True on first use, when the owner is 0, and on first use in a forked child. The child drops
    // the parent's paths but has already inherited the handler, so `atexit` is called only for
    // owner 0.
    if (r.owner != ::getpid()) {
        r.paths.clear();
        if (r.owner == 0) std::atexit(removeAtExit);
        r.owner = ::getpid();
    }
    // Paths are compared as written and kept as given, so a relative one is resolved against the
    // working directory at exit.
    if (std::find(r.paths.begin(), r.paths.end(), path) == r.paths.end()) r.paths.push_back(path);
}

// Held by a shared pointer so that it can outlive its `FolderWatcher` while a batch is being
// delivered. `ended` means the folder is gone; `destroyed` means the watcher is.
struct FolderWatcher::Impl : std::enable_shared_from_this<FolderWatcher::Impl> {
    std::filesystem::path folder;
    Handler handler;
    uint32_t wanted = 0;
    int fd = -1;
    int wd = -1;
    FdWatch watch;
    bool ended = false;
    bool destroyed = false;

    // Closing the inotify descriptor drops its kernel watch too, which also covers the early
    // returns in `watch`.
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    static uint32_t changesOf(uint32_t mask) {
        uint32_t c = 0;
        if (mask & IN_CREATE) c |= created;
        if (mask & IN_CLOSE_WRITE) c |= written;
        if (mask & IN_DELETE) c |= deleted;
        if (mask & IN_MOVED_TO) c |= movedIn;
        if (mask & IN_MOVED_FROM) c |= movedOut;
        if (mask & IN_ATTRIB) c |= attributes;
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) c |= folderGone;
        if (mask & IN_Q_OVERFLOW) c |= overflow;
        return c;
    }

    void onReadable() {
        auto self = shared_from_this();  // the handler may destroy the watcher
        std::vector<Event> batch;
        alignas(inotify_event) char buf[16 * 1024];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // The descriptor is non-blocking, so an emptied queue ends the loop with EAGAIN.
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                // Records vary in length: `len` counts the name with its NUL padding and is 0 when
                // there is no name. A 16-byte header with `len` 16 moves on by 32.
                p += sizeof(inotify_event) + ev->len;
                uint32_t c = changesOf(ev->mask);
                // Always reported: without them the caller's view goes stale.
                c &= wanted | folderGone | overflow;
                // After the first `folderGone` the rest is ignored, so the several records a
                // removed folder can produce reach the handler as one event.
                if (c == 0 || ended) continue;
                Event e;
                if (ev->len > 0) e.name = std::string(ev->name);
                e.changes = c;
                e.isFolder = (ev->mask & IN_ISDIR) != 0;
                if (c & folderGone) {
                    ended = true;
                    e.name.clear();
                    e.changes = folderGone;
                    e.isFolder = true;
                }
                batch.push_back(std::move(e));
            }
        }
        // Watching stops before the handler is called, but the batch is still delivered, with
        // `folderGone` as its last event.
        if (ended) {
            watch.cancel();
            if (wd >= 0) ::inotify_rm_watch(fd, wd);  // a renamed folder would still report
            wd = -1;
        }
        if (batch.empty()) return;
        // Calls a copy, because destroying the watcher inside the handler clears `handler` while
        // it is still running.
        auto h = handler;
        if (h) h(batch);
    }
};

FolderWatcher::FolderWatcher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<FolderWatcher> FolderWatcher::watch(MainLoop& loop,
                                                    const std::filesystem::path& folder,
                                                    Handler onChange, uint32_t changes,
                                                    std::string* error) {
    auto impl = std::make_shared<Impl>();
    impl->folder = folder;
    impl->handler = std::move(onChange);
    impl->wanted = changes;
    impl->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (impl->fd < 0) {
        if (error) *error = failure(errno, "cannot watch", folder).message;
        return nullptr;
    }
    // The folder's own removal or move is requested whatever `changes` says, since `onReadable`
    // reports it regardless. IN_ONLYDIR makes the call below fail when the path is not a folder.
    uint32_t mask = IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;
    if (changes & created) mask |= IN_CREATE;
    if (changes & written) mask |= IN_CLOSE_WRITE;
    if (changes & deleted) mask |= IN_DELETE;
    if (changes & movedIn) mask |= IN_MOVED_TO;
    if (changes & movedOut) mask |= IN_MOVED_FROM;
    if (changes & attributes) mask |= IN_ATTRIB;
    impl->wd = ::inotify_add_watch(impl->fd, folder.c_str(), mask);
    if (impl->wd < 0) {
        if (error) *error = failure(errno, "cannot watch", folder).message;
        return nullptr;
    }
    // A strong pointer in the callback would form a cycle, as the state owns the watch that holds
    // the callback, and neither would be freed.
    std::weak_ptr<Impl> weak = impl;
    impl->watch = loop.watch(impl->fd, [weak] {
        if (auto s = weak.lock(); s && !s->destroyed) s->onReadable();
    });
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

FolderWatcher::~FolderWatcher() {
    // The flag stops a callback that still arrives after the cancel. Clearing the handler releases
    // what it captured even if a running `onReadable` keeps the state alive a little longer.
    impl_->destroyed = true;
    impl_->watch.cancel();
    impl_->handler = nullptr;
}

const std::filesystem::path& FolderWatcher::folder() const {
    return impl_->folder;
}

}  // namespace rt
