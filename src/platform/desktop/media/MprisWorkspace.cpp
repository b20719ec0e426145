/*
 * Lays the MPRIS players over another workspace: a request that concerns a player is answered from
 * the player list, and the rest goes to the workspace behind. `urlForApplication` gives out a path
 * for a player, either its desktop entry file or "mpris:" and its bus name, and `openApplication`
 * turns such a path back into a player through `playerFor`, so both sides must agree on that form.
 * The default audio application is read on a worker queue and kept in `defaultAudio_`, which is
 * touched on the main loop.
 */
#include "platform/desktop/media/MprisWorkspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

// A player with no desktop entry file is opened by its bus name.
constexpr std::string_view kPlayerScheme = "mpris:";

// The id becomes part of a file name and comes from a player, so a slash is refused: the lookup
// then stays directly inside the "applications" folders.
bool validId(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_';
    });
}

// The order is the order of preference, the user's folder first. Relative paths in the variables
// are skipped, and a relative XDG_DATA_HOME falls back to HOME.
std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/')
        folders.push_back(std::filesystem::path(home) / "applications");
    else if (const char* user = std::getenv("HOME"); user && *user == '/')
        folders.push_back(std::filesystem::path(user) / ".local/share/applications");
    std::string dirs = "/usr/local/share:/usr/share";
    if (const char* set = std::getenv("XDG_DATA_DIRS"); set && *set) dirs = set;
    size_t start = 0;
    // For "/a:/b" this takes 0 to 2, then 3 to 5, and ends at 6. The last piece has no colon after
    // it, so its end is the length of the text.
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') folders.push_back(std::filesystem::path(dir) / "applications");
        start = end + 1;
    }
    return folders;
}

}  // namespace

MprisWorkspace::MprisWorkspace(rt::MainLoop& loop, Workspace& base, MprisPlayers& players,
                               MimeApps::Places mimePlaces)
    : loop_(loop), base_(base), players_(players), mimePlaces_(std::move(mimePlaces)) {
    // Asked at the start because the answer comes later; until then `urlForApplication` falls
    // through to the workspace behind.
    askDefaultAudioApplication();
}

MprisWorkspace::~MprisWorkspace() = default;

std::optional<std::filesystem::path> MprisWorkspace::desktopEntryFile(std::string_view id) {
    std::string name(id);
    if (name.ends_with(".desktop")) name.erase(name.size() - 8);
    if (!validId(name)) return std::nullopt;
    for (const auto& folder : applicationFolders()) {
        const std::filesystem::path file = folder / (name + ".desktop");
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file counts as an entry.
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return file;
    }
    return std::nullopt;
}

void MprisWorkspace::askDefaultAudioApplication() {
    // One lookup at a time: a request made while another is under way is dropped, and that one's
    // answer serves both.
    if (asking_) return;
    asking_ = true;
    auto done = lifetime_.guard([this](std::optional<std::filesystem::path>& file) {
        asking_ = false;
        // A lookup that finds nothing leaves the earlier answer in place.
        if (file) defaultAudio_ = std::move(file);
    });
    // The worker gets its own copy of the places and a poster, so it reads no member of this
    // object; the result is stored back on the main loop.
    queue_.async([places = mimePlaces_, loop = loop_.poster(), done = std::move(done)]() mutable {
        auto file = MimeApps::defaultFor(places, "audio/mpeg");
        loop->post([done = std::move(done), file = std::move(file)]() mutable { done(file); });
    });
}

std::filesystem::path MprisWorkspace::applicationOf(const MprisPlayers::Player& player) const {
    if (auto file = desktopEntryFile(player.desktopEntry)) return *file;
    return std::string(kPlayerScheme) + player.name;
}

const MprisPlayers::Player* MprisWorkspace::playerFor(const std::filesystem::path& application) const {
    const std::string text = application.string();
    // Bus names are compared over all players first, so an exact "mpris:" path wins over any
    // desktop entry match.
    for (const auto* player : players_.players()) {
        if (text == std::string(kPlayerScheme) + player->name) return player;
    }
    // The best ranked player whose entry this is.
    const std::string stem = application.stem().string();
    // Only the file's name counts, not its folder: "/usr/share/applications/mpv.desktop" matches
    // the entry "mpv". Among several matches a playing one beats a paused one, and then the one
    // touched last wins.
    const MprisPlayers::Player* found = nullptr;
    for (const auto* player : players_.players()) {
        if (player->desktopEntry.empty() || player->desktopEntry != stem) continue;
        if (!found || (player->playing() && !found->playing()) ||
            (player->playing() == found->playing() && player->touched > found->touched))
            found = player;
    }
    return found;
}

std::vector<RunningApplication> MprisWorkspace::runningApplications() const {
    std::vector<RunningApplication> list = base_.runningApplications();
    for (const auto* player : players_.players()) {
        // Without a process id the player can be neither matched with a listed application nor
        // activated.
        if (player->pid <= 0) continue;
        const std::string identifier = players_.applicationIdentifier(*player);
        auto listed = std::find_if(list.begin(), list.end(),
                                   [&](const RunningApplication& a) { return a.pid == player->pid; });
        // This also finds entries added earlier in this loop, so two players in one process share
        // one entry, which takes the identifier of the later one.
        if (listed != list.end()) {
            listed->bundleIdentifier = identifier;
            continue;
        }
        RunningApplication application;
        application.pid = player->pid;
        application.bundleIdentifier = identifier;
        application.localizedName = player->identity.empty() ? player->desktopEntry : player->identity;
        if (auto file = desktopEntryFile(player->desktopEntry)) application.bundlePath = *file;
        list.push_back(std::move(application));
    }
    return list;
}

// A running player comes before the default audio application, which stands in for the music
// player alone.
std::optional<std::filesystem::path> MprisWorkspace::urlForApplication(std::string_view identifier) const {
    const auto players = players_.forApplication(identifier);
    if (!players.empty()) return applicationOf(*players.front());
    if (identifier == MprisPlayers::kMusicPlayer && defaultAudio_) return defaultAudio_;
    return base_.urlForApplication(identifier);
}

bool MprisWorkspace::openApplication(const std::filesystem::path& application) {
    if (const auto* player = playerFor(application)) {
        if (player->canRaise) {
            // Raise is sent without waiting for its outcome, so true means that the request was
            // made, not that a window came up.
            players_.call(*player, "org.mpris.MediaPlayer2", "Raise", {}, {});
            return true;
        }
        base_.activate(player->pid);
        return true;
    }
    const bool started = base_.openApplication(application);
    // The default may have been changed since it was read. The new answer arrives later and serves
    // the next use, not this one.
    if (defaultAudio_ && application == *defaultAudio_) askDefaultAudioApplication();
    return started;
}

// A process that belongs to no player, or to one that cannot raise itself, is left to the
// workspace behind.
bool MprisWorkspace::activate(int pid) {
    if (const auto* player = players_.withPid(pid); player && player->canRaise) {
        players_.call(*player, "org.mpris.MediaPlayer2", "Raise", {}, {});
        return true;
    }
    return base_.activate(pid);
}

}  // namespace platform
