/*
 * Serves a simulated now-playing state over a Unix socket, one JSON object per line. A connecting
 * library first gets the current state; after that each change of the item is broadcast to all
 * connected ones. Their lines come back as commands or seeks, which are recorded and, where they
 * apply, change the item and cause the next broadcast. The control event edits the same item
 * through setItem. Sending can drop a peer, so code that has sent must not assume that the peer
 * still exists.
 */
#include "platform/sim/SimMediaFramework.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "platform/sim/SimApplications.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/Json.h"
#include "rt/UnixSocket.h"

namespace platform {

namespace {

using Json = nlohmann::json;

// The framework's command numbers (the helper's MediaRemote.h).
constexpr uint32_t kPlay = 0, kPause = 1, kToggle = 2, kNext = 4, kPrevious = 5;
constexpr uint32_t kPlaybackPlaying = 1, kPlaybackPaused = 2;

// One line of the framework's state for a library. A title need not be
// UTF-8: it is sent replaced rather than not at all.
std::string lineOf(const Json& state) {
    // The dump has no indentation and JSON escapes line breaks inside strings, so the final
    // newline is the only one and marks the end of the message.
    return state.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

double epochSeconds(rt::WallTime at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

}  // namespace

// One connected library. Peers live on the heap behind unique_ptr, so raw pointers to them stay
// valid when the list grows or other peers are erased.
struct SimMediaFramework::Peer {
    int fd = -1;
    rt::FdWatch readable;
    std::string pending;
    ~Peer() {
        // The watch ends before the descriptor is closed; otherwise the loop could watch a closed
        // number, or one already reused for another file.
        readable = rt::FdWatch{};
        if (fd >= 0) ::close(fd);
    }
};

SimMediaFramework::SimMediaFramework(rt::MainLoop& loop, SimWorkspace& workspace)
    : loop_(loop), workspace_(workspace), peerUid_(::geteuid()) {}

SimMediaFramework::~SimMediaFramework() {
    // The pending retry uses listener_ and this object, so it is cancelled before either goes
    // away.
    pause_.cancel();
    listening_ = rt::FdWatch{};
    peers_.clear();
    if (!listener_) return;
    // Copied, because the path belongs to the listener that the next line destroys.
    const auto folder = listener_->path().parent_path();
    listener_.reset();
    // The socket's own folder goes with it when nothing else was put there.
    ::rmdir(folder.c_str());
}

// Returns false without filling in `error` when it is already listening. The socket's folder is
// prepared first, since the socket is created inside it.
bool SimMediaFramework::listen(const std::filesystem::path& path, std::string* error) {
    if (listener_) return false;
    if (auto folder = rt::createPrivateFolder(path.parent_path()); !folder) {
        if (error) *error = folder.message;
        return false;
    }
    listener_ = rt::UnixListener::open(path, error);
    if (!listener_) return false;
    listening_ = loop_.watch(listener_->fd(), [this] { accept(); });
    return true;
}

std::optional<std::filesystem::path> SimMediaFramework::socketPath() const {
    if (!listener_) return std::nullopt;
    return listener_->path();
}

// Takes one connection per call. Failures other than running out of descriptors are ignored and
// the watch stays on.
void SimMediaFramework::accept() {
    const int fd = listener_->accept();
    if (fd < 0) {
        // Out of descriptors, the connection still waits: listening again a
        // moment later keeps the loop from spinning on it.
        if (errno == EMFILE || errno == ENFILE) {
            listening_ = rt::FdWatch{};
            pause_ = loop_.after(rt::seconds(1), [this] {
                listening_ = loop_.watch(listener_->fd(), [this] { accept(); });
            });
        }
        return;
    }
    // Another user's process is no helper of ours, whatever it reached.
    if (const auto uid = rt::peerUid(fd); !uid || *uid != peerUid_) {
        ::close(fd);
        return;
    }
    auto peer = std::make_unique<Peer>();
    peer->fd = fd;
    Peer* raw = peer.get();
    // Listed before the first send, because a failed send removes the peer through this list,
    // which also closes its descriptor.
    peers_.push_back(std::move(peer));
    // The library waits for its first state before the helper looks.
    if (!send(*raw, stateLine())) return;
    // Reached only when the send succeeded; after a failed one `raw` would point to a destroyed
    // peer.
    raw->readable = loop_.watch(fd, [this, raw] { read(*raw); });
}

void SimMediaFramework::drop(Peer& peer) {
    // Destroys the peer, so the caller's reference is dangling afterwards.
    std::erase_if(peers_, [&](const std::unique_ptr<Peer>& p) { return p.get() == &peer; });
}

bool SimMediaFramework::send(Peer& peer, const std::string& line) {
    // A state line is small: a library that cannot take one at once has
    // stopped reading, and is let go rather than waited for.
    size_t written = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the process; MSG_DONTWAIT keeps a full buffer from blocking the main loop. A partial
        // write continues from `written`.
        const ssize_t n = ::send(peer.fd, line.data() + written, line.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        drop(peer);
        // False means that the peer no longer exists.
        return false;
    }
    return true;
}

void SimMediaFramework::read(Peer& peer) {
    char chunk[4096];
    const ssize_t got = ::recv(peer.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero means the other side closed the connection. An unfinished line in `pending` is lost
    // with the peer.
    if (got <= 0) {
        drop(peer);
        return;
    }
    peer.pending.append(chunk, static_cast<size_t>(got));
    // Reports are collected first and handled last, because handling broadcasts and may destroy
    // this peer while its buffer is still being read.
    std::vector<Report> reports;
    size_t start = 0;
    for (size_t newline; (newline = peer.pending.find('\n', start)) != std::string::npos;) {
        // A line that is no valid report is skipped and the connection stays. A chunk may hold
        // several lines or part of one: after "A\nB\nC", A and B are read and C waits for its
        // newline.
        if (auto report = readReport(std::string_view(peer.pending).substr(start, newline - start)))
            reports.push_back(*report);
        start = newline + 1;
    }
    peer.pending.erase(0, start);
    // Only the unfinished rest is measured. Complete lines received before it are still handled,
    // even though the peer is dropped.
    const bool tooLong = peer.pending.size() > kMaxLineBytes;
    if (tooLong) drop(peer);
    // Handling tells every library, which may let this one go: nothing of
    // the peer is touched after this.
    for (const Report& report : reports) handle(report);
}

std::optional<SimMediaFramework::Report> SimMediaFramework::readReport(std::string_view line) {
    if (line.size() > kMaxLineBytes) return std::nullopt;
    const auto json = rt::parseJson(line);
    if (!json || !json->is_object()) return std::nullopt;
    const auto call = json->find("call");
    if (call == json->end() || !call->is_string()) return std::nullopt;
    if (*call == "command") {
        const auto command = json->find("command");
        // Negative numbers and fractions are not unsigned in the JSON library, so they are refused
        // here.
        if (command == json->end() || !command->is_number_unsigned()) return std::nullopt;
        const auto value = command->get<uint64_t>();
        // Checked at 64 bits before narrowing: 4294967296 would otherwise become 0, which is play.
        if (value > 0xffffffffu) return std::nullopt;
        return Report{Report::Kind::command, static_cast<uint32_t>(value), 0};
    }
    if (*call == "seek") {
        const auto seconds = json->find("seconds");
        if (seconds == json->end() || !seconds->is_number()) return std::nullopt;
        const double value = seconds->get<double>();
        if (!std::isfinite(value) || value < 0 || value > kMaxSeconds) return std::nullopt;
        return Report{Report::Kind::seek, 0, value};
    }
    return std::nullopt;
}

// Numbers without a name here are recorded as decimal text, so command 3 appears as "3".
std::string SimMediaFramework::commandName(uint32_t command) {
    switch (command) {
        case kPlay: return "play";
        case kPause: return "pause";
        case kToggle: return "togglePlayPause";
        case kNext: return "nextTrack";
        case kPrevious: return "previousTrack";
        default: return std::to_string(command);
    }
}

// The stored position holds for the moment positionAt; while playing, the time since then is
// added. With position 30, stamped 12 seconds ago, and a duration of 40, the sum 42 is cut to 40.
// The lower bound matters when the wall clock has been set back.
double SimMediaFramework::positionNow() const {
    if (!item_) return 0;
    double at = item_->position;
    if (item_->playing)
        at += std::chrono::duration<double>(loop_.wallNow() - item_->positionAt).count();
    if (item_->duration) at = std::min(at, *item_->duration);
    return std::max(0.0, at);
}

// Records the report even when nothing plays, then applies it to the item if there is one.
void SimMediaFramework::handle(const Report& report) {
    // A library may report without end: the record keeps the latest.
    auto keep = [](auto& record, auto value) {
        if (record.size() >= kMaxRecorded) record.pop_front();
        record.push_back(std::move(value));
    };
    if (report.kind == Report::Kind::seek) {
        keep(seeks_, report.seconds);
    } else {
        keep(commands_, commandName(report.command));
    }
    if (!item_) return;
    Item next = *item_;
    // The elapsed time is folded in before `playing` may change. Pausing 12 seconds after position
    // 30 stores 42; keeping 30 would jump back, and keeping the old stamp would count the pause as
    // played time on resuming.
    next.position = positionNow();
    next.positionAt = loop_.wallNow();
    if (report.kind == Report::Kind::seek) {
        next.position = item_->duration ? std::min(report.seconds, *item_->duration) : report.seconds;
    } else if (report.command == kPlay) {
        next.playing = true;
    } else if (report.command == kPause) {
        next.playing = false;
    } else if (report.command == kToggle) {
        next.playing = !item_->playing;
    } else {
        // Next, previous and unknown commands are only recorded: the item stays as it was and
        // nothing is broadcast.
        return;
    }
    item_ = next;
    broadcast();
}

void SimMediaFramework::setItem(std::optional<Item> item) {
    if (item) {
        // A default positionAt means "as of now"; kept as it is, a playing item would seem to have
        // run since the clock's epoch.
        if (item->positionAt == rt::WallTime{}) item->positionAt = loop_.wallNow();
        // A player that reports an item runs.
        if (item->pid <= 0) {
            // The process comes from the first choice that works: an instance already running, a
            // sample application, or a plain launch with the identifier also used as the name.
            if (auto running = workspace_.runningApplications(item->app); !running.empty())
                item->pid = running.front().pid;
            else if (auto launched = launchSampleApplication(workspace_, item->app))
                item->pid = *launched;
            else
                item->pid = workspace_.launch(
                    {0, item->app, item->app, std::nullopt, ActivationPolicy::regular});
        }
    }
    item_ = std::move(item);
    broadcast();
}

void SimMediaFramework::broadcast() {
    Json line = state();
    // Only broadcasts carry "post"; the first line sent to a new connection has the state without
    // it.
    line["post"] = {"info", "isPlaying", "application"};
    const std::string text = lineOf(line);
    // A peer that fails is dropped from the list while it is walked.
    std::vector<Peer*> peers;
    // Sending to one peer can drop only that peer, so the remaining pointers in this copy stay
    // valid.
    for (const auto& p : peers_) peers.push_back(p.get());
    for (Peer* peer : peers) (void)send(*peer, text);
}

std::string SimMediaFramework::stateLine() const {
    return lineOf(state());
}

nlohmann::json SimMediaFramework::state() const {
    Json info = nullptr;
    Json clients = Json::array();
    if (item_) {
        info = {{"kMRMediaRemoteNowPlayingInfoTitle", item_->title},
                {"kMRMediaRemoteNowPlayingInfoElapsedTime", positionNow()},
                {"kMRMediaRemoteNowPlayingInfoTimestamp", {{"date", epochSeconds(loop_.wallNow())}}},
                {"kMRMediaRemoteNowPlayingInfoPlaybackRate", item_->playing ? 1.0 : 0.0}};
        if (!item_->artist.empty()) info["kMRMediaRemoteNowPlayingInfoArtist"] = item_->artist;
        if (!item_->album.empty()) info["kMRMediaRemoteNowPlayingInfoAlbum"] = item_->album;
        if (item_->duration) info["kMRMediaRemoteNowPlayingInfoDuration"] = *item_->duration;
        clients.push_back({{"pid", item_->pid},
                           {"bundle", item_->app},
                           {"path", true},
                           {"state", item_->playing ? kPlaybackPlaying : kPlaybackPaused},
                           {"info", info}});
    }
    // With no item, info is null, playing is false, pid is 0 and the client list is empty.
    return {{"nowPlaying",
             {{"info", info}, {"playing", item_ && item_->playing}, {"pid", item_ ? item_->pid : 0}}},
            {"clients", clients}};
}

std::vector<SimControlEvent> SimMediaFramework::controlEvents() {
    auto set = [this](const Json& request) -> Json {
        namespace field = simfield;
        // Every field is read before anything changes.
        const Json* titleField = field::find(request, "title");
        // A null title stops playback, while a missing one means that the current track is edited.
        // The two have to be told apart before optionalString reads the field.
        const bool clears = titleField && titleField->is_null();
        const auto title = clears ? std::nullopt : field::optionalString(request, "title");
        if (title && title->empty()) field::reject("title", "a track title (null: nothing plays)");
        const auto artist = field::optionalString(request, "artist");
        const auto album = field::optionalString(request, "album");
        const auto duration = field::optionalPositive(request, "duration", kMaxSeconds);
        const auto position = field::optionalCoordinate(request, "position", kMaxSeconds);
        if (position && *position < 0) field::reject("position", "a number of seconds from 0");
        const auto playing = field::optionalBool(request, "playing");
        const auto app = field::optionalString(request, "app");
        if (app && app->empty()) field::reject("app", "a bundle identifier");
        // A request without any of these fields changes nothing and just reads the reply.
        const bool changes = title || artist || album || duration || position || playing || app;
        if (changes && !title && !item_ && !clears)
            field::reject("title", "a track title: nothing plays yet");
        if (clears) {
            setItem(std::nullopt);
        } else if (changes) {
            // Leaving the title out, or repeating it, edits the current track. A different title
            // starts from a fresh Item, so the old artist, album, duration and position do not
            // carry over.
            const bool sameTrack = item_ && (!title || *title == item_->title);
            Item next = sameTrack ? *item_ : Item{};
            // Needed because positionAt is set to now below: a track at 30 that has played for 12
            // seconds must continue from 42, not from 30.
            if (sameTrack) next.position = positionNow();
            // The next track plays in the same player unless another is named.
            if (!sameTrack && item_) {
                next.app = item_->app;
                next.pid = item_->pid;
            }
            if (title) next.title = *title;
            if (artist) next.artist = *artist;
            if (album) next.album = *album;
            if (duration) next.duration = duration;
            if (position) next.position = *position;
            if (playing) next.playing = *playing;
            if (app && *app != next.app) {
                next.app = *app;
                // The old process belongs to the other application; 0 makes setItem find or launch
                // the right one.
                next.pid = 0;
            }
            next.positionAt = loop_.wallNow();
            setItem(next);
        }
        // Built after the change, so "connected" leaves out peers dropped by the broadcast.
        // Reading does not clear the recorded commands and seeks.
        Json reply = {{"commands", commands_}, {"seeks", seeks_}, {"connected", peers_.size()}};
        reply["playing"] = item_ ? Json(item_->playing) : Json(nullptr);
        if (item_) reply["position"] = positionNow();
        return reply;
    };
    return {{"nowPlaying",
             "{\"title\", \"artist\"?, \"album\"?, \"duration\"? (s), \"position\"? (s), "
             "\"playing\"? (true), \"app\"? (com.apple.Music)}: what the media framework reports "
             "as playing (title null: nothing); answers the commands and seeks it received",
             set}};
}

}  // namespace platform
