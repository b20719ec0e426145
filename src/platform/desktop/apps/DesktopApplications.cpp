/*
 * Keeps a catalogue of the installed desktop entries and tells which entry a process or window
 * belongs to. `load` scans the application folders on a background queue and posts the result to
 * the loop, where it replaces the shared catalogue under a mutex. Readers take a snapshot pointer,
 * so a lookup goes on with the catalogue it began with while a newer one comes in. Folder watches
 * are made again at each scan and lead back to `load` once changes settle. Lookups go from the
 * strongest evidence to the weakest, and `launch` starts an entry's program detached.
 */
#include "platform/desktop/apps/DesktopApplications.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

#include "platform/FileTypeIcons.h"
#include "platform/desktop/apps/XdgIconTheme.h"
#include "rt/Process.h"
#include "rt/SerialQueue.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Caps the names read from one folder, the files collected below one root and the files a whole
// scan looks at.
constexpr size_t kMaxEntries = 4096;
constexpr int kMaxFolderDepth = 4;
constexpr size_t kMaxCgroupBytes = 64 * 1024;
constexpr size_t kMaxEnvironBytes = 256 * 1024;
constexpr size_t kMaxStatBytes = 4096;
constexpr int kMaxLaunchGenerations = 16;

// Programs that start or interpret other programs: a process running one
// of them is not the application whose entry names it.
const char* const kRunners[] = {"sh",     "bash",  "dash", "zsh",     "fish",  "env",
                                "python", "perl",  "ruby", "node",    "java",  "flatpak",
                                "snap",   "wine",  "mono", "gjs",     "lua",   "tclsh",
                                "wish",   "php",   "xdg-open", "gio", "sudo", "pkexec"};

// Only the file name counts, so "/usr/bin/python3" and "python3" are judged alike. `scan` uses
// this to keep interpreters out of the program table, where one would claim every script it runs.
bool isRunner(const std::string& program) {
    std::string name = fs::path(program).filename().string();
    // python3, python3.11, perl5.36: the family counts.
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) || name.back() == '.'))
        name.pop_back();
    return std::find_if(std::begin(kRunners), std::end(kRunners),
                        [&](const char* r) { return name == r; }) != std::end(kRunners);
}

std::optional<std::string> environmentValue(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as unset, so the callers' defaults apply to it as well.
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::vector<fs::path> absoluteList(const std::string& text) {
    std::vector<fs::path> out;
    size_t start = 0;
    // Empty and relative parts are dropped: "/a::b:/c" gives "/a" and "/c". An empty text passes
    // through once and yields nothing.
    while (start <= text.size()) {
        size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        fs::path p(text.substr(start, end - start));
        if (p.is_absolute()) out.push_back(p);
        start = end + 1;
    }
    return out;
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Only A to Z change, whatever the locale; the bytes of UTF-8 characters stay as they are.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Entry files below `root`, sorted by name at each level, as paths relative
// to it.
void collect(const fs::path& root, const fs::path& relative, int depth, std::vector<fs::path>& out) {
    // The root is depth 0, so files up to four folders down are found. The bound also ends a loop
    // of symbolic links, which `is_directory` follows.
    if (depth > kMaxFolderDepth || out.size() >= kMaxEntries) return;
    std::vector<std::pair<std::string, bool>> names;
    std::error_code ec;
    fs::directory_iterator it(root / relative, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // The type check has its own error code: an entry that cannot be examined counts as a file
        // and does not end the listing, as an error in `ec` would.
        std::error_code typeError;
        const bool folder = it->is_directory(typeError);
        names.emplace_back(it->path().filename().string(), folder);
        if (names.size() > kMaxEntries) break;
    }
    // Directory order is arbitrary; sorting makes the order of entries, and so the first match in
    // a lookup, the same from scan to scan.
    std::sort(names.begin(), names.end());
    for (const auto& [name, folder] : names) {
        if (out.size() >= kMaxEntries) return;
        // The size test leaves out a file named just ".desktop", which is eight characters long.
        if (folder) collect(root, relative / name, depth + 1, out);
        else if (name.size() > 8 && name.ends_with(".desktop")) out.push_back(relative / name);
    }
}

std::string canonicalText(const fs::path& p) {
    std::error_code ec;
    auto c = fs::canonical(p, ec);
    // A path that cannot be resolved is returned unchanged, so comparisons still have something to
    // work with.
    return ec ? p.string() : c.string();
}

}  // namespace

DesktopApplications::Options DesktopApplications::fromEnvironment() {
    Options options;
    // The order of the folders is their precedence: `scan` keeps the first entry of an id, so the
    // user's own folder goes in before the system's. A relative XDG_DATA_HOME is passed over in
    // favour of HOME.
    if (auto home = environmentValue("XDG_DATA_HOME"); home && fs::path(*home).is_absolute())
        options.dataFolders.push_back(*home);
    else if (auto h = environmentValue("HOME"))
        options.dataFolders.push_back(fs::path(*h) / ".local/share");
    for (auto& dir : absoluteList(environmentValue("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share")))
        options.dataFolders.push_back(std::move(dir));
    // The first variable that is set wins, in the order POSIX gives for messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (auto value = environmentValue(name)) {
            options.locale = *value;
            break;
        }
    options.currentDesktop = environmentValue("XDG_CURRENT_DESKTOP").value_or("");
    options.iconRoots = FileTypeIcons::themeRoots();
    options.path = environmentValue("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    return options;
}

// The pointer leads into `entries` and lives only as long as this catalogue, which is why the
// outer class returns copies.
const DesktopEntry* DesktopApplications::Catalogue::byId(std::string_view id) const {
    for (const auto& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

const DesktopEntry* DesktopApplications::Catalogue::byFile(const fs::path& file) const {
    for (const auto& e : entries)
        if (e.file == file) return &e;
    return nullptr;
}

const DesktopEntry* DesktopApplications::Catalogue::byWindowClass(std::string_view instance,
                                                                  std::string_view className) const {
    // Three passes from strong to weak evidence: the declared window class, the whole id, then the
    // id's last part. An entry that declares a class is matched by that alone. A window of class
    // "viewer" finds "org.example.Viewer" in the third pass, unless an earlier pass had a match.
    const std::string a = asciiLower(instance), b = asciiLower(className);
    if (a.empty() && b.empty()) return nullptr;
    auto same = [&](std::string_view name) {
        const std::string n = asciiLower(name);
        // Without the empty check, an entry lacking a name would match a window that lacks an
        // instance or a class.
        return !n.empty() && (n == a || n == b);
    };
    for (const auto& e : entries)
        if (same(e.startupWMClass)) return &e;
    for (const auto& e : entries)
        if (e.startupWMClass.empty() && same(e.id)) return &e;
    // Reverse-domain ids: the last part is the program's own name.
    for (const auto& e : entries) {
        if (!e.startupWMClass.empty()) continue;
        const size_t dot = e.id.rfind('.');
        if (dot != std::string::npos && same(std::string_view(e.id).substr(dot + 1))) return &e;
    }
    return nullptr;
}

const DesktopEntry* DesktopApplications::Catalogue::byProgram(const fs::path& executable) const {
    const std::string plain = executable.string();
    const std::string real = canonicalText(executable);
    // The table holds paths as found and as resolved, and either form of the executable may match.
    // The first hit wins, so the order `scan` fills it in decides between entries sharing a
    // program.
    for (const auto& [program, index] : programs)
        if (program == plain || program == real) return &entries[index];
    return nullptr;
}

const DesktopEntry* DesktopApplications::Catalogue::byScope(int pid) const {
    if (pid <= 0) return nullptr;
    const auto file = rt::readRegularFile(proc / std::to_string(pid) / "cgroup", kMaxCgroupBytes);
    if (!file.result) return nullptr;
    // The ids read from the control group are only candidates; the first that the catalogue knows
    // is taken.
    for (const auto& id : DesktopEntry::scopeApplicationIDs(file.data))
        if (const DesktopEntry* e = byId(id)) return e;
    return nullptr;
}

const DesktopEntry* DesktopApplications::Catalogue::byExecutable(int pid) const {
    if (pid <= 0) return nullptr;
    std::error_code ec;
    auto exe = fs::read_symlink(proc / std::to_string(pid) / "exe", ec);
    // The link cannot be read once the process is gone or when permission is lacking; either way
    // there is no answer.
    if (ec) return nullptr;
    std::string text = exe.string();
    // A program replaced while it runs (an update) is still that program.
    if (text.ends_with(" (deleted)")) text.resize(text.size() - 10);
    return byProgram(text);
}

namespace {

// The parent of a process, from its stat line ("pid (name) state ppid …",
// the name free to hold any byte, so read after its last ')').
std::optional<int> parentOf(const fs::path& proc, int pid) {
    const auto file = rt::readRegularFile(proc / std::to_string(pid) / "stat", kMaxStatBytes);
    if (!file.result) return std::nullopt;
    const std::string_view text(file.data);
    const size_t close = text.rfind(')');
    // In "42 (a) b) S 7 1" the last ')' is followed by a space, the state and a space, so the
    // parent's number begins four characters on.
    if (close == std::string_view::npos || close + 4 >= text.size()) return std::nullopt;
    int parent = 0;
    const char* begin = text.data() + close + 4;  // past ") S "
    const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), parent);
    // A parent of 0, as the first process has, counts as none, which ends the walk in
    // `byLaunchFile`.
    if (ec != std::errc() || end == begin || parent <= 0) return std::nullopt;
    return parent;
}

}  // namespace

const DesktopEntry* DesktopApplications::Catalogue::byLaunchFile(int pid) const {
    if (pid <= 0) return nullptr;
    const auto file = rt::readRegularFile(proc / std::to_string(pid) / "environ", kMaxEnvironBytes);
    if (!file.result) return nullptr;
    std::string_view launched;
    std::optional<int> launchedPid;
    const std::string_view environment(file.data);
    for (size_t start = 0, end = 0; start < environment.size(); start = end + 1) {
        // Variables are separated by NUL bytes; `min` turns "not found" into the end of the text,
        // so a last variable without a terminator is still read.
        end = std::min(environment.find('\0', start), environment.size());
        const std::string_view variable = environment.substr(start, end - start);
        // The '=' belongs to the prefix, 26 characters in all, so this test does not catch the
        // _PID variable, whose prefix has 30.
        if (variable.starts_with("GIO_LAUNCHED_DESKTOP_FILE=")) {
            launched = variable.substr(26);
        } else if (variable.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) {
            int value = 0;
            const auto number = variable.substr(30);
            const auto [last, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            // The whole value must be a positive number: "12x" leaves the process id unset, and
            // the lookup then gives nothing.
            if (ec == std::errc() && last == number.data() + number.size() && value > 0) launchedPid = value;
        }
    }
    if (launched.empty() || !launchedPid) return nullptr;
    // Every program the launched one starts inherits the variable, and
    // counts as that application (its helpers; what runs in a terminal
    // started from the menu) while it descends from the launched process.
    // One orphaned from it (reparented, the launched process gone, its
    // number maybe taken by another) says nothing.
    int at = pid;
    // The launched process itself matches without a step. Otherwise the walk climbs at most 16
    // parents, which also bounds it if processes change while it reads them.
    for (int generation = 0; at != *launchedPid; ++generation) {
        const auto parent = generation < kMaxLaunchGenerations ? parentOf(proc, at) : std::nullopt;
        if (!parent) return nullptr;
        at = *parent;
    }
    // Only an entry of the catalogue: the variable names any file the
    // process likes, and is never read as one.
    return byFile(fs::path(launched).lexically_normal());
}

const DesktopEntry* DesktopApplications::Catalogue::forProcess(int pid) const {
    // The control group comes first, then the launch variables. The executable is last, because
    // several entries can share one program.
    if (const DesktopEntry* e = byScope(pid)) return e;
    if (const DesktopEntry* e = byLaunchFile(pid)) return e;
    return byExecutable(pid);
}

const DesktopEntry* DesktopApplications::Catalogue::forWindow(int pid, std::string_view instance,
                                                              std::string_view className) const {
    if (const DesktopEntry* e = byScope(pid)) return e;
    // A window brings its own class, which stands here in place of the launch variables that
    // `forProcess` reads.
    if (const DesktopEntry* e = byWindowClass(instance, className)) return e;
    return byExecutable(pid);
}

std::vector<DesktopEntry> DesktopApplications::Catalogue::shown() const {
    std::vector<DesktopEntry> out;
    for (const auto& e : entries) {
        // Entries left out here stay in the catalogue, so processes and windows can still be
        // matched to them.
        if (e.noDisplay || !e.shownIn(currentDesktop)) continue;
        if (e.tryExec && !findProgram(*e.tryExec, path)) continue;
        out.push_back(e);
    }
    return out;
}

DesktopApplications::DesktopApplications(rt::MainLoop& loop, Options options)
    : loop_(loop), options_(std::move(options)), shared_(std::make_shared<Shared>()) {
    // An empty catalogue stands in until the first scan is applied, so readers need no null check
    // and simply find nothing.
    auto empty = std::make_shared<Catalogue>();
    empty->currentDesktop = options_.currentDesktop;
    empty->path = options_.path;
    empty->proc = options_.proc;
    shared_->catalogue = std::move(empty);
}

DesktopApplications::~DesktopApplications() = default;

std::optional<fs::path> DesktopApplications::findProgram(std::string_view program,
                                                         std::string_view path) {
    // A NUL inside the name would cut it short in the system calls, and another file than the one
    // named would be tested.
    if (program.empty() || program.find('\0') != std::string_view::npos) return std::nullopt;
    auto usable = [](const fs::path& p) {
        struct stat info {};
        // The regular-file test is needed because a folder passes the execute check too.
        return ::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string_view::npos) {
        const fs::path p(program);
        // A name with a slash is never searched for in `path`, and a relative one is refused
        // rather than taken from the current folder.
        if (!p.is_absolute() || !usable(p)) return std::nullopt;
        return p;
    }
    for (const auto& dir : absoluteList(std::string(path)))
        if (usable(dir / program)) return dir / program;
    return std::nullopt;
}

DesktopApplications::Catalogue DesktopApplications::scan(const Options& options) {
    Catalogue catalogue;
    catalogue.currentDesktop = options.currentDesktop;
    catalogue.path = options.path;
    catalogue.proc = options.proc;
    std::set<std::string> taken;
    size_t files = 0;
    for (const auto& data : options.dataFolders) {
        const fs::path root = data / "applications";
        std::vector<fs::path> found;
        collect(root, {}, 0, found);
        for (const auto& relative : found) {
            // The count runs across all data folders. Once it is past the limit, each later folder
            // stops at its first file.
            if (++files > kMaxEntries) break;
            const std::string id = DesktopEntry::idFor(relative);
            if (taken.count(id)) continue;
            const auto text = rt::readPlacedFile(root / relative, DesktopEntry::maxFileBytes);
            if (!text) continue;
            auto entry = DesktopEntry::parse(*text, options.locale);
            if (!entry) continue;
            // The id is taken before the hidden check, so a hidden entry in the user's folder also
            // masks the system's entry of that id. A file that cannot be read or parsed takes
            // nothing, and a later folder may still supply the id.
            taken.insert(id);
            if (entry->hidden) continue;
            entry->id = id;
            entry->file = root / relative;
            catalogue.entries.push_back(std::move(*entry));
        }
    }
    XdgIconTheme icons(options.iconRoots, options.iconTheme, options.pixmapFolders);
    for (auto& entry : catalogue.entries) entry.iconFile = icons.find(entry.icon, options.iconSize);
    // Entries a menu shows come before helpers that share their program.
    for (bool displayed : {true, false}) {
        for (size_t i = 0; i < catalogue.entries.size(); ++i) {
            const auto& entry = catalogue.entries[i];
            // The first round skips entries with `noDisplay`, the second skips those without it,
            // so each entry is considered once. Terminal entries never enter the table.
            if (entry.noDisplay == displayed || entry.terminal) continue;
            const auto program = entry.program();
            if (!program || isRunner(*program)) continue;
            const auto path = findProgram(*program, options.path);
            if (!path) continue;
            // The table stores positions, not pointers, so it stays right when the catalogue is
            // moved. `entries` must not be reordered after this.
            catalogue.programs.emplace_back(path->string(), i);
            const std::string real = canonicalText(*path);
            if (real != path->string()) catalogue.programs.emplace_back(real, i);
        }
    }
    return catalogue;
}

void DesktopApplications::load(std::function<void()> done) {
    // Callbacks wait for a scan during which no further request came. Three calls during one scan
    // lead to a single further scan, after which all of them are answered.
    if (done) waiting_.push_back(std::move(done));
    if (loading_) {
        again_ = true;
        return;
    }
    loading_ = true;
    // Watched before the reading: what is installed while the folders are
    // read is heard and read again after, where watches made once the reading
    // was in missed it until the next change.
    watchFolders();
    auto loop = loop_.poster();
    auto apply = lifetime_.guard([this](std::shared_ptr<const Catalogue> found) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->catalogue = std::move(found);
        }
        loaded_ = true;
        // Cleared before the repeated `load`, which would otherwise only set `again_` and return
        // without starting a scan.
        loading_ = false;
        if (again_) {
            again_ = false;
            load();
            return;
        }
        // The list is moved out before any callback runs, since a callback may call `load` and add
        // to `waiting_`.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        changed_.send();
        for (auto& w : waiting) w();
    });
    // The job scans from a copy of the options and hands its result to the loop, so the members
    // are changed there and not on the queue's thread.
    rt::globalQueue(rt::QoS::utility).async([loop, options = options_, apply = std::move(apply)]() mutable {
        auto found = std::make_shared<const Catalogue>(scan(options));
        loop->post([found = std::move(found), apply = std::move(apply)]() mutable { apply(found); });
    });
}

void DesktopApplications::watchFolders() {
    // Starting afresh lets a folder that has appeared since the last time be watched itself, in
    // place of its parent.
    watchers_.clear();
    auto reread = [this] {
        // Installing writes several files; one reading after they rest.
        reread_.cancel();
        // Each change restarts the wait, so a burst of writes gives one scan, `settle` after the
        // last of them.
        reread_ = loop_.after(options_.settle, lifetime_.guard([this] { load(); }));
    };
    for (const auto& data : options_.dataFolders) {
        const auto folder = data / "applications";
        if (auto watcher = rt::FolderWatcher::watch(
                loop_, folder, lifetime_.guard([reread](const std::vector<rt::FolderWatcher::Event>&) { reread(); })))
            watchers_.push_back(std::move(watcher));
        else if (!folder.empty())
            watchAbove(folder, reread);
    }
}

// A person's first install makes their own applications folder (and maybe
// the folders above it): the nearest that stands is watched for the next
// one down, and once that comes the catalogue is read again, and the
// watches made again after it.
void DesktopApplications::watchAbove(const std::filesystem::path& folder, const std::function<void()>& reread) {
    std::filesystem::path missing = folder;
    for (int depth = 0; depth < 32 && missing.has_parent_path() && missing.parent_path() != missing; ++depth) {
        const auto above = missing.parent_path();
        std::error_code ec;
        if (std::filesystem::is_directory(above, ec)) {
            // The name awaited is the next part down, not always "applications". If only
            // "/home/u/.local" exists, "share" is awaited there; when it comes, the next load
            // watches "share" for "applications".
            const std::string name = missing.filename().string();
            auto watcher = rt::FolderWatcher::watch(
                loop_, above,
                [name, reread](const std::vector<rt::FolderWatcher::Event>& events) {
                    // An overflow means events were lost, perhaps the awaited one, so it counts as
                    // a match. One reread covers the whole batch.
                    for (const auto& e : events)
                        if (e.name == name || (e.changes & rt::FolderWatcher::Change::overflow)) {
                            reread();
                            return;
                        }
                },
                rt::FolderWatcher::Change::created | rt::FolderWatcher::Change::movedIn |
                    rt::FolderWatcher::Change::overflow);
            if (watcher) watchers_.push_back(std::move(watcher));
            return;
        }
        missing = above;
    }
}

// True from the first applied scan on; it does not go back to false while a later scan runs.
bool DesktopApplications::loaded() const { return loaded_; }

std::shared_ptr<const DesktopApplications::Catalogue> DesktopApplications::catalogue() const {
    // The lock covers only the copying of the pointer; the catalogue behind it is const and is
    // read without a lock.
    std::lock_guard lock(shared_->mutex);
    return shared_->catalogue;
}

std::function<std::shared_ptr<const DesktopApplications::Catalogue>()>
DesktopApplications::catalogueSource() const {
    // The function holds the shared state and not this object, so it stays usable after the object
    // is gone and then gives the last catalogue.
    return [shared = shared_] {
        std::lock_guard lock(shared->mutex);
        return shared->catalogue;
    };
}

std::optional<DesktopEntry> DesktopApplications::entry(std::string_view id) const {
    // The local pointer keeps the snapshot alive until the entry is copied, even if a scan
    // replaces the catalogue meanwhile.
    const auto c = catalogue();
    if (const DesktopEntry* e = c->byId(id)) return *e;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopApplications::entryAt(const fs::path& file) const {
    const auto c = catalogue();
    if (const DesktopEntry* e = c->byFile(file)) return *e;
    return std::nullopt;
}

std::vector<DesktopEntry> DesktopApplications::shown() const {
    return catalogue()->shown();
}

std::optional<DesktopEntry> DesktopApplications::forProcess(int pid) const {
    const auto c = catalogue();
    if (const DesktopEntry* e = c->forProcess(pid)) return *e;
    return std::nullopt;
}

std::optional<DesktopEntry> DesktopApplications::forWindow(int pid, std::string_view instance,
                                                           std::string_view className) const {
    const auto c = catalogue();
    if (const DesktopEntry* e = c->forWindow(pid, instance, className)) return *e;
    return std::nullopt;
}

std::vector<std::string> DesktopApplications::searchNames(const DesktopEntry& entry) {
    std::vector<std::string> names;
    // Names that differ only in case find the same.
    auto add = [&](std::string name) {
        if (name.empty()) return;
        for (const auto& n : names)
            if (asciiLower(n) == asciiLower(name)) return;
        names.push_back(std::move(name));
    };
    add(entry.name);
    add(entry.genericName);
    const size_t dot = entry.id.rfind('.');
    // "org.example.Viewer" adds "Viewer", unless the entry's name was already "viewer" in some
    // case.
    add(dot == std::string::npos ? entry.id : entry.id.substr(dot + 1));
    if (auto program = entry.program()) add(fs::path(*program).filename().string());
    return names;
}

bool DesktopApplications::launch(const DesktopEntry& entry) const {
    if (entry.terminal) return false;
    auto arguments = entry.execArguments();
    if (!arguments) return false;
    // Relies on `execArguments` giving at least the program whenever it gives a list. The program
    // is resolved before the start, so a missing one is reported as false.
    const auto program = findProgram(arguments->front(), options_.path);
    if (!program) return false;
    rt::Command command;
    command.executable = program->string();
    command.arguments.assign(arguments->begin() + 1, arguments->end());
    std::error_code ec;
    // A working directory that is relative or does not exist is ignored; the program then starts
    // without one set.
    if (!entry.workingDirectory.empty() && entry.workingDirectory.is_absolute() &&
        fs::is_directory(entry.workingDirectory, ec))
        command.workingDirectory = entry.workingDirectory.string();
    command.stdoutMode = rt::Stdio::null;
    command.stderrMode = rt::Stdio::null;
    return rt::startDetached(command).launched;
}

}  // namespace platform
