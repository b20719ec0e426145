/*
 * Plays named sounds from freedesktop theme folders through libcanberra. play() resolves the name
 * to a file, opens the output on first use and start() hands the file to the library. The library
 * reports the end on its own thread; the report is posted to the main loop, where ended() either
 * forgets the sound or schedules its next pass. A handle names a sound for as long as it plays or
 * loops, while each pass has its own sound id. The shared part lets late reports find out that the
 * owner is gone.
 */
#include "platform/desktop/sound/DesktopSounds.h"

#include <set>

#include <canberra.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

// Starts of a looping sound are at least this far apart.
constexpr double kMinimumLoopSeconds = 0.2;

// An accepted name becomes part of a file path, so neither '/' nor '.' may pass: "bell" is
// accepted, "Bell" and "../x" are not.
bool isThemeName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '-') return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// stat follows links, so a link to a regular file counts as one.
bool isRegularFile(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// What the sound library's thread may touch: the loop to post to, until the
// owner goes.
struct DesktopSounds::Shared {
    std::mutex mutex;
    rt::MainLoop* loop = nullptr;
    DesktopSounds* owner = nullptr;  // read and cleared on the main thread only
    ca_context* context = nullptr;
};

namespace {

// One is allocated for each start and travels through the library as its callback's data pointer.
struct Ending {
    std::weak_ptr<void> shared;
    uint64_t handle;
};

}  // namespace

const std::map<std::string, std::string, std::less<>>& DesktopSounds::offeredNames() {
    // The names the timer and the settings offer, each given the theme sound
    // closest to it in character.
    static const std::map<std::string, std::string, std::less<>> names{
        {"Basso", "dialog-error"},
        {"Blow", "window-attention"},
        {"Bottle", "message"},
        {"Frog", "message-new-instant"},
        {"Funk", "dialog-warning"},
        {"Glass", "complete"},
        {"Hero", "service-login"},
        {"Morse", "dialog-information"},
        {"Ping", "bell"},
        {"Pop", "device-added"},
        {"Purr", "power-plug"},
        {"Sosumi", "window-question"},
        {"Submarine", "phone-incoming-call"},
        {"Tink", "audio-volume-change"},
    };
    return names;
}

std::optional<std::string> DesktopSounds::themeName(std::string_view name) {
    // The offered names are tried first: "Glass" becomes "complete", "bell" stands for itself, and
    // "Foo" gives none because of its capital.
    if (auto offered = offeredNames().find(name); offered != offeredNames().end())
        return offered->second;
    if (isThemeName(name)) return std::string(name);
    return std::nullopt;
}

std::vector<std::filesystem::path> DesktopSounds::defaultThemeFolders() {
    std::vector<std::filesystem::path> folders;
    auto absolute = [](const char* value) { return value && value[0] == '/'; };
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // The user's own folder is put first, so its sounds win over the system's in soundFile(). A
    // relative path is passed over.
    if (absolute(dataHome))
        folders.push_back(std::filesystem::path(dataHome) / "sounds");
    else if (absolute(home))
        folders.push_back(std::filesystem::path(home) / ".local/share/sounds");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        // Without a colon, substr takes all that is left. "/a::b:/c" yields "/a/sounds" and
        // "/c/sounds"; the empty and the relative entry are skipped.
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty() && dir.front() == '/')
            folders.push_back(std::filesystem::path(dir) / "sounds");
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return folders;
}

DesktopSounds::DesktopSounds(rt::MainLoop& loop, std::vector<std::filesystem::path> themeFolders)
    : loop_(loop), themeFolders_(std::move(themeFolders)), shared_(std::make_shared<Shared>()) {
    shared_->loop = &loop_;
    shared_->owner = this;
}

DesktopSounds::~DesktopSounds() {
    // The restart timers capture this object directly, so they must not outlive it.
    for (auto& [handle, playing] : playing_) playing.restart.cancel();
    ca_context* context = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->loop = nullptr;
        shared_->owner = nullptr;
        // The context is taken out under the lock but destroyed after it is released: the end
        // callback takes the same mutex, and destroying the context with it held could deadlock.
        context = shared_->context;
        shared_->context = nullptr;
    }
    // Ends what still plays; late reports find no loop and are dropped.
    if (context) ca_context_destroy(context);
}

std::vector<std::string> DesktopSounds::names() const {
    if (!themeNames_) return Sounds::names();
    // The set gives sorted names without duplicates, and only those whose file is found are
    // listed.
    std::set<std::string> names;
    for (const auto& [offered, theme] : offeredNames())
        if (soundFile(theme)) names.insert(theme);
    return {names.begin(), names.end()};
}

std::optional<std::string> DesktopSounds::replacementFor(std::string_view stored) const {
    if (!themeNames_) return std::nullopt;
    if (const auto offered = offeredNames().find(stored); offered != offeredNames().end()) return offered->second;
    return std::nullopt;
}

std::optional<std::filesystem::path> DesktopSounds::soundFile(std::string_view name) const {
    const auto theme = themeName(name);
    if (!theme) return std::nullopt;
    // The folder outranks the extension: a .wav in an earlier folder is chosen before an .oga in a
    // later one.
    for (const auto& folder : themeFolders_) {
        for (const char* extension : {".oga", ".ogg", ".wav"}) {
            auto file = folder / "freedesktop" / "stereo" / (*theme + extension);
            if (isRegularFile(file)) return file;
        }
    }
    return std::nullopt;
}

bool DesktopSounds::open() {
    // A failed attempt leaves the context null, so the next play() tries to open it again.
    if (shared_->context) return true;
    ca_context* context = nullptr;
    int result = ca_context_create(&context);
    if (result == CA_SUCCESS) {
        ca_context_change_props(context, CA_PROP_APPLICATION_NAME, "Velka Notch",
                                CA_PROP_APPLICATION_ID, "app.velkanotch", nullptr);
        result = ca_context_open(context);
    }
    if (result != CA_SUCCESS) {
        if (context) ca_context_destroy(context);
        lastError_ = std::string("no sound output: ") + ca_strerror(result);
        return false;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->context = context;
    return true;
}

std::optional<uint64_t> DesktopSounds::play(std::string_view name, bool loops) {
    auto file = soundFile(name);
    if (!file) {
        lastError_ = "no sound named \"" + std::string(name) + "\"";
        return std::nullopt;
    }
    if (!open()) return std::nullopt;
    Playing playing;
    playing.file = std::move(*file);
    playing.eventId = *themeName(name);
    playing.loops = loops;
    const uint64_t handle = ++nextHandle_;
    if (!start(handle, playing)) return std::nullopt;
    // Adding the entry after the start loses no report: even an immediate end is posted to the
    // loop and reaches ended() only in a later turn.
    playing_.emplace(handle, std::move(playing));
    lastError_.clear();
    return handle;
}

bool DesktopSounds::start(uint64_t handle, Playing& playing) {
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) {
        lastError_ = "the sound could not be prepared";
        return false;
    }
    ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, playing.file.c_str());
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, playing.eventId.c_str());
    // The report of the end holds the shared part weakly: it may come after
    // this object is gone.
    auto* ending = new Ending{std::weak_ptr<void>(shared_), handle};
    // Each pass of a loop gets a new id under the same handle, so a report can be matched to the
    // pass it belongs to.
    const uint32_t soundId = ++nextSoundId_;
    const int result = ca_context_play_full(
        shared_->context, soundId, properties,
        [](ca_context*, uint32_t id, int error, void* data) {
            // Ownership passes to the callback here, so the record is freed on each path out,
            // including when the owner has gone.
            std::unique_ptr<Ending> ending(static_cast<Ending*>(data));
            auto shared = std::static_pointer_cast<Shared>(ending->shared.lock());
            if (!shared) return;
            std::lock_guard lock(shared->mutex);
            if (!shared->loop) return;
            // The posted job holds the shared part strongly and checks the owner again, since the
            // owner may go between the post and its turn.
            shared->loop->post([shared, handle = ending->handle, id, error] {
                if (shared->owner) shared->owner->ended(handle, id, error);
            });
        },
        ending);
    ca_proplist_destroy(properties);
    if (result != CA_SUCCESS) {
        // A start that failed never reports an end.
        delete ending;
        lastError_ = std::string("the sound could not play: ") + ca_strerror(result);
        return false;
    }
    playing.soundId = soundId;
    playing.started = loop_.now();
    return true;
}

void DesktopSounds::ended(uint64_t handle, uint32_t soundId, int error) {
    auto it = playing_.find(handle);
    // A report for a stopped sound, or for an earlier pass than the present one, is ignored.
    if (it == playing_.end() || it->second.soundId != soundId) return;
    Playing& playing = it->second;
    // Any error, a cancel included, ends a loop too; otherwise a file that cannot be played would
    // be retried endlessly.
    if (!playing.loops || error != CA_SUCCESS) {
        playing_.erase(it);
        return;
    }
    const double played = rt::toSeconds(loop_.now() - playing.started);
    // A pass of 0.05 s waits another 0.15 s, one of 3 s restarts without delay. This keeps a very
    // short or empty sound from spinning.
    const double wait = played < kMinimumLoopSeconds ? kMinimumLoopSeconds - played : 0;
    playing.restart = loop_.after(rt::seconds(wait), [this, handle] {
        // The entry is looked up afresh by its handle instead of keeping a reference to it across
        // the wait.
        auto again = playing_.find(handle);
        if (again == playing_.end()) return;
        if (!start(handle, again->second)) playing_.erase(again);
    });
}

void DesktopSounds::stop(uint64_t handle) {
    auto it = playing_.find(handle);
    if (it == playing_.end()) return;
    // A loop may be between two passes, with nothing playing, so the timer has to be cancelled as
    // well as the sound. The report that the cancel brings finds no entry and does nothing.
    it->second.restart.cancel();
    if (shared_->context) ca_context_cancel(shared_->context, it->second.soundId);
    playing_.erase(it);
}

}  // namespace platform
