/*
 * Follows the media players on the session bus and keeps a record of each in players_. Names
 * arrive through NameOwnerChanged or the initial ListNames, pass ownerChanged(), wait in waiting_
 * and are queried by ask(); a record becomes visible to players() once its player properties have
 * arrived and `ready` is set. Later PropertiesChanged signals are gathered in arrived_ and applied
 * together by applyFrame(). Replies can arrive after a record was replaced, so they find it again
 * by name and order. Listeners hear of visible changes through changed_.
 */
#include "platform/desktop/media/MprisPlayers.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace platform {

namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackList = "org.mpris.MediaPlayer2.TrackList";
constexpr std::chrono::milliseconds kCallTimeout{3000};
// A week: a longer length is taken for garbage.
constexpr double kMaxSeconds = 7 * 24 * 3600;
// The most tracks a track list is read with.
constexpr size_t kMaxTracks = 500;
// The most often a player's folded signals are applied.
constexpr std::chrono::milliseconds kFrame{16};

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// MPRIS gives times in microseconds: 215500000 becomes 215.5. Negative, non-finite and overlong
// values give none.
std::optional<double> secondsOf(const dbus::Value& value) {
    auto number = value.number();
    if (!number || !std::isfinite(*number) || *number < 0 || *number / 1e6 > kMaxSeconds) return std::nullopt;
    return *number / 1e6;
}

// Takes a plain string as well as a list, since players send either. The list "A", "", "B" becomes
// "A, B".
std::string joined(const dbus::Value& value) {
    if (auto text = value.text()) return *text;
    std::string out;
    for (const std::string& part : value.texts()) {
        if (part.empty()) continue;
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

// The name's own part, without a multi-instance suffix ("vlc", "chromium").
std::string nameStem(std::string_view busName) {
    // "org.mpris.MediaPlayer2.vlc.instance42" gives "vlc". The min() keeps substr() from throwing
    // on a name shorter than the prefix.
    std::string stem(busName.substr(std::min(busName.size(), std::string_view(kPrefix).size())));
    if (const size_t dot = stem.find('.'); dot != std::string::npos) stem.erase(dot);
    return stem;
}

}  // namespace

MprisPlayers::MprisPlayers(dbus::Bus& session) : bus_(session) {
    // Every owner change on the bus comes by; only players' names are kept.
    subscriptions_.push_back(bus_.subscribe(
        {.sender = "org.freedesktop.DBus", .interface = "org.freedesktop.DBus", .member = "NameOwnerChanged"},
        lifetime_.guard([this](const dbus::Signal& signal) {
            // The arguments are the name, its old owner and its new owner; the new owner is empty
            // when the name was given up.
            const auto name = signal.args[0].text();
            const auto owner = signal.args[2].text();
            if (name && owner && startsWith(*name, kPrefix)) ownerChanged(*name, *owner);
        })));
    subscriptions_.push_back(bus_.subscribe(
        {.path = kPath, .interface = "org.freedesktop.DBus.Properties", .member = "PropertiesChanged"},
        lifetime_.guard([this](const dbus::Signal& signal) { propertiesChanged(signal); })));
    subscriptions_.push_back(bus_.subscribe(
        {.path = kPath, .interface = kPlayer, .member = "Seeked"},
        lifetime_.guard([this](const dbus::Signal& signal) {
            // The signal carries the sender's unique name, so it is matched against the owner. A
            // seek alters nothing stored here, so changed_ is not sent.
            for (auto& [name, player] : players_) {
                if (player.owner == signal.sender) touch(player);
            }
        })));
    // The players already there; the list is asked again whenever the bus
    // (re)connects.
    subscriptions_.push_back(bus_.connected().sink(lifetime_.guard([this](bool up) {
        // Without the bus no owner is known any more. orders_ is not reset, so a late reply for a
        // forgotten record cannot match one made after the reconnection.
        if (!up) {
            players_.clear();
            waiting_.clear();
            changed_.send();
            return;
        }
        // The signals are subscribed above before the list is asked, so a player that starts in
        // between is still noticed. Should both ways report it, ownerChanged() ignores the second
        // report with the same owner.
        bus_.call({.destination = "org.freedesktop.DBus", .path = "/org/freedesktop/DBus",
                   .interface = "org.freedesktop.DBus", .method = "ListNames", .timeout = kCallTimeout},
                  lifetime_.guard([this](dbus::Reply reply) {
                      if (!reply.ok()) return;
                      for (const std::string& name : reply.args[0].texts()) {
                          if (!startsWith(name, kPrefix) || players_.count(name)) continue;
                          bus_.call({.destination = "org.freedesktop.DBus", .path = "/org/freedesktop/DBus",
                                     .interface = "org.freedesktop.DBus", .method = "GetNameOwner",
                                     .args = dbus::Value::tuple({dbus::Value::of(name)}), .timeout = kCallTimeout},
                                    lifetime_.guard([this, name](dbus::Reply owner) {
                                        if (!owner.ok()) return;
                                        if (auto unique = owner.args[0].text()) ownerChanged(name, *unique);
                                    }));
                      }
                  }));
    })));
}

MprisPlayers::~MprisPlayers() = default;

// Handles a player that appears, leaves or changes hands. A change of owner drops the old record
// and starts a new one, since the new process shares none of its state.
void MprisPlayers::ownerChanged(const std::string& name, const std::string& owner) {
    auto found = players_.find(name);
    if (found != players_.end()) {
        if (found->second.owner == owner) return;
        // players() hides records that are not ready, so losing one of those is no change for
        // listeners. The flag is read before the erase frees the record.
        const bool listed = found->second.ready;
        players_.erase(found);
        if (listed) changed_.send();
    }
    if (owner.empty()) return;
    // Room is made before the insertion, so the new record, which would rank low while not ready,
    // is not itself the one thrown out.
    if (players_.size() >= kMaxNames) forgetLeastWorthFollowing();
    Player& player = players_[name];
    player.name = name;
    player.owner = owner;
    // The number tells this record from an earlier one of the same name, and also gives the
    // listing order in players().
    player.order = ++orders_;
    // The name is removed first so that it waits only once. It then goes to the front, so the
    // newest arrival is asked before a long backlog.
    std::erase(waiting_, name);
    waiting_.push_front(name);
    askNext();
}

// Starts queries until kAskingAtOnce are under way. Names whose record is gone or already ready
// are skipped without using a place, which is why other code may leave stale names in waiting_.
void MprisPlayers::askNext() {
    while (asking_ < kAskingAtOnce && !waiting_.empty()) {
        const std::string name = waiting_.front();
        waiting_.pop_front();
        auto found = players_.find(name);
        if (found == players_.end() || found->second.ready) continue;
        ++asking_;
        ask(found->second);
    }
}

namespace {

// Higher is more worth a place in the list.
std::tuple<bool, bool, bool, uint64_t> worth(const MprisPlayers::Player& p) {
    // Tuples compare from the left, so a ready player with a title outranks a ready one that plays
    // without a title. `touched` decides only between players equal in the first three.
    return {p.ready, !p.track.title.empty(), p.playing(), p.touched};
}

}  // namespace

void MprisPlayers::forgetLeastWorthFollowing() {
    auto worst = std::min_element(players_.begin(), players_.end(), [](const auto& a, const auto& b) {
        return worth(a.second) < worth(b.second);
    });
    if (worst == players_.end()) return;
    const bool listed = worst->second.ready;
    // Its gathered signals go with it, so they cannot be applied to a later record of the same
    // name.
    arrived_.erase(worst->first);
    players_.erase(worst);
    if (listed) changed_.send();
}

// Finds the record a request was made for. If the request was made at order 3 and the name has
// since been taken over at order 7, the result is null and the reply is ignored.
MprisPlayers::Player* MprisPlayers::find(const std::string& name, uint64_t order) {
    auto found = players_.find(name);
    if (found == players_.end() || found->second.order != order) return nullptr;
    return &found->second;
}

// Sends three independent queries whose replies may come in any order. The process id and the root
// properties are extras that may fail without harm; the player properties decide whether the
// record becomes ready. The callbacks carry name and order, not a reference, because the record
// may be erased meanwhile.
void MprisPlayers::ask(Player& player) {
    const std::string name = player.name;
    const uint64_t order = player.order;
    bus_.call({.destination = "org.freedesktop.DBus", .path = "/org/freedesktop/DBus",
               .interface = "org.freedesktop.DBus", .method = "GetConnectionUnixProcessID",
               .args = dbus::Value::tuple({dbus::Value::of(player.owner)}), .timeout = kCallTimeout},
              lifetime_.guard([this, name, order](dbus::Reply reply) {
                  Player* p = find(name, order);
                  if (!p || !reply.ok()) return;
                  const auto pid = reply.args[0].integer();
                  // Checked against the range of int before the narrowing cast.
                  if (pid && *pid > 0 && *pid <= 0x7fffffff) p->pid = static_cast<int>(*pid);
                  if (p->ready) changed_.send();
              }));
    bus_.call({.destination = player.owner, .path = kPath, .interface = "org.freedesktop.DBus.Properties",
               .method = "GetAll", .args = dbus::Value::tuple({dbus::Value::of(kRoot)}), .timeout = kCallTimeout},
              lifetime_.guard([this, name, order](dbus::Reply reply) {
                  Player* p = find(name, order);
                  if (!p || !reply.ok()) return;
                  const dbus::Value properties = reply.args[0];
                  if (auto entry = properties.member("DesktopEntry").text()) {
                      // The text comes from another program, so its length is bounded. A trailing
                      // ".desktop" of 8 characters is then cut: "vlc.desktop" becomes "vlc".
                      p->desktopEntry = entry->substr(0, 255);
                      if (p->desktopEntry.ends_with(".desktop"))
                          p->desktopEntry.erase(p->desktopEntry.size() - 8);
                  }
                  p->identity = properties.member("Identity").text().value_or("").substr(0, 255);
                  p->canRaise = properties.member("CanRaise").boolean().value_or(false);
                  p->hasTrackList = properties.member("HasTrackList").boolean().value_or(false);
                  if (p->ready) changed_.send();
              }));
    // Its player properties end the asking, whatever the answer.
    bus_.getAll(player.owner, kPath, kPlayer, lifetime_.guard([this, name, order](dbus::Reply reply) {
        // The place is given back before any early return; otherwise a player that left or failed
        // to answer would hold it for good and the queue would stall.
        --asking_;
        askNext();
        Player* p = find(name, order);
        if (!p || !reply.ok()) return;
        // Applied while `ready` is still false, so apply() does not call touch() for the first
        // values; it is called once below.
        apply(*p, reply.args[0]);
        if (!p->ready) {
            p->ready = true;
            touch(*p);
        }
        changed_.send();
    }));
}

MprisPlayers::Track MprisPlayers::readTrack(const dbus::Value& metadata) {
    Track track;
    track.id = metadata.member("mpris:trackid").text().value_or("");
    // A track id is a D-Bus object path and so starts with a slash; anything else is treated as no
    // id.
    if (!startsWith(track.id, "/")) track.id.clear();
    track.title = metadata.member("xesam:title").text().value_or("");
    track.artist = joined(metadata.member("xesam:artist"));
    track.album = metadata.member("xesam:album").text().value_or("");
    track.genre = joined(metadata.member("xesam:genre"));
    track.length = secondsOf(metadata.member("mpris:length"));
    // Zero is taken as an unknown length, not as an empty track.
    if (track.length && *track.length == 0) track.length.reset();
    return track;
}

// Merges a full or partial set of properties into the record: one that is absent or of the wrong
// type keeps its previous value. The caller sends changed_.
void MprisPlayers::apply(Player& player, const dbus::Value& properties) {
    if (auto status = properties.member("PlaybackStatus").text()) {
        // Any status other than the two named becomes "Stopped", so the field holds one of three
        // values.
        std::string next = *status == "Playing" || *status == "Paused" ? *status : "Stopped";
        if (next != player.status && player.ready) touch(player);
        player.status = std::move(next);
    }
    if (const dbus::Value metadata = properties.member("Metadata"); metadata && metadata.is("a{sv}")) {
        // The metadata replaces the track as a whole, so a field the new track lacks does not
        // linger from the old one.
        Track track = readTrack(metadata);
        if (!(track == player.track) && player.ready) touch(player);
        player.track = std::move(track);
    }
    // Finiteness is checked first because clamp() would let a NaN through.
    if (auto volume = properties.member("Volume").number(); volume && std::isfinite(*volume))
        player.volume = std::clamp(*volume, 0.0, 1.0);
    if (auto shuffle = properties.member("Shuffle").boolean()) player.shuffle = *shuffle;
}

void MprisPlayers::propertiesChanged(const dbus::Signal& signal) {
    // The same signal also serves the player's other interfaces, whose properties are not followed
    // here.
    if (signal.args[0].text() != std::optional<std::string>(kPlayer)) return;
    const dbus::Value& changed = signal.args[1];
    if (!changed.is("a{sv}")) return;
    for (auto& [name, player] : players_) {
        // One connection may own several player names, so the walk goes on after a match. Records
        // that are not ready are skipped; their first state comes from the reply in ask().
        if (player.owner != signal.sender || !player.ready) continue;
        // Later values overwrite earlier ones per property: three volume changes within a frame
        // leave just the last to apply.
        auto& latest = arrived_[name];
        for (size_t i = 0; i < changed.size(); ++i) {
            const dbus::Value entry = changed[i];
            if (auto key = entry[0].text()) latest[*key] = entry[1].unboxed();
        }
        // A running timer is not restarted, so a steady stream of signals cannot postpone the
        // update beyond one frame.
        if (!frame_) frame_ = bus_.loop().after(kFrame, lifetime_.guard([this] { applyFrame(); }));
    }
}

void MprisPlayers::applyFrame() {
    // Cleared so that the next signal starts a new timer.
    frame_ = {};
    bool any = false;
    // arrived_ is emptied before anything is applied, and the loop walks the detached copy. A
    // player may have left since its signal came, hence the lookup.
    for (auto& [name, latest] : std::exchange(arrived_, {})) {
        auto found = players_.find(name);
        if (found == players_.end() || !found->second.ready) continue;
        std::vector<std::pair<std::string, dbus::Value>> properties(latest.begin(), latest.end());
        apply(found->second, dbus::Value::properties(properties));
        any = true;
    }
    if (any) changed_.send();
}

// Returns pointers into players_; they are good only while the record exists, so they must not be
// kept across a turn of the loop.
std::vector<const MprisPlayers::Player*> MprisPlayers::players() const {
    std::vector<const Player*> out;
    for (const auto& [name, player] : players_) {
        if (player.ready) out.push_back(&player);
    }
    if (out.size() > kMaxPlayers) {
        // Moves the kMaxPlayers worthiest to the front, in no particular order, before the rest is
        // cut. The sort below then restores order of appearance, so the list does not jump around
        // as playback changes.
        std::nth_element(out.begin(), out.begin() + kMaxPlayers, out.end(),
                         [](const Player* a, const Player* b) { return worth(*a) > worth(*b); });
        out.resize(kMaxPlayers);
    }
    std::sort(out.begin(), out.end(), [](const Player* a, const Player* b) { return a->order < b->order; });
    return out;
}

const MprisPlayers::Player* MprisPlayers::withPid(int pid) const {
    // Goes through players(), so a record that is not ready or was cut from the list is not found.
    for (const Player* player : players()) {
        if (player->pid == pid) return player;
    }
    return nullptr;
}

// Maps a player to the Mac identifier of the same application, by exact match of the name's stem
// or the desktop entry. "org.mpris.MediaPlayer2.chromium.instance7" has the stem "chromium" and
// gives "com.google.Chrome". No result makes the player a candidate for kMusicPlayer.
std::optional<std::string> MprisPlayers::counterpart(std::string_view busName, std::string_view desktopEntry) {
    const std::string stem = nameStem(busName);
    auto is = [&](std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view n) { return stem == n || desktopEntry == n; });
    };
    if (is({"spotify", "com.spotify.Client"})) return std::string(kSpotify);
    if (is({"chromium", "chrome", "google-chrome", "chromium-browser", "org.chromium.Chromium",
            "com.google.Chrome"}))
        return std::string("com.google.Chrome");
    if (is({"brave", "brave-browser", "com.brave.Browser"})) return std::string("com.brave.Browser");
    if (is({"msedge", "microsoft-edge", "com.microsoft.Edge"})) return std::string("com.microsoft.edgemac");
    return std::nullopt;
}

// Lists the players standing for an identifier, best first: playing before not playing, then the
// higher `touched`. For kMusicPlayer the candidates are those without a counterpart.
std::vector<const MprisPlayers::Player*> MprisPlayers::forApplication(std::string_view identifier) const {
    std::vector<const Player*> out;
    for (const Player* player : players()) {
        const auto other = counterpart(player->name, player->desktopEntry);
        if (identifier == kMusicPlayer ? !other : other == identifier) out.push_back(player);
    }
    std::sort(out.begin(), out.end(), [](const Player* a, const Player* b) {
        if (a->playing() != b->playing()) return a->playing();
        return a->touched > b->touched;
    });
    // The music player is a single application, so only the best candidate may stand for it.
    if (identifier == kMusicPlayer && out.size() > 1) out.resize(1);
    return out;
}

std::string MprisPlayers::applicationIdentifier(const Player& player) const {
    if (auto other = counterpart(player.name, player.desktopEntry)) return *other;
    const auto music = forApplication(kMusicPlayer);
    // Compares addresses, so `player` must be a record obtained from this object, not a copy. Of
    // two players without a counterpart, the first in forApplication() is the music player and the
    // other goes by its desktop entry or name stem.
    if (!music.empty() && music.front() == &player) return kMusicPlayer;
    return player.desktopEntry.empty() ? nameStem(player.name) : player.desktopEntry;
}

void MprisPlayers::call(const Player& player, std::string interface, std::string method, dbus::Value args,
                        Done done) {
    // A command counts as use of the player and so affects its ranking. The reference is const,
    // hence the lookup by name.
    if (auto found = players_.find(player.name); found != players_.end()) touch(found->second);
    // Addressed to the unique owner, so the command cannot reach another process that has taken
    // over the name. The callback uses nothing of this object and needs no lifetime guard.
    bus_.call({.destination = player.owner, .path = kPath, .interface = std::move(interface),
               .method = std::move(method), .args = std::move(args), .timeout = kCallTimeout},
              [done = std::move(done)](dbus::Reply reply) {
                  if (done) done(reply.error);
              });
}

void MprisPlayers::setVolume(const Player& player, double volume, Done done) {
    // The stored volume is left alone here; apply() updates it when the player reports the change.
    bus_.set(player.owner, kPath, kPlayer, "Volume", dbus::Value::of(std::clamp(volume, 0.0, 1.0)),
             [done = std::move(done)](dbus::Reply reply) {
                 if (done) done(reply.error);
             });
}

// The position is asked afresh on each call and not stored. A failed call or an unusable value
// gives none; `done` must be callable, as it is not checked.
void MprisPlayers::position(const Player& player, std::function<void(std::optional<double>)> done) {
    bus_.get(player.owner, kPath, kPlayer, "Position", [done = std::move(done)](dbus::Reply reply) {
        done(reply.ok() ? secondsOf(reply.args[0]) : std::nullopt);
    });
}

void MprisPlayers::trackList(const Player& player,
                             std::function<void(std::optional<std::vector<Track>>)> done) {
    // Copied because the record may be gone by the time the first reply leads to the second call.
    const std::string owner = player.owner;
    bus_.get(owner, kPath, kTrackList, "Tracks",
             lifetime_.guard([this, owner, done](dbus::Reply reply) {
                 if (!reply.ok()) {
                     done(std::nullopt);
                     return;
                 }
                 std::vector<std::string> ids = reply.args[0].texts();
                 // Bounds the size of the second request when a player offers a huge list.
                 if (ids.size() > kMaxTracks) ids.resize(kMaxTracks);
                 std::vector<dbus::Value> paths;
                 for (const std::string& id : ids) paths.push_back(dbus::Value::objectPath(id));
                 bus_.call({.destination = owner, .path = kPath, .interface = kTrackList,
                            .method = "GetTracksMetadata",
                            .args = dbus::Value::tuple({dbus::Value::array("o", paths)}), .timeout = kCallTimeout},
                           [done](dbus::Reply tracks) {
                               // Failure of either call gives none, which callers can tell apart
                               // from an empty list.
                               if (!tracks.ok()) {
                                   done(std::nullopt);
                                   return;
                               }
                               std::vector<Track> out;
                               const dbus::Value list = tracks.args[0];
                               for (size_t i = 0; i < list.size(); ++i) out.push_back(readTrack(list[i]));
                               done(std::move(out));
                           });
             }));
}

}  // namespace platform
