#include "platform/desktop/apps/DesktopWorkspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <system_error>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/apps/DesktopApplications.h"
#include "platform/desktop/session/DesktopSettingsPanes.h"
#include "platform/desktop/x11/X11WindowServer.h"
#include "rt/Files.h"
#include "rt/Process.h"

namespace platform {

namespace {

// The trash record's path: percent-encoded, "/" kept.
std::string percentEncoded(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Local time without zone, as trash records carry it.
std::string deletionDate(rt::WallTime when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

// The trash item's name and its record's name (the item's and
// ".trashinfo") must each fit in one file-name component.
constexpr std::string_view kRecordSuffix = ".trashinfo";
constexpr size_t kMaxTrashName = NAME_MAX - kRecordSuffix.size();

// `text` cut to at most `bytes` without splitting a UTF-8 sequence.
std::string cutToFit(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// "name", then "name 2.ext", "name 3.ext", ...; a name too long for the
// record loses the end of its stem (the number and extension stay), and the
// numbering keeps the cut names apart.
std::string candidateName(const std::filesystem::path& name, int n) {
    auto stem = name.stem().string();
    auto extension = name.extension().string();
    if (stem.empty() || extension.size() > kMaxTrashName / 2) {
        stem = name.string();
        extension.clear();
    }
    const std::string number = n == 1 ? "" : " " + std::to_string(n);
    return cutToFit(stem, kMaxTrashName - number.size() - extension.size()) + number + extension;
}

// "scheme:" as addresses begin (a letter, then letters, digits, "+", "-",
// "."): anything else would reach the opener as a path or as one of its
// options.
bool startsWithScheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(url[0])) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return isAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The item's real path: its folder resolved through every link (so
// "link/.." is where the link points, not where it lies), its own name kept
// (a link is trashed as the link). Nothing when the item does not exist.
std::optional<std::filesystem::path> realItem(const std::filesystem::path& item) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path name = item.filename();
    fs::path real;
    if (name.empty() || name == "." || name == "..") {
        real = fs::canonical(item, ec);  // a folder named by where it is
    } else {
        fs::path folder = item.parent_path().empty() ? fs::path(".") : item.parent_path();
        real = fs::canonical(folder, ec) / name;
    }
    if (ec || !real.has_filename() || real == real.root_path()) return std::nullopt;
    if (!fs::exists(fs::symlink_status(real, ec))) return std::nullopt;
    return real;
}

// A folder of the user's own for a trash: made (0700) where missing, and
// used only as a real folder (not a link) the user owns.
bool ownFolder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The top folder of the file system `item` lies on: the last folder above
// it on the same device.
std::filesystem::path topFolder(const std::filesystem::path& item, dev_t device) {
    std::filesystem::path top = item.parent_path();
    for (auto up = top.parent_path(); up != top; up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// The device of `path`, or of the nearest folder above it that exists.
std::optional<dev_t> deviceOf(std::filesystem::path path) {
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        if (path == path.parent_path()) return std::nullopt;
        path = path.parent_path();
    }
}

}  // namespace

std::optional<DesktopWorkspace::TrashPlace> DesktopWorkspace::trashFor(
    const std::filesystem::path& item) const {
    struct stat st {};
    if (::lstat(item.c_str(), &st) != 0) return std::nullopt;
    if (deviceOf(trash_) == st.st_dev) {
        if (!rt::createDirectories(trash_, 0700)) return std::nullopt;
        return TrashPlace{trash_, item};
    }
    // Another file system: its own trash at its top, where the record's
    // path is relative to that top (so the trash still means something
    // when the medium is mounted elsewhere).
    const auto top = topFolder(item, st.st_dev);
    const std::string uid = std::to_string(::geteuid());
    const auto shared = top / ".Trash";
    struct stat sharedStat {};
    // An administrator's shared trash counts only as a sticky real folder:
    // anything else there may be a trap (a link to elsewhere) and is passed
    // over for the user's own.
    if (::lstat(shared.c_str(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) &&
        (sharedStat.st_mode & S_ISVTX) && ownFolder(shared / uid))
        return TrashPlace{shared / uid, item.lexically_relative(top)};
    if (ownFolder(top / (".Trash-" + uid))) return TrashPlace{top / (".Trash-" + uid), item.lexically_relative(top)};
    return std::nullopt;
}

DesktopWorkspace::DesktopWorkspace(rt::MainLoop& loop, std::filesystem::path trashFolder,
                                   std::filesystem::path opener)
    : loop_(loop), trash_(std::move(trashFolder)), opener_(std::move(opener)) {}

DesktopWorkspace::~DesktopWorkspace() = default;

void DesktopWorkspace::setDesktop(X11WindowServer* windows, DesktopApplications* applications) {
    subscriptions_.cancelAll();
    windows_ = windows;
    applications_ = applications;
    known_.clear();
    frontPID_.reset();
    if (windows_)
        subscriptions_ += windows_->changes().sink([this](const X11WindowServer::Change& change) {
            windowsChanged(change.clients, change.active, change.spaces);
        });
    // Newly read entries may name processes that had none.
    if (applications_)
        subscriptions_ += applications_->changed().sink([this](const rt::Unit&) {
            known_.clear();
            windowsChanged(false, true, false);
        });
    windowsChanged(true, true, false);
}

void DesktopWorkspace::windowsChanged(bool clientsChanged, bool activeChanged, bool spacesChanged) {
    if (clientsChanged && windows_) {
        std::vector<int> owners;
        for (const auto& client : windows_->clients())
            if (client.pid) owners.push_back(*client.pid);
        // A process that owns no window any more may be gone, and its
        // number taken by another.
        std::erase_if(known_, [&](const auto& item) {
            return std::find(owners.begin(), owners.end(), item.first) == owners.end();
        });
    }
    if (clientsChanged || activeChanged) {
        const auto front = frontmostApplication();
        const std::optional<int> pid = front ? std::optional<int>(front->pid) : std::nullopt;
        if (pid != frontPID_) {
            frontPID_ = pid;
            if (front) activations_.send(*front);
        }
    }
    if (spacesChanged) spaces_.send();
}

std::optional<RunningApplication> DesktopWorkspace::applicationOf(int pid, const std::string& instance,
                                                                  const std::string& className) const {
    if (pid <= 0) return std::nullopt;
    const std::string windowClass = instance + '\0' + className;
    if (auto it = known_.find(pid); it != known_.end() && it->second.windowClass == windowClass)
        return it->second.application;
    RunningApplication app;
    app.pid = pid;
    app.activationPolicy = ActivationPolicy::regular;
    std::optional<DesktopEntry> entry;
    if (applications_) entry = applications_->forWindow(pid, instance, className);
    if (entry) {
        app.bundleIdentifier = entry->id;
        app.localizedName = entry->name;
        app.bundlePath = entry->file;
    } else if (!className.empty() || !instance.empty()) {
        app.localizedName = className.empty() ? instance : className;
    }
    known_[pid] = Known{windowClass, app};
    return app;
}

bool DesktopWorkspace::open(const std::string& target) {
    rt::Command command;
    command.executable = opener_.string();
    command.arguments = {target};
    return rt::startDetached(command).launched;
}

bool DesktopWorkspace::openURL(std::string_view url) {
    if (DesktopSettingsPanes::isPaneAddress(url)) return DesktopSettingsPanes::open(url);
    if (!startsWithScheme(url)) return false;
    return open(std::string(url));
}

bool DesktopWorkspace::openFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return false;
    // Absolute, so that a name beginning with "-" is never taken for an
    // option.
    const auto absolute = std::filesystem::absolute(file, ec);
    if (ec) return false;
    return open(absolute.lexically_normal().string());
}

std::optional<std::filesystem::path> DesktopWorkspace::urlForApplication(
    std::string_view bundleIdentifier) const {
    if (!applications_) return std::nullopt;
    if (auto entry = applications_->entry(bundleIdentifier)) return entry->file;
    return std::nullopt;
}

bool DesktopWorkspace::openApplication(const std::filesystem::path& application) {
    if (applications_)
        if (auto entry = applications_->entryAt(application)) return applications_->launch(*entry);
    // An entry file the catalogue does not hold is not started: anyone may
    // have put it there.
    if (application.extension() == ".desktop") return false;
    if (::access(application.c_str(), X_OK) != 0) return false;
    rt::Command command;
    command.executable = application.string();
    return rt::startDetached(command).launched;
}

void DesktopWorkspace::activateFileViewerSelecting(
    const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return;
    auto openFolder = [this, file = files.front()] {
        std::error_code ec;
        const auto folder = std::filesystem::absolute(file, ec).lexically_normal().parent_path();
        if (!ec && !folder.empty()) open(folder.string());
    };
    if (!session_) {
        openFolder();
        return;
    }
    std::vector<std::string> uris;
    for (const auto& file : files) {
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(file, ec);
        uris.push_back("file://" + percentEncoded((ec ? file : absolute).lexically_normal().string()));
    }
    dbus::Call call;
    call.destination = "org.freedesktop.FileManager1";
    call.path = "/org/freedesktop/FileManager1";
    call.interface = "org.freedesktop.FileManager1";
    call.method = "ShowItems";
    call.args = dbus::Value::tuple({dbus::Value::strings(uris), dbus::Value::of("")});
    // File managers are started by the bus when first asked.
    call.autoStart = true;
    session_->call(std::move(call), lifetime_.guard([openFolder](const dbus::Reply& reply) {
        if (!reply.ok()) openFolder();
    }));
}

std::optional<std::filesystem::path> DesktopWorkspace::recycle(const std::filesystem::path& item) {
    std::error_code ec;
    auto real = realItem(item);
    if (!real) return std::nullopt;
    const std::filesystem::path& absolute = *real;
    const auto place = trashFor(absolute);
    if (!place) return std::nullopt;

    const bool home = place->folder == trash_;
    auto filesFolder = place->folder / "files";
    auto infoFolder = place->folder / "info";
    if (home ? !rt::createDirectories(filesFolder, 0700) || !rt::createDirectories(infoFolder, 0700)
             : !ownFolder(filesFolder) || !ownFolder(infoFolder))
        return std::nullopt;

    const std::string record = "[Trash Info]\nPath=" + percentEncoded(place->recordedPath.string()) +
                               "\nDeletionDate=" + deletionDate(loop_.wallNow()) + "\n";
    for (int n = 1; n < 10000; ++n) {
        auto name = candidateName(absolute.filename(), n);
        auto info = infoFolder / (name + std::string(kRecordSuffix));
        // Creating the record exclusively claims the name against other
        // programs trashing at the same moment.
        int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        auto target = filesFolder / name;
        if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
            ::close(fd);
            ::unlink(info.c_str());
            continue;
        }
        bool written = writeAll(fd, record);
        ::close(fd);
        if (written && ::rename(absolute.c_str(), target.c_str()) == 0) return target;
        ::unlink(info.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<RunningApplication> DesktopWorkspace::runningApplications() const {
    std::vector<RunningApplication> apps;
    if (!windows_) return apps;
    for (const auto& client : windows_->clients()) {
        if (!client.pid || client.dock || client.desktopWindow) continue;
        const int pid = *client.pid;
        if (std::any_of(apps.begin(), apps.end(), [pid](const auto& a) { return a.pid == pid; }))
            continue;
        if (auto app = applicationOf(pid, client.instance, client.className)) apps.push_back(*app);
    }
    return apps;
}

std::optional<RunningApplication> DesktopWorkspace::frontmostApplication() const {
    if (!windows_) return std::nullopt;
    const auto active = windows_->activeClient();
    if (!active || !active->pid || active->dock || active->desktopWindow) return std::nullopt;
    return applicationOf(*active->pid, active->instance, active->className);
}

bool DesktopWorkspace::activate(int pid) {
    if (!windows_) return false;
    // Its newest window that is not a panel.
    std::optional<uint32_t> window;
    for (const auto& client : windows_->clients())
        if (client.pid == pid && !client.dock && !client.desktopWindow) window = client.window;
    return window && windows_->activate(*window);
}

Icon DesktopWorkspace::iconForFile(const std::filesystem::path& file) const {
    if (auto it = applicationIcons_.find(file); it != applicationIcons_.end())
        return Icon{file.string(), it->second};
    if (applications_)
        if (auto entry = applications_->entryAt(file)) return Icon{file.string(), entry->iconFile};
    return Icon{file.string(), typeIcons_.iconFile(file)};
}

void DesktopWorkspace::setApplicationIcon(std::filesystem::path folder, std::filesystem::path imageFile) {
    applicationIcons_[std::move(folder)] = std::move(imageFile);
}

rt::Publisher<RunningApplication> DesktopWorkspace::didActivateApplication() const {
    return activations_.publisher();
}
rt::Publisher<rt::Unit> DesktopWorkspace::activeSpaceDidChange() const {
    return spaces_.publisher();
}
// An empty publisher never delivers anything.
rt::Publisher<rt::Unit> DesktopWorkspace::didWake() const {
    return {};
}

}  // namespace platform
