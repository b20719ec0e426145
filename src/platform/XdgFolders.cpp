/*
 * Works out a user's folders from the environment, the password database and user-dirs.dirs, and
 * creates them when they are asked for. The constructor settles the paths, home first because the
 * fallbacks build on it. Later calls to path() use those stored paths, while the temporary folder
 * is checked anew on each call under a mutex and may be replaced by one made for this process,
 * which the destructor removes.
 */
#include "platform/XdgFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "rt/Files.h"

namespace platform {

namespace {

// A relative value is treated like an unset one, so that no folder depends on the current
// directory.
std::optional<std::filesystem::path> absoluteVariable(const XdgFolders::Environment& env,
                                                      std::string_view name) {
    auto value = env(name);
    if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::filesystem::path homeFolder(const XdgFolders::Environment& env) {
    if (auto home = absoluteVariable(env, "HOME")) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no limit, and 16384 bytes serve instead.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A user without an entry gives 0 with a null result, so both are tested. The strings of the
    // entry lie in the buffer, and the returned path copies the folder before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

// One value of the user-dirs file: a double-quoted shell word, either
// "$HOME", "$HOME/..." or an absolute path.
std::optional<std::filesystem::path> userDirValue(std::string_view raw,
                                                  const std::filesystem::path& home) {
    if (raw.empty() || raw[0] != '"') return std::nullopt;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < raw.size(); ++i) {
        char c = raw[i];
        // A backslash keeps the next character as it is, so an escaped quote does not end the
        // value. Whatever follows the closing quote is ignored.
        if (c == '\\' && i + 1 < raw.size()) {
            value.push_back(raw[++i]);
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            value.push_back(c);
        }
    }
    // A NUL would cut the path short wherever it is handed to the system.
    if (!closed || value.find('\0') != std::string::npos) return std::nullopt;
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome)) {
        std::string_view rest = std::string_view(value).substr(kHome.size());
        if (rest.empty() || rest == "/") return home;
        // "$HOMEWORK/x" begins with the same letters but names another variable, so it is refused.
        if (rest[0] != '/') return std::nullopt;
        return home / rest.substr(1);
    }
    if (value.starts_with('/')) return std::filesystem::path(value);
    return std::nullopt;
}

}  // namespace

std::map<std::string, std::filesystem::path> XdgFolders::userDirs(std::string_view text,
                                                                  const std::filesystem::path& home) {
    std::map<std::string, std::filesystem::path> dirs;
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name(line.substr(0, eq));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        // The value must start right after the equals sign, since a space there fails the quote
        // test. When a name occurs twice the later usable value wins; an unusable one leaves the
        // earlier in place.
        if (auto value = userDirValue(line.substr(eq + 1), home)) dirs[name] = *value;
    }
    return dirs;
}

std::optional<std::string> XdgFolders::processEnvironment(std::string_view name) {
    // The view need not end in a NUL, which getenv requires, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

XdgFolders::XdgFolders(const Environment& env) {
    home_ = homeFolder(env);
    configHome_ = absoluteVariable(env, "XDG_CONFIG_HOME").value_or(home_ / ".config");
    dataHome_ = absoluteVariable(env, "XDG_DATA_HOME").value_or(home_ / ".local/share");
    stateHome_ = absoluteVariable(env, "XDG_STATE_HOME").value_or(home_ / ".local/state");
    temporaryBase_ = absoluteVariable(env, "TMPDIR").value_or("/tmp");

    // Tens of lines in practice; anything near the cap is not this file.
    const auto text = rt::readPlacedFile(configHome_ / "user-dirs.dirs", 64 * 1024);
    // Without text the map stays empty and each folder below takes its fallback under home.
    const auto dirs = text ? userDirs(*text, home_) : std::map<std::string, std::filesystem::path>();
    auto userDir = [&](const char* name, const char* fallback) {
        auto it = dirs.find(name);
        return it != dirs.end() ? it->second : home_ / fallback;
    };
    desktop_ = userDir("XDG_DESKTOP_DIR", "Desktop");
    documents_ = userDir("XDG_DOCUMENTS_DIR", "Documents");
    downloads_ = userDir("XDG_DOWNLOAD_DIR", "Downloads");
    videos_ = userDir("XDG_VIDEOS_DIR", "Videos");
    pictures_ = userDir("XDG_PICTURES_DIR", "Pictures");
}

std::filesystem::path XdgFolders::path(Folder folder) const {
    const std::filesystem::path* chosen = nullptr;
    switch (folder) {
        case Folder::home:
            return home_;
        case Folder::temporary:
            return temporaryFolder();
        case Folder::applicationSupport:
            chosen = &dataHome_;
            break;
        case Folder::logs:
            chosen = &stateHome_;
            break;
        case Folder::desktop:
            chosen = &desktop_;
            break;
        case Folder::documents:
            chosen = &documents_;
            break;
        case Folder::downloads:
            chosen = &downloads_;
            break;
        case Folder::movies:
            chosen = &videos_;
            break;
    }
    // Each case that leaves the switch by break has set the pointer; a new folder kind needs its
    // own case, or this would dereference null. Creating here rather than in the constructor means
    // that folders nobody asks for are not made.
    rt::createDirectories(*chosen, 0700);
    return *chosen;
}

XdgFolders::~XdgFolders() {
    // The folder made for this process alone goes with it.
    if (!temporaryFallback_.empty()) (void)rt::removeTree(temporaryFallback_);
}

std::filesystem::path XdgFolders::temporaryFolder() const {
    // Guards the fallback path and the refusal flag, which this const method changes.
    std::lock_guard lock(temporaryMutex_);
    // Once made, the fallback is preferred for as long as it passes the check, so the process
    // stays with one folder even if the expected name becomes free. If it no longer passes, the
    // search starts again.
    if (!temporaryFallback_.empty() && isPrivateFolder(temporaryFallback_))
        return temporaryFallback_;
    const std::string user = "velkanotch-" + std::to_string(::getuid());
    auto own = temporaryBase_ / user;
    rt::createDirectories(own, 0700);
    // The name may have existed before the call above, so the folder itself is judged, not the act
    // of creating it.
    if (isPrivateFolder(own)) return own;
    // Someone else holds the expected name: use a folder nobody can predict,
    // named after this process so that a later start can tell it is left
    // over, and removed when the process ends.
    rt::createDirectories(temporaryBase_, 0700);
    // The closing dash keeps user 100 apart from user 1000, whose folder names begin alike.
    removeFoldersOfEndedProcesses(temporaryBase_, user + "-");
    std::string pattern = (temporaryBase_ / (user + "-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X characters, so the pattern holds the real path
    // afterwards, and it creates the folder with access for its owner only.
    if (::mkdtemp(pattern.data())) {
        temporaryFallback_ = pattern;
        rt::removeTreeAtExit(temporaryFallback_);
        return temporaryFallback_;
    }
    // Saved at once, because building and logging the message may change errno.
    const int error = errno;
    // Each later call tries again from the start, but the refusal is logged only the first time.
    if (!temporaryRefused_) {
        temporaryRefused_ = true;
        rt::logRefusal("no temporary folder: " + own.string() +
                       " is not this user's own and closed to others, and no other can be made in " +
                       temporaryBase_.string() + " (" + std::strerror(error) + ")");
    }
    return kNoTemporaryFolder;
}

}  // namespace platform
