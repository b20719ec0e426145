/*
 * Finds the cameras of a Linux machine and who holds them open by reading sysfs and the proc file
 * system. A scan runs on the worker queue with copies of what it needs; its result is posted back
 * to the main loop, where it replaces the stored list before listeners hear of the difference. The
 * lookups search that stored list and touch no file. The repeating timer runs while a listener is
 * held, and a flag keeps a second scan from being queued while one is under way.
 */
#include "platform/desktop/capture/ProcCameras.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "rt/Files.h"
#include "rt/Text.h"

namespace platform {

namespace {

// sysfs attributes and /proc/<pid>/comm are one page at most.
constexpr size_t kAttributeBytes = 4096;

// N of "video<N>"; none for any other name.
std::optional<CameraID> videoNumber(std::string_view name) {
    // The whole rest of the name must be a number of at most six digits: "video12" gives 12, while
    // "video", "video1x" and "video1234567" give none.
    constexpr std::string_view prefix = "video";
    if (!name.starts_with(prefix)) return std::nullopt;
    const auto digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 6) return std::nullopt;
    CameraID n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// Gives none when the file cannot be read and an empty string when it holds only white space;
// callers tell the two apart. The text is made valid UTF-8 again after the cut, because cutting at
// a byte count can split a character.
std::optional<std::string> attribute(const std::filesystem::path& file) {
    auto read = rt::readRegularFile(file, kAttributeBytes);
    if (!read.result) return std::nullopt;
    auto text = rt::trimmed(rt::toValidUtf8(read.data));
    if (text.size() > ProcCameras::maxName) text = rt::toValidUtf8(text.substr(0, ProcCameras::maxName));
    return text;
}

// Picks the process folders out of the proc listing: "417" gives 417, while "self", "4x" and "0"
// give none.
std::optional<int> pidOf(const char* name) {
    int pid = 0;
    const char* end = name + std::char_traits<char>::length(name);
    auto [at, ec] = std::from_chars(name, end, pid);
    if (ec != std::errc() || at != end || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::vector<ProcCameras::Camera> ProcCameras::scan(const Roots& roots, uid_t user) {
    std::vector<Camera> cameras;
    std::error_code ec;
    // An error while listing ends the loop, and the cameras found so far are kept.
    for (std::filesystem::directory_iterator it(roots.video4linux, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto id = videoNumber(it->path().filename().string());
        if (!id || cameras.size() >= 256) continue;
        // A webcam's second node carries its metadata, not pictures.
        if (auto index = attribute(it->path() / "index"); index && *index != "0") continue;
        auto name = attribute(it->path() / "name");
        // An empty name counts as no name, so readers have one case to handle.
        if (name && name->empty()) name.reset();
        cameras.push_back(Camera{*id, std::move(name), {}, {}});
    }
    // Directory order is unspecified; without the sort, `scanned` could take the same cameras in
    // another order for a changed list.
    std::sort(cameras.begin(), cameras.end(),
              [](const Camera& a, const Camera& b) { return a.id < b.id; });
    if (cameras.empty()) return cameras;

    // Ends the folder in exactly one slash, so "/dev" and "/dev/" both become "/dev/" and the
    // prefix test below cannot match a sibling such as "/devices".
    std::string devFolder = roots.dev.lexically_normal().string();
    while (devFolder.size() > 1 && devFolder.back() == '/') devFolder.pop_back();
    devFolder += '/';
    // Sets sort and merge: two processes with the same command name give one entry in `users` but
    // two ids in `holders`.
    std::map<CameraID, std::set<std::string>> users;
    std::map<CameraID, std::set<int>> holders;
    const int procFd = ::open(roots.proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return cameras;
    // From here the stream owns `procFd`, and `closedir` closes it; only when this call fails must
    // it be closed by hand. The number stays usable for the relative lookups in the loop.
    DIR* procDir = ::fdopendir(procFd);
    if (!procDir) {
        ::close(procFd);
        return cameras;
    }
    size_t processes = 0;
    while (dirent* entry = ::readdir(procDir)) {
        const auto pid = pidOf(entry->d_name);
        if (!pid) continue;
        // Processes of other users count towards the limit too, as the owner is checked after
        // this.
        if (++processes > maxProcesses) break;
        struct stat st {};
        // The owner of the process's folder stands for its user. A process that ended since it was
        // listed fails here and is passed over.
        if (::fstatat(procFd, entry->d_name, &st, 0) != 0 || st.st_uid != user) continue;
        const std::string fdPath = std::string(entry->d_name) + "/fd";
        const int fdsFd = ::openat(procFd, fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdsFd < 0) continue;
        DIR* fds = ::fdopendir(fdsFd);
        if (!fds) {
            ::close(fdsFd);
            continue;
        }
        // A process with several descriptors on one node counts once for it.
        std::set<CameraID> held;
        size_t descriptors = 0;
        while (dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            if (++descriptors > maxDescriptors) break;
            char target[512];
            // `readlinkat` adds no terminating zero, so the length it returns marks the end of the
            // text.
            const ssize_t n = ::readlinkat(fdsFd, fd->d_name, target, sizeof target - 1);
            if (n <= 0) continue;
            const std::string_view link(target, size_t(n));
            if (!link.starts_with(devFolder)) continue;
            // For "/dev/video2" the rest is "video2", giving 2; "/dev/snd/seq" leaves "snd/seq",
            // giving none. Metadata nodes are collected here too, but match no camera in the final
            // loop and drop out.
            if (auto id = videoNumber(link.substr(devFolder.size()))) held.insert(*id);
        }
        ::closedir(fds);
        if (held.empty()) continue;
        const auto comm = attribute(roots.proc / entry->d_name / "comm");
        for (auto id : held) {
            // Without a readable command name the process id stands in as text, so a held camera
            // still has a user and counts as running.
            users[id].insert(comm && !comm->empty() ? *comm : entry->d_name);
            holders[id].insert(static_cast<int>(*pid));
        }
    }
    ::closedir(procDir);
    for (auto& camera : cameras) {
        auto found = users.find(camera.id);
        if (found != users.end()) camera.users.assign(found->second.begin(), found->second.end());
        if (auto held = holders.find(camera.id); held != holders.end())
            camera.holders.assign(held->second.begin(), held->second.end());
    }
    return cameras;
}

ProcCameras::ProcCameras(rt::MainLoop& loop)
    : ProcCameras(loop, Roots{}, std::chrono::seconds(3)) {}

ProcCameras::ProcCameras(rt::MainLoop& loop, Roots roots, rt::Duration interval, uid_t user)
    : loop_(loop), roots_(std::move(roots)), interval_(interval), user_(user) {
    refresh();
}

ProcCameras::~ProcCameras() = default;

// A call during a scan adds no second one; `scanned` clears the flag on the main thread. The
// worker job uses copies and the loop's poster, not the members, which belong to the main thread.
void ProcCameras::refresh() {
    if (scanning_) return;
    scanning_ = true;
    auto done = lifetime_.guard([this](std::vector<Camera>& cameras) { scanned(std::move(cameras)); });
    queue_.async([roots = roots_, user = user_, loop = loop_.poster(), done = std::move(done)]() mutable {
        auto cameras = scan(roots, user);
        loop->post([done = std::move(done), cameras = std::move(cameras)]() mutable { done(cameras); });
    });
}

void ProcCameras::scanned(std::vector<Camera> cameras) {
    scanning_ = false;
    ++scans_;
    // The new list is in place before any handler runs, so a handler that calls `devices` or
    // `users` reads the new state.
    auto previous = std::exchange(cameras_, std::move(cameras));
    std::vector<int64_t> changed;
    auto ids = [](const std::vector<Camera>& list) {
        std::vector<CameraID> out;
        for (const auto& c : list) out.push_back(c.id);
        return out;
    };
    auto names = [](const std::vector<Camera>& list) {
        std::vector<std::optional<std::string>> out;
        for (const auto& c : list) out.push_back(c.name);
        return out;
    };
    // Key -1 goes in first, so device listeners run before the running listeners. A renamed camera
    // counts as a change of the list as well.
    if (ids(previous) != ids(cameras_) || names(previous) != names(cameras_)) changed.push_back(-1);
    for (const auto& camera : cameras_) {
        auto before = std::find_if(previous.begin(), previous.end(),
                                   [&](const Camera& c) { return c.id == camera.id; });
        // Only the step between no user and some user counts: going from one application to two is
        // silent. A camera that appears already in use is reported, and one that vanishes shows
        // through the device list alone.
        const bool was = before != previous.end() && !before->users.empty();
        if (was != !camera.users.empty()) changed.push_back(camera.id);
    }
    for (auto key : changed) {
        // Handlers are gathered as owning pointers before any runs, because a handler may add a
        // listener or drop its own while this key is being served.
        std::vector<std::shared_ptr<Handler>> due;
        for (auto [it, end] = listeners_.equal_range(key); it != end; ++it)
            if (auto h = it->second.lock()) due.push_back(h);
        for (auto& h : due) (*h)();
    }
    std::erase_if(listeners_, [](const auto& entry) { return entry.second.expired(); });
    updateTimer();
}

// Entries whose listener was dropped stay in the map until the next scan clears them, so the map's
// size would not answer this.
bool ProcCameras::hasListeners() const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [](const auto& entry) { return !entry.second.expired(); });
}

void ProcCameras::updateTimer() {
    if (!hasListeners()) {
        timer_.invalidate();
        return;
    }
    // A timer already running is left alone, so adding listeners does not restart the interval.
    if (!timer_.isValid()) timer_ = loop_.every(interval_, lifetime_.guard([this] {
        // Dropping a listener calls nothing here; the next tick notices that none is left and
        // stops without scanning.
        if (!hasListeners()) {
            timer_.invalidate();
            return;
        }
        refresh();
    }));
}

// The list is empty, not none, until the first scan has been answered.
std::optional<std::vector<CameraID>> ProcCameras::devices() const {
    std::vector<CameraID> ids;
    for (const auto& camera : cameras_) ids.push_back(camera.id);
    return ids;
}

// None means either an unknown camera or one without a name.
std::optional<std::string> ProcCameras::name(CameraID camera) const {
    for (const auto& c : cameras_)
        if (c.id == camera) return c.name;
    return std::nullopt;
}

std::optional<uint32_t> ProcCameras::isRunningSomewhere(CameraID camera) const {
    for (const auto& c : cameras_)
        if (c.id == camera) return c.users.empty() ? 0u : 1u;
    return std::nullopt;
}

std::vector<int> ProcCameras::holders(CameraID camera) const {
    for (const auto& c : cameras_)
        if (c.id == camera) return c.holders;
    return {};
}

std::vector<std::string> ProcCameras::users(CameraID camera) const {
    for (const auto& c : cameras_)
        if (c.id == camera) return c.users;
    return {};
}

// The map keeps a weak pointer, so the returned listener is the only lasting owner of the handler:
// letting go of it ends the subscription.
Cameras::Listener ProcCameras::addDevicesListener(std::function<void()> handler) {
    auto h = std::make_shared<Handler>(std::move(handler));
    listeners_.emplace(-1, h);
    updateTimer();
    return h;
}

// The camera need not be present; the handler waits under its number until a scan reports a change
// for it.
Cameras::Listener ProcCameras::addRunningListener(CameraID camera, std::function<void()> handler) {
    auto h = std::make_shared<Handler>(std::move(handler));
    listeners_.emplace(int64_t(camera), h);
    updateTimer();
    return h;
}

}  // namespace platform
