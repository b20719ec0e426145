// The stand-in for the platform's private media framework: a shared library
// that exports, by the framework's names, the thirteen functions and three
// notification-name symbols the now-playing helper binds (MediaRemote.h). Its
// now-playing state is simulated and steered from outside.
//
// It is installed as "libMediaRemote.so" beside libVelkaNowPlaying.so. Builds
// for tests leave out chosen exports (SIM_WITHOUT_* below) so that the
// helper's missing-function paths run for real.
//
// Steering: when MEDIAREMOTE_SIM_SOCKET names a Unix stream socket, the
// framework connects to it when the helper registers for notifications. Each
// line it reads there is a JSON object of steering keys, applied in this order:
//   "nowPlaying": {"info": INFO or null, "playing": bool, "pid": int}
//                 (keys present replace the current ones)
//   "clients":    [{"pid": int, "bundle": string or null, "path": bool,
//                   "state": int, "info": INFO or null}, ...] (replaces all)
//   "post":       ["info" | "isPlaying" | "application", ...]: posts those
//                 notifications at once, back to back, on the reading thread
// and is answered with {"ack":true}. INFO is an object from info keys to
// values: a string, a number, {"date": seconds since 1970}, {"data": text}
// (its UTF-8 bytes), {"hex": "ff41"} (a string of raw bytes, which may be
// invalid UTF-8), {"number": "nan" | "inf" | "-inf"}; anything else becomes
// a value of another kind. The first line is read and applied before the
// registration returns, so the helper's first emit and poll already see it.
// Calls that act are reported on the same socket:
//   {"call":"command","command":N}   {"call":"seek","seconds":X}
// Without the variable the framework has nothing loaded and no clients.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "LocalNotificationCenter.h"
#include "MediaRemote.h"

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

struct MRNowPlayingClient {
    int32_t pid;
    const char* bundle;
    bool hasPath;
};
struct MROrigin {
    int unused;
};
struct MRPlayerPath {
    int32_t pid;
};

namespace {

using Json = nlohmann::json;

constexpr const char* kInfoNotification = "kMRMediaRemoteNowPlayingInfoDidChangeNotification";
constexpr const char* kIsPlayingNotification =
    "kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification";
constexpr const char* kApplicationNotification =
    "kMRMediaRemoteNowPlayingApplicationDidChangeNotification";

// A steering line that is refused whole.
struct RefusedLine {};

// An immutable dictionary whose C view points into its own storage.
class Dictionary {
public:
    explicit Dictionary(const Json& object) {
        for (const auto& [key, value] : object.items()) items_.push_back({key, convert(value)});
        for (const auto& [key, value] : items_) {
            MRValue view{value.type, nullptr, value.number, nullptr, 0};
            if (value.type == MRValueString) view.string = value.text.c_str();
            if (value.type == MRValueData) {
                view.bytes = reinterpret_cast<const unsigned char*>(value.text.data());
                view.length = value.text.size();
            }
            entries_.push_back({key.c_str(), view});
        }
        view_ = {entries_.size(), entries_.data()};
    }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    const MRDictionary* view() const { return &view_; }

private:
    struct Value {
        int32_t type = MRValueOther;
        std::string text;
        double number = 0;
    };

    static Value convert(const Json& value) {
        if (value.is_string()) return {MRValueString, value.get<std::string>(), 0};
        if (value.is_number()) return {MRValueNumber, {}, value.get<double>()};
        if (value.is_object() && value.size() == 1) {
            const std::string& kind = value.begin().key();
            const Json& inner = value.begin().value();
            if (kind == "date" && inner.is_number()) return {MRValueDate, {}, inner.get<double>()};
            if (kind == "data" && inner.is_string())
                return {MRValueData, inner.get<std::string>(), 0};
            if (kind == "hex" && inner.is_string()) return {MRValueString, fromHex(inner), 0};
            if (kind == "number" && inner.is_string()) {
                const std::string text = inner.get<std::string>();
                const double inf = std::numeric_limits<double>::infinity();
                if (text == "nan") return {MRValueNumber, {}, std::nan("")};
                if (text == "inf") return {MRValueNumber, {}, inf};
                if (text == "-inf") return {MRValueNumber, {}, -inf};
            }
        }
        return {};
    }

    // Pairs of hex digits; anything else refuses the whole line.
    static std::string fromHex(const Json& hex) {
        const std::string text = hex.get<std::string>();
        auto digit = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            throw RefusedLine();
        };
        if (text.size() % 2 != 0) throw RefusedLine();
        std::string bytes;
        for (size_t i = 0; i < text.size(); i += 2)
            bytes.push_back(static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1])));
        return bytes;
    }

    std::vector<std::pair<std::string, Value>> items_;
    std::vector<MRDictionaryEntry> entries_;
    MRDictionary view_{};
};

struct Player {
    int32_t pid = 0;
    std::optional<std::string> bundle;
    bool hasPath = true;
    uint32_t state = 0;
    std::shared_ptr<const Dictionary> info;
};

struct State {
    std::shared_ptr<const Dictionary> info;
    bool playing = false;
    int32_t pid = 0;
    std::vector<Player> clients;
};

// Process-wide and never destroyed: the helper ends the process with _exit
// while calls may still run.
struct Sim {
    std::mutex mutex;
    std::shared_ptr<const State> state = std::make_shared<State>();
    std::map<int32_t, MRPlayerPath*> paths;
    std::mutex socketMutex;
    int socket = -1;
};

Sim& sim() {
    static auto* instance = new Sim;
    return *instance;
}

std::shared_ptr<const State> snapshot() {
    std::lock_guard lock(sim().mutex);
    return sim().state;
}

void report(const Json& message) {
    Sim& s = sim();
    std::lock_guard lock(s.socketMutex);
    if (s.socket < 0) return;
    std::string text = message.dump() + "\n";
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t sent = ::send(s.socket, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        data += sent;
        left -= static_cast<size_t>(sent);
    }
}

std::shared_ptr<const Dictionary> dictionaryOf(const Json& value) {
    if (!value.is_object()) return nullptr;
    return std::make_shared<const Dictionary>(value);
}

void apply(const Json& control) {
    if (!control.is_object()) return;
    {
        std::lock_guard lock(sim().mutex);
        auto next = std::make_shared<State>(*sim().state);
        if (auto found = control.find("nowPlaying"); found != control.end() && found->is_object()) {
            const Json& now = *found;
            if (now.contains("info")) next->info = dictionaryOf(now["info"]);
            if (now.contains("playing")) next->playing = now["playing"].get<bool>();
            if (now.contains("pid")) next->pid = now["pid"].get<int32_t>();
        }
        if (auto found = control.find("clients"); found != control.end() && found->is_array()) {
            next->clients.clear();
            for (const Json& entry : *found) {
                Player player;
                player.pid = entry.value("pid", 0);
                if (entry.contains("bundle") && entry["bundle"].is_string()) {
                    player.bundle = entry["bundle"].get<std::string>();
                }
                player.hasPath = entry.value("path", true);
                player.state = entry.value("state", 0u);
                if (entry.contains("info")) player.info = dictionaryOf(entry["info"]);
                next->clients.push_back(std::move(player));
            }
        }
        sim().state = std::move(next);
    }
    if (auto found = control.find("post"); found != control.end() && found->is_array()) {
        for (const Json& which : *found) {
            if (which == "info")
                VelkaNotificationCenterPost(kInfoNotification);
            else if (which == "isPlaying")
                VelkaNotificationCenterPost(kIsPlayingNotification);
            else if (which == "application")
                VelkaNotificationCenterPost(kApplicationNotification);
        }
    }
}

// Reads one line from the steering socket; false at its end.
bool readLine(int fd, std::string& pending, std::string& line) {
    for (;;) {
        const size_t newline = pending.find('\n');
        if (newline != std::string::npos) {
            line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            return true;
        }
        char chunk[4096];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        pending.append(chunk, static_cast<size_t>(got));
    }
}

void applyLine(const std::string& line) {
    Json control = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    bool applied = true;
    try {
        apply(control);
    } catch (const Json::exception&) {
        // A malformed steering line changes what it could before the fault
        // (the state changes at once, at the end, or not at all).
        applied = false;
    } catch (const RefusedLine&) {
        applied = false;
    }
    report(Json{{"ack", applied}});
}

void connectSteering() {
    const char* path = std::getenv("MEDIAREMOTE_SIM_SOCKET");
    if (!path || !*path) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard lock(sim().socketMutex);
        sim().socket = fd;
    }
    auto pending = std::make_shared<std::string>();
    std::string line;
    if (!readLine(fd, *pending, line)) return;
    applyLine(line);
    std::thread([fd, pending] {
        std::string next;
        while (readLine(fd, *pending, next)) applyLine(next);
    }).detach();
}

// Hands `body` to the caller's queue; it runs there later.
void deliver(MRQueue* queue, std::function<void()> body) {
    auto* work = new std::function<void()>(std::move(body));
    queue->async(
        queue,
        [](void* context) {
            std::unique_ptr<std::function<void()>> owned(
                static_cast<std::function<void()>*>(context));
            (*owned)();
        },
        work);
}

const Player* playerFor(const State& state, const MRPlayerPath* path) {
    const Player* found = nullptr;
    for (const Player& player : state.clients) {
        if (path && player.pid == path->pid) found = &player;
    }
    return found;
}

}  // namespace

// ---- notification names -----------------------------------------------------

#ifndef SIM_WITHOUT_INFO_NOTIFICATION
SIM_EXPORT const char* const kMRMediaRemoteNowPlayingInfoDidChangeNotification = kInfoNotification;
#endif
SIM_EXPORT const char* const kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification =
    kIsPlayingNotification;
SIM_EXPORT const char* const kMRMediaRemoteNowPlayingApplicationDidChangeNotification =
    kApplicationNotification;

// ---- required functions -----------------------------------------------------

SIM_EXPORT void MRMediaRemoteRegisterForNowPlayingNotifications(MRQueue* /*queue*/) {
    static std::once_flag once;
    std::call_once(once, connectSteering);
}

SIM_EXPORT void MRMediaRemoteGetNowPlayingInfo(MRQueue* queue, MRInfoCallback callback,
                                               void* context) {
    deliver(queue, [state = snapshot(), callback, context] {
        callback(state->info ? state->info->view() : nullptr, context);
    });
}

SIM_EXPORT void MRMediaRemoteGetNowPlayingApplicationIsPlaying(MRQueue* queue,
                                                               MRIsPlayingCallback callback,
                                                               void* context) {
    deliver(queue,
            [playing = snapshot()->playing, callback, context] { callback(playing, context); });
}

SIM_EXPORT void MRMediaRemoteGetNowPlayingApplicationPID(MRQueue* queue, MRPIDCallback callback,
                                                         void* context) {
    deliver(queue, [pid = snapshot()->pid, callback, context] { callback(pid, context); });
}

#ifndef SIM_WITHOUT_SEND_COMMAND
SIM_EXPORT bool MRMediaRemoteSendCommand(uint32_t command, const void* /*options*/) {
    report(Json{{"call", "command"}, {"command", command}});
    return true;
}
#endif

// ---- optional functions -----------------------------------------------------

#ifndef SIM_WITHOUT_SEEK
SIM_EXPORT void MRMediaRemoteSetElapsedTime(double seconds) {
    report(Json{{"call", "seek"}, {"seconds", seconds}});
}
#endif

SIM_EXPORT void MRMediaRemoteGetNowPlayingClients(MRQueue* queue, MRClientsCallback callback,
                                                  void* context) {
    deliver(queue, [state = snapshot(), callback, context] {
        std::vector<MRNowPlayingClient> clients;
        for (const Player& player : state->clients) {
            clients.push_back(
                {player.pid, player.bundle ? player.bundle->c_str() : nullptr, player.hasPath});
        }
        std::vector<const MRNowPlayingClient*> items;
        for (const MRNowPlayingClient& client : clients) items.push_back(&client);
        const MRClientArray array{items.size(), items.data()};
        callback(&array, context);
    });
}

SIM_EXPORT const char* MRNowPlayingClientGetBundleIdentifier(const MRNowPlayingClient* client) {
    return client ? client->bundle : nullptr;
}

SIM_EXPORT int32_t MRNowPlayingClientGetProcessIdentifier(const MRNowPlayingClient* client) {
    return client ? client->pid : 0;
}

SIM_EXPORT const MROrigin* MRMediaRemoteGetLocalOrigin() {
    static const MROrigin origin{};
    return &origin;
}

// Paths are interned per process id and kept for the life of the process.
SIM_EXPORT const MRPlayerPath* MRNowPlayingPlayerPathCreate(const MROrigin* origin,
                                                            const MRNowPlayingClient* client,
                                                            const void* /*player*/) {
    if (!origin || !client || !client->hasPath) return nullptr;
    std::lock_guard lock(sim().mutex);
    MRPlayerPath*& path = sim().paths[client->pid];
    if (!path) path = new MRPlayerPath{client->pid};
    return path;
}

#ifndef SIM_WITHOUT_PLAYBACK_STATE
SIM_EXPORT void MRMediaRemoteGetPlaybackStateForPlayer(const MRPlayerPath* path, MRQueue* queue,
                                                       MRPlaybackStateCallback callback,
                                                       void* context) {
    const auto state = snapshot();
    const Player* player = playerFor(*state, path);
    deliver(queue,
            [value = player ? player->state : 0u, callback, context] { callback(value, context); });
}
#endif

#ifndef SIM_WITHOUT_INFO_FOR_PLAYER
SIM_EXPORT void MRMediaRemoteGetNowPlayingInfoForPlayer(const MRPlayerPath* path,
                                                        const void* /*options*/, MRQueue* queue,
                                                        MRPlayerInfoCallback callback,
                                                        void* context) {
    deliver(queue, [state = snapshot(), path, callback, context] {
        const Player* player = playerFor(*state, path);
        callback(player && player->info ? player->info->view() : nullptr, nullptr, context);
    });
}
#endif
