// The media framework of the Linux desktop: the session bus's MPRIS players
// (`org.mpris.MediaPlayer2.*` at /org/mpris/MediaPlayer2), behind the entry
// points the now-playing helper binds (MediaRemote.h). Installed as
// "libMediaRemote.so" in the desktop's copy of the helper's folder.
//
// Threads: the helper calls in from its work queue. Everything about the bus
// lives on one thread of the framework's own, with a GLib main context of its
// own (the helper's process has no main loop to lend): the connection, the
// players, their answers and signals. After each change that thread publishes
// an immutable snapshot behind a mutex; the helper's calls answer from the
// latest snapshot at once, through the caller's queue, and never wait for the
// bus. Commands go the other way, as work posted to the bus thread. Artwork
// is read on a third thread, so a slow file or download holds up nothing.
//
// What it follows:
// - Players come and go with their names' owners (NameOwnerChanged); one
//   that never answers is not listed, and its calls time out.
// - Properties follow PropertiesChanged. A player's signals are folded
//   together and applied at most once a frame, so a player that floods the
//   bus costs a bounded amount of work. The position is not polled: it is
//   read when a player appears and again when its state or rate changes,
//   taken from Seeked as the player reports it, and extrapolated from the
//   last reading with the rate in between. A new track starts at its start
//   and the position is read again shortly after, and once more a little
//   later: players announce the track before their clock has left the old
//   one, so a reading taken at once would carry the old track's time.
// - Names are cheap to know and expensive to follow: players are remembered
//   by name up to a large bound, but only those that answered with a track
//   are listed, at most `kMaxPlayers` of them, playing and recently touched
//   ones first. A name that never answers, or answers with no track, takes
//   no place from a real player.
// - The item is that of one player: a playing one before others, then the
//   one whose state, track or position last changed or that was last sent a
//   command ("touched"), then the first to appear.
// - Players that show the same track (a browser publishing one tab under two
//   names) are listed once, as the highest ranked of them.
//
// The process ends with _exit while these threads run: nothing here is ever
// destroyed.
#include <gio/gio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "ArtworkFetch.h"
#include "LocalNotificationCenter.h"
#include "MediaRemote.h"
#include "MprisTrack.h"
#include "platform/desktop/bus/CappedBusStream.h"

#define MPRIS_EXPORT extern "C" __attribute__((visibility("default")))

struct MRNowPlayingClient {
    int32_t pid;
    const char* bundle;
    const char* name;
};
struct MROrigin {
    int unused;
};
struct MRPlayerPath {
    std::string name;
};

namespace {

constexpr const char* kInfoNotification = "kMRMediaRemoteNowPlayingInfoDidChangeNotification";
constexpr const char* kIsPlayingNotification =
    "kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification";
constexpr const char* kApplicationNotification =
    "kMRMediaRemoteNowPlayingApplicationDidChangeNotification";

constexpr const char* kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// A player that takes longer than this to answer is treated as not answering.
constexpr int kCallTimeoutMs = 3000;
constexpr guint kConnectTimeoutSeconds = 5;
constexpr guint kLongestRetrySeconds = 30;
// More players than this are not listed; the best ranked are.
constexpr size_t kMaxPlayers = 64;
// More names than this are not remembered: the one least worth following
// goes first (a name that never answered, then one without a track).
constexpr size_t kMaxNames = 1024;
// Most new players asked at once; others wait, the newest name first, so
// names that never answer hold up only each other, and the bus's bound on
// calls in flight is kept.
constexpr size_t kAskingAtOnce = 16;
// The most often a player's folded signals are applied.
constexpr guint kFrameMs = 16;
// After a track change the position is read again at these delays.
constexpr guint kTrackResyncMs[] = {500, 1500};
// Player paths are kept for the life of the process; this many at most.
constexpr size_t kMaxPaths = 4096;
// A position reading this close to the extrapolated one changes nothing the
// views show, so it is not announced.
constexpr double kPositionSlackSeconds = 0.5;

double wallSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

// ---- dictionaries handed to the helper ------------------------------------

// An immutable dictionary whose C view points into its own storage.
class Dictionary {
public:
    void text(const char* key, std::string value) {
        if (value.empty()) return;
        items_.push_back({key, MRValueString, std::move(value), 0});
    }
    void number(const char* key, double value, int32_t type = MRValueNumber) {
        items_.push_back({key, type, {}, value});
    }
    void data(const char* key, std::shared_ptr<const std::string> bytes) {
        if (!bytes || bytes->empty()) return;
        data_ = std::move(bytes);
        items_.push_back({key, MRValueData, {}, 0});
    }
    const MRDictionary* view() {
        entries_.clear();
        for (const Item& item : items_) {
            MRValue value{item.type, nullptr, item.number, nullptr, 0};
            if (item.type == MRValueString) value.string = item.text.c_str();
            if (item.type == MRValueData) {
                value.bytes = reinterpret_cast<const unsigned char*>(data_->data());
                value.length = data_->size();
            }
            entries_.push_back({item.key, value});
        }
        view_ = {entries_.size(), entries_.data()};
        return &view_;
    }

private:
    struct Item {
        const char* key;
        int32_t type;
        std::string text;
        double number;
    };
    std::vector<Item> items_;
    std::shared_ptr<const std::string> data_;
    std::vector<MRDictionaryEntry> entries_;
    MRDictionary view_{};
};

// ---- the snapshot the helper reads ----------------------------------------

struct Shown {
    std::string name;  // the player's bus name
    int32_t pid = 0;
    std::string bundle;
    mpris::Track track;
    bool playing = false;
    uint32_t state = 0;  // 1 playing, 2 paused, 3 stopped
    double rate = 1;
    // The position at `positionAt` (monotonic seconds); none when unknown.
    std::optional<double> position;
    double positionAt = 0;
    std::shared_ptr<const std::string> artwork;

    std::optional<double> positionNow() const {
        if (!position) return std::nullopt;
        double value = *position;
        if (playing) value += rate * (monotonicSeconds() - positionAt);
        if (track.lengthMicroseconds)
            value = std::min(value, static_cast<double>(*track.lengthMicroseconds) / 1e6);
        return std::max(0.0, value);
    }

    std::unique_ptr<Dictionary> dictionary(bool withArtwork) const {
        auto out = std::make_unique<Dictionary>();
        out->text("kMRMediaRemoteNowPlayingInfoTitle", track.title);
        out->text("kMRMediaRemoteNowPlayingInfoArtist", track.artist);
        out->text("kMRMediaRemoteNowPlayingInfoAlbum", track.album);
        out->text("kMRMediaRemoteNowPlayingInfoGenre", track.genre);
        if (track.lengthMicroseconds)
            out->number("kMRMediaRemoteNowPlayingInfoDuration",
                        static_cast<double>(*track.lengthMicroseconds) / 1e6);
        if (auto now = positionNow()) {
            out->number("kMRMediaRemoteNowPlayingInfoElapsedTime", *now);
            out->number("kMRMediaRemoteNowPlayingInfoTimestamp", wallSeconds(), MRValueDate);
        }
        out->number("kMRMediaRemoteNowPlayingInfoPlaybackRate", playing ? rate : 0.0);
        if (withArtwork) out->data("kMRMediaRemoteNowPlayingInfoArtworkData", artwork);
        return out;
    }
};

struct Snapshot {
    std::optional<Shown> item;       // the player the island shows
    std::vector<Shown> clients;      // every player with a track, listed once each
};

// ---- players on the bus thread --------------------------------------------

struct Player {
    std::string name;
    std::string owner;
    uint64_t generation = 0;  // answers for an earlier owner are dropped
    uint64_t order = 0;
    int32_t pid = 0;
    std::string desktopEntry;
    bool ready = false;  // its player properties arrived
    std::string status;
    mpris::Track track;
    double rate = 1;
    std::optional<double> position;
    double positionAt = 0;
    uint64_t touched = 0;
    std::string artworkUrl;  // what `artwork` was read from
    std::shared_ptr<const std::string> artwork;
    std::string fetching;  // the URL being read, if any
    GCancellable* cancellable = nullptr;
    // Calls in flight (`Busy` bits): one of each kind at a time.
    unsigned busy = 0;

    bool playing() const { return status == "Playing"; }
    std::optional<double> positionNow() const {
        if (!position) return std::nullopt;
        return *position + (playing() ? rate * (monotonicSeconds() - positionAt) : 0.0);
    }
};

enum Busy : unsigned { kAskingAll = 1, kAskingPosition = 2, kFirstAsk = 4 };

class Framework;
Framework& framework();

// One artwork read at a time, newest request per player first served.
class ArtworkWorker {
public:
    using Done = std::function<void(std::optional<std::string>)>;
    void request(const std::string& player, mpris::ArtSource source, Done done) {
        std::lock_guard lock(mutex_);
        // A newer request for the same player replaces one not yet started.
        std::erase_if(jobs_, [&](const Job& job) { return job.player == player; });
        jobs_.push_back({player, std::move(source), std::move(done)});
        if (!thread_) thread_ = std::make_unique<std::thread>([this] { run(); });
        wake_.notify_one();
    }

private:
    struct Job {
        std::string player;
        mpris::ArtSource source;
        Done done;
    };
    [[noreturn]] void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job.done(mpris::fetchArtwork(job.source));
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::unique_ptr<std::thread> thread_;
};

class Framework {
public:
    void start() {
        context_ = g_main_context_new();
        std::thread([this] {
            g_main_context_push_thread_default(context_);
            connect();
            GMainLoop* loop = g_main_loop_new(context_, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }

    std::shared_ptr<const Snapshot> snapshot() {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }

    // Runs `work` on the bus thread.
    void post(std::function<void()> work) {
        auto* owned = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

    const MRPlayerPath* path(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto found = paths_.find(name);
        if (found != paths_.end()) return found->second;
        if (paths_.size() >= kMaxPaths) return nullptr;
        auto* path = new MRPlayerPath{name};
        paths_.emplace(name, path);
        return path;
    }

    // ---- commands (bus thread) ---------------------------------------------

    void command(uint32_t command) {
        Player* player = shownPlayer();
        if (!player) return;
        const char* method = nullptr;
        switch (command) {
            case MRCommandPlay: method = "Play"; break;
            case MRCommandPause: method = "Pause"; break;
            case MRCommandTogglePlayPause: method = "PlayPause"; break;
            case MRCommandNextTrack: method = "Next"; break;
            case MRCommandPreviousTrack: method = "Previous"; break;
            default: return;
        }
        touch(*player);
        callPlayer(*player, kPlayerInterface, method, nullptr, nullptr);
        publish();
    }

    void seek(double seconds) {
        Player* player = shownPlayer();
        if (!player || !std::isfinite(seconds)) return;
        double target = std::max(0.0, seconds);
        if (player->track.lengthMicroseconds)
            target = std::min(target, static_cast<double>(*player->track.lengthMicroseconds) / 1e6);
        const auto micros = static_cast<gint64>(target * 1e6);
        if (!player->track.trackId.empty() && player->track.trackId != mpris::kNoTrack) {
            callPlayer(*player, kPlayerInterface, "SetPosition",
                       g_variant_new("(ox)", player->track.trackId.c_str(), micros), nullptr);
        } else {
            // Without a track id only a relative seek can be asked for.
            const double from = player->positionNow().value_or(0);
            callPlayer(*player, kPlayerInterface, "Seek",
                       g_variant_new("(x)", static_cast<gint64>((target - from) * 1e6)), nullptr);
        }
        // Shown at once; the player's Seeked signal then says where it went.
        setPosition(*player, target);
        touch(*player);
        publish();
    }

private:
    // ---- connection --------------------------------------------------------

    static std::optional<std::string> sessionAddress() {
        // Never the X11 autolaunch that GIO would fall back on: the bus the
        // application was given, or the user's standard one.
        if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
            return std::string(address);
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
            const std::string socket = std::string(runtime) + "/bus";
            if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
                gchar* escaped = g_dbus_address_escape_value(socket.c_str());
                std::string address = std::string("unix:path=") + escaped;
                g_free(escaped);
                return address;
            }
        }
        return std::nullopt;
    }

    void connect() {
        const auto address = sessionAddress();
        if (!address) {
            retryLater();
            return;
        }
        GCancellable* attempt = g_cancellable_new();
        // A bus that accepts and never answers must not hold the attempt.
        GSource* limit = g_timeout_source_new_seconds(kConnectTimeoutSeconds);
        g_source_set_callback(
            limit,
            [](gpointer data) -> gboolean {
                g_cancellable_cancel(static_cast<GCancellable*>(data));
                return G_SOURCE_REMOVE;
            },
            g_object_ref(attempt), g_object_unref);
        g_source_attach(limit, context_);
        g_source_unref(limit);
        // A player's answer of many megabytes is cut before GIO parses it.
        platform::dbus::newCappedConnection(
            *address, {},
            [](const std::string& line) { std::fprintf(stderr, "mpris: %s\n", line.c_str()); }, attempt,
            [](GObject*, GAsyncResult* result, gpointer data) {
                auto* attempt = static_cast<GCancellable*>(data);
                GError* error = nullptr;
                GDBusConnection* connection = platform::dbus::newCappedConnectionFinish(result, &error);
                g_object_unref(attempt);
                if (error) g_error_free(error);
                framework().connected(connection);
            },
            attempt);
    }

    void retryLater() {
        retry_ = std::min<guint>(retry_ == 0 ? 1 : retry_ * 2, kLongestRetrySeconds);
        GSource* source = g_timeout_source_new_seconds(retry_);
        g_source_set_callback(
            source,
            [](gpointer) -> gboolean {
                framework().connect();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    void connected(GDBusConnection* connection) {
        if (!connection) {
            retryLater();
            return;
        }
        retry_ = 0;
        connection_ = connection;
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        g_dbus_connection_add_filter(connection_, &Framework::filter, nullptr, nullptr);
        g_signal_connect(connection_, "closed",
                         G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer) {
                             framework().disconnected();
                         }),
                         nullptr);
        subscribe();
        g_dbus_connection_call(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
            nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GVariant* reply = finish(source, result);
                if (!reply) return;
                framework().listed(reply);
                g_variant_unref(reply);
            },
            nullptr);
    }

    void disconnected() {
        if (!connection_) return;
        for (auto& [name, player] : players_) cancel(player);
        players_.clear();
        waiting_.clear();
        g_object_unref(connection_);
        connection_ = nullptr;
        publish();
        retryLater();
    }

    void subscribe() {
        g_dbus_connection_signal_subscribe(
            connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
            "/org/freedesktop/DBus", "org.mpris.MediaPlayer2",
            G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* args, gpointer) {
                const gchar* name = nullptr;
                const gchar* previous = nullptr;
                const gchar* owner = nullptr;
                if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(sss)"))) return;
                g_variant_get(args, "(&s&s&s)", &name, &previous, &owner);
                framework().ownerChanged(name, owner);
            },
            nullptr, nullptr);
        // The players' signals are taken by `filter` before any subscriber
        // sees them: these subscriptions only ask the bus to send them.
        const GDBusSignalCallback none = [](GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar*, GVariant*, gpointer) {};
        g_dbus_connection_signal_subscribe(connection_, nullptr, kPropertiesInterface,
                                           "PropertiesChanged", kObjectPath, kPlayerInterface,
                                           G_DBUS_SIGNAL_FLAGS_NONE, none, nullptr, nullptr);
        g_dbus_connection_signal_subscribe(connection_, nullptr, kPlayerInterface, "Seeked",
                                           kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, none,
                                           nullptr, nullptr);
    }

    // The reply of a finished call, or null on any error (time-outs included).
    static GVariant* finish(GObject* source, GAsyncResult* result) {
        GError* error = nullptr;
        GVariant* reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) g_error_free(error);
        return reply;
    }

    // ---- players -----------------------------------------------------------

    void listed(GVariant* reply) {
        GVariant* names = g_variant_get_child_value(reply, 0);
        const gsize count = g_variant_n_children(names);
        for (gsize i = 0; i < count && i < 16384; ++i) {
            const gchar* name = nullptr;
            g_variant_get_child(names, i, "&s", &name);
            if (!g_str_has_prefix(name, kPlayerPrefix)) continue;
            std::string wanted = name;
            g_dbus_connection_call(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", name),
                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::string> name(static_cast<std::string*>(data));
                    GVariant* reply = finish(source, result);
                    if (!reply) return;
                    const gchar* owner = nullptr;
                    g_variant_get(reply, "(&s)", &owner);
                    framework().ownerChanged(name->c_str(), owner);
                    g_variant_unref(reply);
                },
                new std::string(wanted));
        }
        g_variant_unref(names);
    }

    void ownerChanged(const char* name, const char* owner) {
        if (!g_str_has_prefix(name, kPlayerPrefix)) return;
        auto found = players_.find(name);
        if (found != players_.end()) {
            if (found->second.owner == owner) return;
            cancel(found->second);
            players_.erase(found);
        }
        if (owner && *owner) {
            if (players_.size() >= kMaxNames) forgetLeastWorthFollowing();
            Player& player = players_[name];
            player.name = name;
            player.owner = owner;
            player.generation = ++generations_;
            player.order = player.generation;
            player.cancellable = g_cancellable_new();
            std::erase(waiting_, player.name);
            waiting_.push_front(player.name);
            askNext();
        }
        publish();
    }

    // Makes room for a new name: the one that never answered goes first,
    // then one that answered without a track, then the lowest ranked.
    void forgetLeastWorthFollowing() {
        auto worth = [](const Player& p) { return p.ready ? p.track.title.empty() ? 1 : 2 : 0; };
        auto worst = players_.end();
        for (auto it = players_.begin(); it != players_.end(); ++it) {
            if (worst == players_.end()) {
                worst = it;
                continue;
            }
            const int a = worth(it->second), b = worth(worst->second);
            if (a < b || (a == b && ranksAbove(worst->second, it->second))) worst = it;
        }
        if (worst == players_.end()) return;
        cancel(worst->second);
        players_.erase(worst);
    }

    void cancel(Player& player) {
        if (!player.cancellable) return;
        g_cancellable_cancel(player.cancellable);
        g_object_unref(player.cancellable);
        player.cancellable = nullptr;
    }

    // An answer's way back to the player it was asked for.
    struct Asked {
        std::string name;
        uint64_t generation;
    };
    Player* answered(const Asked& asked) {
        auto found = players_.find(asked.name);
        if (found == players_.end() || found->second.generation != asked.generation) return nullptr;
        return &found->second;
    }

    using Answer = void (*)(Player& player, GVariant* reply);

    // Calls one of the player's methods; `answer` gets the reply (never on
    // an error or a time-out, which leave the player as it was).
    // `busyBit` is set on the player while the call runs, and cleared
    // however it ends.
    void callPlayer(Player& player, const char* interface, const char* method, GVariant* args,
                    Answer answer, const char* destination = nullptr, const char* path = nullptr,
                    unsigned busyBit = 0) {
        if (!connection_) {
            if (args) g_variant_unref(g_variant_ref_sink(args));
            if (busyBit & kFirstAsk) firstAskDone();
            return;
        }
        struct Pending {
            Asked asked;
            Answer answer;
            unsigned busyBit;
        };
        player.busy |= busyBit;
        g_dbus_connection_call(
            connection_, destination ? destination : player.owner.c_str(),
            path ? path : kObjectPath, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, player.cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GVariant* reply = finish(source, result);
                Player* player = framework().answered(pending->asked);
                if (player) player->busy &= ~pending->busyBit;
                if (pending->busyBit & kFirstAsk) framework().firstAskDone();
                if (!reply) return;
                if (pending->answer && player) pending->answer(*player, reply);
                g_variant_unref(reply);
            },
            new Pending{{player.name, player.generation}, answer, busyBit});
    }

    void askNext() {
        while (asking_ < kAskingAtOnce && !waiting_.empty()) {
            const std::string name = waiting_.front();
            waiting_.pop_front();
            auto found = players_.find(name);
            if (found == players_.end() || found->second.ready) continue;
            ++asking_;
            ask(found->second);
        }
    }

    // The first ask of a player ended, however it ended.
    void firstAskDone() {
        if (asking_ > 0) --asking_;
        askNext();
    }

    void ask(Player& player) {
        callPlayer(
            player, "org.freedesktop.DBus", "GetConnectionUnixProcessID",
            g_variant_new("(s)", player.owner.c_str()),
            [](Player& p, GVariant* reply) {
                if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(u)"))) return;
                guint32 pid = 0;
                g_variant_get(reply, "(u)", &pid);
                p.pid = pid <= 0x7fffffff ? static_cast<int32_t>(pid) : 0;
                framework().publish();
            },
            "org.freedesktop.DBus", "/org/freedesktop/DBus");
        callPlayer(player, kPropertiesInterface, "Get",
                   g_variant_new("(ss)", kRootInterface, "DesktopEntry"),
                   [](Player& p, GVariant* reply) {
                       if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return;
                       GVariant* boxed = g_variant_get_child_value(reply, 0);
                       GVariant* value = g_variant_get_variant(boxed);
                       if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                           p.desktopEntry = mpris::cutText(g_variant_get_string(value, nullptr), 255);
                       g_variant_unref(value);
                       g_variant_unref(boxed);
                       framework().publish();
                   });
        askPlayerProperties(player, kFirstAsk);
    }

    void askPlayerProperties(Player& player, unsigned first = 0) {
        if (player.busy & kAskingAll) {
            if (first) firstAskDone();
            return;
        }
        callPlayer(player, kPropertiesInterface, "GetAll", g_variant_new("(s)", kPlayerInterface),
                   [](Player& p, GVariant* reply) {
                       if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(a{sv})"))) return;
                       GVariant* properties = g_variant_get_child_value(reply, 0);
                       const bool first = !p.ready;
                       p.ready = true;
                       framework().apply(p, properties, /*withPosition=*/true);
                       g_variant_unref(properties);
                       // A player that just appeared is the one the user just
                       // started.
                       if (first) framework().touch(p);
                       framework().publish();
                   },
                   nullptr, nullptr, kAskingAll | first);
    }

    void askPosition(Player& player) {
        if (player.busy & kAskingPosition) return;
        callPlayer(player, kPropertiesInterface, "Get",
                   g_variant_new("(ss)", kPlayerInterface, "Position"),
                   [](Player& p, GVariant* reply) {
                       if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return;
                       GVariant* boxed = g_variant_get_child_value(reply, 0);
                       GVariant* value = g_variant_get_variant(boxed);
                       if (auto micros = mpris::microseconds(value))
                           framework().setPosition(p, static_cast<double>(*micros) / 1e6);
                       g_variant_unref(value);
                       g_variant_unref(boxed);
                       framework().publish();
                   },
                   nullptr, nullptr, kAskingPosition);
    }

    // Reads the position again after each of `kTrackResyncMs`, unless the
    // player went or changed track once more in between.
    void resyncAfterTrackChange(const Player& player) {
        for (guint delay : kTrackResyncMs) {
            struct Due {
                Asked asked;
                mpris::Track track;
            };
            GSource* source = g_timeout_source_new(delay);
            g_source_set_callback(
                source,
                [](gpointer data) -> gboolean {
                    const auto* due = static_cast<const Due*>(data);
                    Player* p = framework().answered(due->asked);
                    if (p && p->track == due->track) framework().askPosition(*p);
                    return G_SOURCE_REMOVE;
                },
                new Due{{player.name, player.generation}, player.track},
                [](gpointer data) { delete static_cast<Due*>(data); });
            g_source_attach(source, context_);
            g_source_unref(source);
        }
    }

    void setPosition(Player& player, double seconds) {
        player.position = seconds;
        player.positionAt = monotonicSeconds();
    }

    void touch(Player& player) { player.touched = ++touches_; }

    // Applies changed player properties; reads the position again when the
    // state, rate or track changed.
    void apply(Player& player, GVariant* properties, bool withPosition) {
        bool resync = false;
        GVariantIter iter;
        g_variant_iter_init(&iter, properties);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            if (std::strcmp(key, "PlaybackStatus") == 0 &&
                g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                std::string status = g_variant_get_string(value, nullptr);
                if (status != "Playing" && status != "Paused" && status != "Stopped")
                    status = "Stopped";
                if (status != player.status) {
                    // Frozen where it was when it stops; the reading corrects it.
                    if (auto now = player.positionNow()) setPosition(player, *now);
                    player.status = std::move(status);
                    if (player.ready) touch(player);
                    resync = true;
                }
            } else if (std::strcmp(key, "Metadata") == 0) {
                mpris::Track track = mpris::readMetadata(value);
                const bool newTrack =
                    track.trackId != player.track.trackId || !track.sameTrack(player.track);
                player.track = std::move(track);
                if (newTrack) {
                    if (player.ready) touch(player);
                    if (!withPosition) {
                        setPosition(player, 0);
                        resyncAfterTrackChange(player);
                    }
                }
                updateArtwork(player);
            } else if (std::strcmp(key, "Rate") == 0 &&
                       g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
                double rate = g_variant_get_double(value);
                if (!std::isfinite(rate) || rate < 0 || rate > 1000) rate = 1;
                if (rate != player.rate) {
                    if (auto now = player.positionNow()) setPosition(player, *now);
                    player.rate = rate;
                    resync = true;
                }
            } else if (std::strcmp(key, "Position") == 0 && withPosition) {
                if (auto micros = mpris::microseconds(value))
                    setPosition(player, static_cast<double>(*micros) / 1e6);
            }
            g_variant_unref(value);
        }
        if (resync && !withPosition) askPosition(player);
    }

    // Signals a sender sent since the last frame: the latest value of each
    // property, whether some were announced without values, where it last
    // said it jumped to.
    struct Arrived {
        GVariantDict* changed = nullptr;
        bool stale = false;
        std::optional<double> seeked;
    };

    // On the bus library's thread, for every incoming message: the players'
    // signals are folded into the inbox and go no further, so a flood costs
    // one parse per message and one frame's work, never a wake-up of the bus
    // thread per message. Everything else passes.
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL)
            return message;
        const char* sender = g_dbus_message_get_sender(message);
        const char* path = g_dbus_message_get_path(message);
        const char* interface = g_dbus_message_get_interface(message);
        const char* member = g_dbus_message_get_member(message);
        if (!sender || !path || !interface || !member || std::strcmp(path, kObjectPath) != 0)
            return message;
        GVariant* body = g_dbus_message_get_body(message);
        if (std::strcmp(interface, kPropertiesInterface) == 0 &&
            std::strcmp(member, "PropertiesChanged") == 0) {
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)"))) {
                const gchar* changedInterface = nullptr;
                g_variant_get_child(body, 0, "&s", &changedInterface);
                if (std::strcmp(changedInterface, kPlayerInterface) == 0)
                    framework().arrivedProperties(sender, body);
            }
        } else if (std::strcmp(interface, kPlayerInterface) == 0 && std::strcmp(member, "Seeked") == 0) {
            if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(x)"))) {
                GVariant* value = g_variant_get_child_value(body, 0);
                if (const auto micros = mpris::microseconds(value))
                    framework().arrivedSeek(sender, static_cast<double>(*micros) / 1e6);
                g_variant_unref(value);
            }
        } else {
            return message;
        }
        g_object_unref(message);
        return nullptr;
    }

    void arrivedProperties(const char* sender, GVariant* body) {
        GVariant* changed = g_variant_get_child_value(body, 1);
        GVariant* invalidated = g_variant_get_child_value(body, 2);
        {
            std::lock_guard lock(inboxMutex_);
            Arrived& arrived = inbox_[sender];
            if (!arrived.changed) arrived.changed = g_variant_dict_new(nullptr);
            GVariantIter iter;
            g_variant_iter_init(&iter, changed);
            const gchar* key = nullptr;
            GVariant* value = nullptr;
            while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
                g_variant_dict_insert_value(arrived.changed, key, value);
                g_variant_unref(value);
            }
            arrived.stale = arrived.stale || g_variant_n_children(invalidated) > 0;
        }
        g_variant_unref(invalidated);
        g_variant_unref(changed);
        dueNextFrame();
    }

    void arrivedSeek(const char* sender, double seconds) {
        {
            std::lock_guard lock(inboxMutex_);
            inbox_[sender].seeked = seconds;
        }
        dueNextFrame();
    }

    // Any thread.
    void dueNextFrame() {
        if (frameDue_.exchange(true)) return;
        GSource* frame = g_timeout_source_new(kFrameMs);
        g_source_set_callback(
            frame,
            [](gpointer) -> gboolean {
                framework().applyFrame();
                return G_SOURCE_REMOVE;
            },
            nullptr, nullptr);
        g_source_attach(frame, context_);
        g_source_unref(frame);
    }

    // Bus thread: what arrived since the last frame, applied at once.
    void applyFrame() {
        std::map<std::string, Arrived> arrived;
        {
            std::lock_guard lock(inboxMutex_);
            frameDue_ = false;
            arrived.swap(inbox_);
        }
        bool jumped = false;
        for (auto& [sender, signals] : arrived) {
            GVariant* changed =
                signals.changed ? g_variant_ref_sink(g_variant_dict_end(signals.changed)) : nullptr;
            if (signals.changed) g_variant_dict_unref(signals.changed);
            for (auto& [name, player] : players_) {
                if (player.owner != sender) continue;
                if (player.ready && changed) apply(player, changed, /*withPosition=*/false);
                // Properties announced without their values are read again.
                if (player.ready && signals.stale) askPlayerProperties(player);
                if (signals.seeked) {
                    setPosition(player, *signals.seeked);
                    touch(player);
                    jumped = true;
                }
            }
            if (changed) g_variant_unref(changed);
        }
        publish(jumped);
    }

    // ---- artwork -------------------------------------------------------------

    void updateArtwork(Player& player) {
        const std::string& url = player.track.artUrl;
        if (url == player.artworkUrl || url == player.fetching) return;
        player.artwork.reset();
        player.artworkUrl.clear();
        player.fetching.clear();
        const mpris::ArtSource source = mpris::artSource(url);
        if (source.kind == mpris::ArtSource::Kind::none) {
            player.artworkUrl = url;  // refused: nothing to read
            return;
        }
        player.fetching = url;
        const Asked asked{player.name, player.generation};
        artworkWorker_.request(player.name, source, [asked, url](std::optional<std::string> bytes) {
            auto shared = bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr;
            framework().post([asked, url, shared] { framework().artworkRead(asked, url, shared); });
        });
    }

    void artworkRead(const Asked& asked, const std::string& url,
                     std::shared_ptr<const std::string> bytes) {
        Player* player = answered(asked);
        if (!player || player->fetching != url) return;
        player->fetching.clear();
        player->artworkUrl = url;
        player->artwork = std::move(bytes);
        publish();
    }

    // ---- what the helper sees ------------------------------------------------

    static bool ranksAbove(const Player& a, const Player& b) {
        if (a.playing() != b.playing()) return a.playing();
        if (a.touched != b.touched) return a.touched > b.touched;
        return a.order < b.order;
    }

    std::vector<const Player*> ranked() const {
        std::vector<const Player*> out;
        for (const auto& [name, player] : players_) {
            if (player.ready && !player.track.title.empty()) out.push_back(&player);
        }
        std::sort(out.begin(), out.end(),
                  [](const Player* a, const Player* b) { return ranksAbove(*a, *b); });
        if (out.size() > kMaxPlayers) out.resize(kMaxPlayers);
        return out;
    }

    Player* shownPlayer() {
        const auto list = ranked();
        return list.empty() ? nullptr : const_cast<Player*>(list.front());
    }

    static Shown shown(const Player& player) {
        Shown out;
        out.name = player.name;
        out.pid = player.pid;
        out.bundle = player.desktopEntry;
        if (out.bundle.empty()) {
            // The name's own part, without a multi-instance suffix.
            out.bundle = player.name.substr(std::strlen(kPlayerPrefix));
            if (const size_t instance = out.bundle.find(".instance"); instance != std::string::npos)
                out.bundle.erase(instance);
        }
        out.track = player.track;
        out.playing = player.playing();
        out.state = player.playing() ? 1 : player.status == "Paused" ? 2 : 3;
        out.rate = player.rate;
        out.position = player.position;
        out.positionAt = player.positionAt;
        if (player.artworkUrl == player.track.artUrl) out.artwork = player.artwork;
        return out;
    }

    // Publishes the players' state and tells the helper what changed for it.
    void publish(bool positionJump = false) {
        auto next = std::make_shared<Snapshot>();
        std::vector<const Player*> list = ranked();
        for (const Player* player : list) {
            const bool duplicate = std::any_of(
                next->clients.begin(), next->clients.end(),
                [&](const Shown& listed) { return listed.track.sameTrack(player->track); });
            if (!duplicate) next->clients.push_back(shown(*player));
        }
        if (!list.empty()) next->item = shown(*list.front());

        std::shared_ptr<const Snapshot> previous;
        {
            std::lock_guard lock(mutex_);
            previous = snapshot_;
            snapshot_ = next;
        }
        const auto& before = previous->item;
        const auto& after = next->item;
        const bool application = before.has_value() != after.has_value() ||
                                 (before && (before->name != after->name || before->pid != after->pid));
        const bool playing = before.has_value() != after.has_value() ||
                             (before && before->playing != after->playing);
        bool info = application || playing;
        if (before && after && !info) {
            info = !(before->track == after->track) || before->rate != after->rate ||
                   before->artwork != after->artwork || before->state != after->state;
            if (!info && (positionJump || before->position != after->position)) {
                const auto was = before->positionNow();
                const auto is = after->positionNow();
                info = was.has_value() != is.has_value() ||
                       (was && std::abs(*was - *is) > kPositionSlackSeconds) || positionJump;
            }
        }
        // The player list follows the players, not only the item: one that
        // leaves, comes, changes track or starts or stops playing is told
        // too, so the list the helper answers is asked for again.
        auto listed = [](const Snapshot& snapshot) {
            std::vector<std::tuple<std::string, int32_t, std::string, bool>> out;
            for (const Shown& client : snapshot.clients)
                out.emplace_back(client.name, client.pid, client.track.title, client.playing);
            return out;
        };
        if (!info && listed(*previous) != listed(*next)) info = true;
        if (info) VelkaNotificationCenterPost(kInfoNotification);
        if (playing) VelkaNotificationCenterPost(kIsPlayingNotification);
        if (application) VelkaNotificationCenterPost(kApplicationNotification);
    }

    GMainContext* context_ = nullptr;
    // Filled on the bus library's thread, emptied each frame on the bus
    // thread.
    std::mutex inboxMutex_;
    std::map<std::string, Arrived> inbox_;
    std::atomic<bool> frameDue_{false};
    GDBusConnection* connection_ = nullptr;
    guint retry_ = 0;
    std::map<std::string, Player> players_;
    uint64_t generations_ = 0;
    std::deque<std::string> waiting_;  // names to ask, the next first
    size_t asking_ = 0;
    uint64_t touches_ = 0;
    ArtworkWorker artworkWorker_;

    std::mutex mutex_;
    std::shared_ptr<const Snapshot> snapshot_ = std::make_shared<Snapshot>();
    std::map<std::string, MRPlayerPath*> paths_;
};

Framework& framework() {
    static auto* instance = new Framework;
    return *instance;
}

// Hands `body` to the caller's queue; it runs there later.
void deliver(MRQueue* queue, std::function<void()> body) {
    auto* work = new std::function<void()>(std::move(body));
    queue->async(
        queue,
        [](void* context) {
            std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(context));
            (*owned)();
        },
        work);
}

const Shown* clientFor(const Snapshot& snapshot, const MRPlayerPath* path) {
    if (!path) return nullptr;
    for (const Shown& client : snapshot.clients) {
        if (client.name == path->name) return &client;
    }
    return nullptr;
}

}  // namespace

// ---- notification names -----------------------------------------------------

MPRIS_EXPORT const char* const kMRMediaRemoteNowPlayingInfoDidChangeNotification = kInfoNotification;
MPRIS_EXPORT const char* const kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification =
    kIsPlayingNotification;
MPRIS_EXPORT const char* const kMRMediaRemoteNowPlayingApplicationDidChangeNotification =
    kApplicationNotification;

// ---- the item -----------------------------------------------------------------

MPRIS_EXPORT void MRMediaRemoteRegisterForNowPlayingNotifications(MRQueue* /*queue*/) {
    static std::once_flag once;
    std::call_once(once, [] { framework().start(); });
}

MPRIS_EXPORT void MRMediaRemoteGetNowPlayingInfo(MRQueue* queue, MRInfoCallback callback,
                                                 void* context) {
    deliver(queue, [snapshot = framework().snapshot(), callback, context] {
        if (!snapshot->item) {
            callback(nullptr, context);
            return;
        }
        auto dictionary = snapshot->item->dictionary(/*withArtwork=*/true);
        callback(dictionary->view(), context);
    });
}

MPRIS_EXPORT void MRMediaRemoteGetNowPlayingApplicationIsPlaying(MRQueue* queue,
                                                                 MRIsPlayingCallback callback,
                                                                 void* context) {
    const auto snapshot = framework().snapshot();
    const bool playing = snapshot->item && snapshot->item->playing;
    deliver(queue, [playing, callback, context] { callback(playing, context); });
}

MPRIS_EXPORT void MRMediaRemoteGetNowPlayingApplicationPID(MRQueue* queue, MRPIDCallback callback,
                                                           void* context) {
    const auto snapshot = framework().snapshot();
    const int32_t pid = snapshot->item ? snapshot->item->pid : 0;
    deliver(queue, [pid, callback, context] { callback(pid, context); });
}

MPRIS_EXPORT bool MRMediaRemoteSendCommand(uint32_t command, const void* /*options*/) {
    if (!framework().snapshot()->item) return false;
    framework().post([command] { framework().command(command); });
    return true;
}

MPRIS_EXPORT void MRMediaRemoteSetElapsedTime(double seconds) {
    framework().post([seconds] { framework().seek(seconds); });
}

// ---- players --------------------------------------------------------------------

MPRIS_EXPORT void MRMediaRemoteGetNowPlayingClients(MRQueue* queue, MRClientsCallback callback,
                                                    void* context) {
    deliver(queue, [snapshot = framework().snapshot(), callback, context] {
        std::vector<MRNowPlayingClient> clients;
        for (const Shown& client : snapshot->clients)
            clients.push_back({client.pid, client.bundle.c_str(), client.name.c_str()});
        std::vector<const MRNowPlayingClient*> items;
        for (const MRNowPlayingClient& client : clients) items.push_back(&client);
        const MRClientArray array{items.size(), items.data()};
        callback(&array, context);
    });
}

MPRIS_EXPORT const char* MRNowPlayingClientGetBundleIdentifier(const MRNowPlayingClient* client) {
    return client && client->bundle && *client->bundle ? client->bundle : nullptr;
}

MPRIS_EXPORT int32_t MRNowPlayingClientGetProcessIdentifier(const MRNowPlayingClient* client) {
    return client ? client->pid : 0;
}

MPRIS_EXPORT const MROrigin* MRMediaRemoteGetLocalOrigin() {
    static const MROrigin origin{};
    return &origin;
}

MPRIS_EXPORT const MRPlayerPath* MRNowPlayingPlayerPathCreate(const MROrigin* origin,
                                                              const MRNowPlayingClient* client,
                                                              const void* /*player*/) {
    if (!origin || !client || !client->name) return nullptr;
    return framework().path(client->name);
}

MPRIS_EXPORT void MRMediaRemoteGetPlaybackStateForPlayer(const MRPlayerPath* path, MRQueue* queue,
                                                         MRPlaybackStateCallback callback,
                                                         void* context) {
    const auto snapshot = framework().snapshot();
    const Shown* client = clientFor(*snapshot, path);
    const uint32_t state = client ? client->state : 0;
    deliver(queue, [state, callback, context] { callback(state, context); });
}

MPRIS_EXPORT void MRMediaRemoteGetNowPlayingInfoForPlayer(const MRPlayerPath* path,
                                                          const void* /*options*/, MRQueue* queue,
                                                          MRPlayerInfoCallback callback,
                                                          void* context) {
    deliver(queue, [snapshot = framework().snapshot(), path, callback, context] {
        const Shown* client = clientFor(*snapshot, path);
        if (!client) {
            callback(nullptr, nullptr, context);
            return;
        }
        auto dictionary = client->dictionary(/*withArtwork=*/false);
        callback(dictionary->view(), nullptr, context);
    });
}
