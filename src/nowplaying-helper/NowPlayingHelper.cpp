// libVelkaNowPlaying: the now-playing helper. The application starts the
// system perl with a short script that loads this library and calls
// `tobrel_now_playing_main`; from then on the library owns that process. It
// reads one command per line on standard input and writes one JSON object per
// line on standard output. Standard error is not used.
//
// The media framework is opened at run time by a fixed path: the file
// "libMediaRemote.so" in the folder this library was loaded from. The
// application ships both side by side, so the helper needs no input besides
// standard input, the framework and TOBREL_NOW_PLAYING_DEBUG.
//
// Threads: the perl main thread starts everything and then only waits. All
// work (framework callbacks, commands, emits, polls) runs on one serial queue,
// so the emitter and poll state needs no lock and lines never interleave. A
// detached thread reads standard input and ends the process on end of file
// with `_exit`: the work thread may be mid-task, so no static destructor may
// run. Output goes straight to the file descriptor, so nothing is left to
// flush.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "CommandText.h"
#include "LocalNotificationCenter.h"
#include "MediaRemote.h"
#include "WorkQueue.h"
#include "rt/Memory.h"

extern "C" __attribute__((visibility("default"))) void tobrel_now_playing_main(void* interpreter,
                                                                               void* subroutine);

namespace nowplaying {
namespace {

using Json = nlohmann::json;

constexpr const char* kMediaFrameworkFile = "libMediaRemote.so";
constexpr const char* kQueueLabel = "tobrel.nowplaying";
constexpr const char* kDebugVariable = "TOBREL_NOW_PLAYING_DEBUG";
// Never localised: the application only checks that the key is there.
constexpr const char* kMissingFunctionsMessage = "MediaRemote işlevleri bulunamadı";

constexpr auto kEmitWindow = std::chrono::nanoseconds(80'000'000);
constexpr auto kPollInterval = std::chrono::seconds(1);
constexpr auto kPollLeeway = std::chrono::milliseconds(250);

constexpr const char* kTitleKey = "kMRMediaRemoteNowPlayingInfoTitle";
constexpr const char* kArtistKey = "kMRMediaRemoteNowPlayingInfoArtist";
constexpr const char* kArtworkKey = "kMRMediaRemoteNowPlayingInfoArtworkData";

struct KeyMapping {
    const char* json;
    const char* info;
};
constexpr KeyMapping kKeyMap[] = {
    {"title", kTitleKey},
    {"artist", kArtistKey},
    {"album", "kMRMediaRemoteNowPlayingInfoAlbum"},
    {"genre", "kMRMediaRemoteNowPlayingInfoGenre"},
    {"duration", "kMRMediaRemoteNowPlayingInfoDuration"},
    {"elapsed", "kMRMediaRemoteNowPlayingInfoElapsedTime"},
    {"timestamp", "kMRMediaRemoteNowPlayingInfoTimestamp"},
    {"rate", "kMRMediaRemoteNowPlayingInfoPlaybackRate"},
};

constexpr const char* kNotificationSymbols[] = {
    "kMRMediaRemoteNowPlayingInfoDidChangeNotification",
    "kMRMediaRemoteNowPlayingApplicationIsPlayingDidChangeNotification",
    "kMRMediaRemoteNowPlayingApplicationDidChangeNotification",
};

// Function slots, set once during start-up before any other thread exists.
struct Functions {
    MRRegisterForNowPlayingNotificationsFn registerForNotifications = nullptr;
    MRGetNowPlayingInfoFn getInfo = nullptr;
    MRGetNowPlayingApplicationIsPlayingFn getIsPlaying = nullptr;
    MRGetNowPlayingApplicationPIDFn getPID = nullptr;
    MRSendCommandFn sendCommand = nullptr;
    MRSetElapsedTimeFn setElapsedTime = nullptr;
    MRGetNowPlayingClientsFn getClients = nullptr;
    MRClientGetBundleIdentifierFn clientBundle = nullptr;
    MRClientGetProcessIdentifierFn clientPID = nullptr;
    MRGetLocalOriginFn localOrigin = nullptr;
    MRPlayerPathCreateFn playerPathCreate = nullptr;
    MRGetPlaybackStateForPlayerFn playbackState = nullptr;
    MRGetNowPlayingInfoForPlayerFn infoForPlayer = nullptr;

    bool hasRequired() const {
        return registerForNotifications && getInfo && getIsPlaying && getPID && sendCommand;
    }
    bool canPoll() const {
        return getClients && clientBundle && clientPID && localOrigin && playerPathCreate &&
               playbackState;
    }
    bool canListSources() const { return canPoll() && infoForPlayer; }
};

using Bytes = std::string;

// Only read and written on the work queue.
struct QueueState {
    std::optional<Bytes> lastArtwork;
    std::optional<std::string> lastTitle;
    std::optional<std::map<int32_t, int>> lastPlaying;
    bool emitScheduled = false;
};

// Process-wide and never destroyed (see the top of the file).
Functions mr;
WorkQueue* workQueue = nullptr;
QueueState* state = nullptr;
bool debugLines = false;

// When the application stops reading our output, the work queue blocks in a
// write and nothing it holds is handled until the application reads again.
// Commands and emit requests arriving meanwhile must not pile up without
// bound: at most this many commands wait (later ones are dropped, as stale
// by the time they could run), and emit requests fold into one waiting
// entry.
constexpr int kMaxWaitingCommands = 64;
constexpr size_t kMaxArtworkBytes = 24 * 1024 * 1024;
std::atomic<int> waitingCommands{0};
std::atomic<bool> emitRequestWaiting{false};

// ---- output ---------------------------------------------------------------

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Strings JSON text cannot carry: the only way an object of ours fails to
// serialise. Checked up front so that writing never depends on exceptions.
bool serialisable(const Json& value) {
    if (value.is_string()) return isValidUtf8(value.get_ref<const std::string&>());
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            if (!isValidUtf8(member.key()) || !serialisable(member.value())) return false;
        }
    }
    if (value.is_array()) {
        for (const Json& element : value) {
            if (!serialisable(element)) return false;
        }
    }
    return true;
}

// One whole line per call, newline included, in one buffer. Returns false when
// the object cannot be serialised; then nothing is written.
bool writeLine(const Json& object) {
    if (!serialisable(object)) return false;
    std::string text = object.dump();
    text.push_back('\n');
    writeAll(STDOUT_FILENO, text);
    return true;
}

// ---- framework calls ------------------------------------------------------

// Turns a C++ callable into the C callback and context the framework takes.
// The framework calls each callback at most once; the context is freed then.
template <typename... Args>
struct Callback {
    std::function<void(Args...)> body;

    static void invoke(Args... args, void* context) {
        std::unique_ptr<Callback> self(static_cast<Callback*>(context));
        self->body(args...);
    }
    static void* make(std::function<void(Args...)> body) { return new Callback{std::move(body)}; }
};

std::optional<Json> jsonValue(const MRValue& value) {
    switch (value.type) {
        case MRValueString:
            if (!value.string) return std::nullopt;
            return Json(std::string(value.string));
        case MRValueNumber:
        case MRValueDate:
            // JSON has no NaN or infinity; such a value is left out like any
            // other value that cannot be sent, rather than losing the line.
            if (!std::isfinite(value.number)) return std::nullopt;
            return Json(value.number);
        default:
            return std::nullopt;
    }
}

const MRValue* lookup(const MRDictionary* info, std::string_view key) {
    if (!info) return nullptr;
    for (size_t i = 0; i < info->count; ++i) {
        const MRDictionaryEntry& entry = info->entries[i];
        if (entry.key && key == entry.key) return &entry.value;
    }
    return nullptr;
}

std::optional<std::string> stringValue(const MRDictionary* info, std::string_view key) {
    const MRValue* value = lookup(info, key);
    if (!value || value->type != MRValueString || !value->string) return std::nullopt;
    return std::string(value->string);
}

// What an item line needs of the info dictionary, copied while it is valid.
struct ItemInfo {
    std::string title;  // empty: nothing is loaded
    Json fields = Json::object();
    std::optional<Bytes> artwork;
};

ItemInfo readItemInfo(const MRDictionary* info) {
    ItemInfo item;
    item.title = stringValue(info, kTitleKey).value_or("");
    if (item.title.empty()) return item;
    for (const auto& mapping : kKeyMap) {
        if (const MRValue* value = lookup(info, mapping.info)) {
            if (auto converted = jsonValue(*value))
                item.fields[mapping.json] = std::move(*converted);
        }
    }
    const MRValue* artwork = lookup(info, kArtworkKey);
    // The application takes lines of up to 32 MB: a larger artwork is left
    // out rather than making the whole line too long to read.
    if (artwork && artwork->type == MRValueData && artwork->bytes && artwork->length > 0 &&
        artwork->length <= kMaxArtworkBytes) {
        item.artwork = Bytes(reinterpret_cast<const char*>(artwork->bytes), artwork->length);
    }
    return item;
}

// ---- item lines -----------------------------------------------------------

void writeItem(const ItemInfo& item, bool playing, int32_t pid) {
    QueueState& s = *state;
    if (item.title.empty()) {
        writeLine(Json{{"empty", true}});
        s.lastArtwork.reset();
        s.lastTitle.reset();
        return;
    }
    Json line = item.fields;
    line["playing"] = playing;
    line["pid"] = pid;

    // An update of the same title without artwork keeps the artwork known for
    // that title; artwork is sent only when it differs from the last one sent.
    std::optional<Bytes> artwork = item.artwork;
    if (!artwork && s.lastTitle == item.title) artwork = s.lastArtwork;
    const bool artworkChanged = artwork != s.lastArtwork;
    if (artworkChanged) line["artwork"] = artwork ? Json(base64(*artwork)) : Json(nullptr);

    // The remembered artwork and title are those of the last line actually
    // sent: a line that cannot be serialised must not swallow the artwork.
    if (!writeLine(line)) return;
    if (artworkChanged) s.lastArtwork = std::move(artwork);
    s.lastTitle = item.title;
}

void emitNow() {
    auto item = std::make_shared<ItemInfo>();
    mr.getInfo(workQueue->abi(), &Callback<const MRDictionary*>::invoke,
               Callback<const MRDictionary*>::make([item](const MRDictionary* info) {
                   *item = readItemInfo(info);
                   mr.getIsPlaying(workQueue->abi(), &Callback<bool>::invoke,
                                   Callback<bool>::make([item](bool playing) {
                                       mr.getPID(
                                           workQueue->abi(), &Callback<int32_t>::invoke,
                                           Callback<int32_t>::make([item, playing](int32_t pid) {
                                               writeItem(*item, playing, pid);
                                           }));
                                   }));
               }));
}

// Folds every request of one 80 ms window into one emit at its end.
void scheduleEmit() {
    // A request made while an earlier one still waits for the queue is
    // covered by it: that one opens the window when it runs.
    if (emitRequestWaiting.exchange(true)) return;
    workQueue->async([] {
        emitRequestWaiting = false;
        if (state->emitScheduled) return;
        state->emitScheduled = true;
        workQueue->after(kEmitWindow, [] {
            // Cleared before asking, so a callback that never comes does not
            // stop later emits.
            state->emitScheduled = false;
            emitNow();
        });
    });
}

void onNotification(const char* /*name*/, void* /*context*/) {
    scheduleEmit();
}

// ---- client poll ----------------------------------------------------------

struct ClientInfo {
    int32_t pid;
    std::string bundle;
    const MRPlayerPath* path;
};

// Reads pid, bundle and player path of every client while the array is valid.
std::vector<ClientInfo> readClients(const MRClientArray* clients) {
    std::vector<ClientInfo> out;
    if (!clients) return out;
    const MROrigin* origin = mr.localOrigin();
    for (size_t i = 0; i < clients->count; ++i) {
        const MRNowPlayingClient* client = clients->items[i];
        const char* bundle = mr.clientBundle(client);
        out.push_back({mr.clientPID(client), bundle ? bundle : "",
                       mr.playerPathCreate(origin, client, nullptr)});
    }
    return out;
}

void finishPoll(const std::map<int32_t, int>& playing,
                const std::map<int32_t, std::string>& bundles) {
    QueueState& s = *state;
    std::optional<std::map<int32_t, int>> previous = std::move(s.lastPlaying);
    s.lastPlaying = playing;

    auto bundleOf = [&bundles](int32_t pid) {
        auto found = bundles.find(pid);
        return found == bundles.end() ? std::string() : found->second;
    };
    if (debugLines) {
        Json players = Json::object();
        for (const auto& [pid, flag] : playing) {
            players[bundleOf(pid) + " " + std::to_string(pid)] = flag;
        }
        writeLine(Json{{"debug", std::move(players)}});
    }
    if (!previous) return;

    Json started = Json::array();
    Json others = Json::array();
    for (const auto& [pid, flag] : playing) {
        if (flag != 1) continue;
        Json player{{"pid", pid}, {"bundle", bundleOf(pid)}};
        auto before = previous->find(pid);
        if (before != previous->end() && before->second == 1)
            others.push_back(std::move(player));
        else
            started.push_back(std::move(player));
    }
    if (!started.empty() && !others.empty()) {
        writeLine(Json{{"started", std::move(started)}, {"others", std::move(others)}});
    }
}

void pollClients() {
    mr.getClients(
        workQueue->abi(), &Callback<const MRClientArray*>::invoke,
        Callback<const MRClientArray*>::make([](const MRClientArray* clients) {
            auto playing = std::make_shared<std::map<int32_t, int>>();
            auto bundles = std::make_shared<std::map<int32_t, std::string>>();
            auto group = std::make_shared<WorkGroup>();
            for (const ClientInfo& client : readClients(clients)) {
                (*bundles)[client.pid] = client.bundle;
                if (!client.path) continue;
                group->enter();
                mr.playbackState(client.path, workQueue->abi(), &Callback<uint32_t>::invoke,
                                 Callback<uint32_t>::make(
                                     [playing, group, pid = client.pid](uint32_t playbackState) {
                                         (*playing)[pid] =
                                             playbackState == MRPlaybackStatePlaying ? 1 : 0;
                                         group->leave();
                                     }));
            }
            group->notify(*workQueue, [playing, bundles] { finishPoll(*playing, *bundles); });
        }));
}

// ---- sources --------------------------------------------------------------

void listSources() {
    if (!mr.canListSources()) return;
    mr.getClients(
        workQueue->abi(), &Callback<const MRClientArray*>::invoke,
        Callback<const MRClientArray*>::make([](const MRClientArray* clients) {
            auto result = std::make_shared<Json>(Json::array());
            auto group = std::make_shared<WorkGroup>();
            for (const ClientInfo& client : readClients(clients)) {
                if (!client.path) continue;
                group->enter();
                using InfoCallback = Callback<const MRDictionary*, const void*>;
                mr.infoForPlayer(
                    client.path, nullptr, workQueue->abi(), &InfoCallback::invoke,
                    InfoCallback::make(
                        [result, group, client](const MRDictionary* info, const void* /*error*/) {
                            std::string title = stringValue(info, kTitleKey).value_or("");
                            if (title.empty()) {
                                group->leave();
                                return;
                            }
                            std::string artist = stringValue(info, kArtistKey).value_or("");
                            mr.playbackState(
                                client.path, workQueue->abi(), &Callback<uint32_t>::invoke,
                                Callback<uint32_t>::make(
                                    [result, group, client, title, artist](uint32_t playbackState) {
                                        result->push_back(
                                            {{"pid", client.pid},
                                             {"bundle", client.bundle},
                                             {"title", title},
                                             {"artist", artist},
                                             {"playing", playbackState == MRPlaybackStatePlaying}});
                                        group->leave();
                                    }));
                        }));
            }
            group->notify(*workQueue, [result] { writeLine(Json{{"sources", *result}}); });
        }));
}

// ---- commands -------------------------------------------------------------

void handleCommand(const std::string& line) {
    const std::vector<std::string_view> pieces = splitAtSpaces(line);
    const std::string_view word = pieces.front();
    if (word == "toggle")
        mr.sendCommand(MRCommandTogglePlayPause, nullptr);
    else if (word == "play")
        mr.sendCommand(MRCommandPlay, nullptr);
    else if (word == "pause")
        mr.sendCommand(MRCommandPause, nullptr);
    else if (word == "next")
        mr.sendCommand(MRCommandNextTrack, nullptr);
    else if (word == "previous")
        mr.sendCommand(MRCommandPreviousTrack, nullptr);
    else if (word == "seek") {
        if (pieces.size() >= 2 && mr.setElapsedTime) mr.setElapsedTime(decimalValue(pieces[1]));
    } else if (word == "sources") {
        listSources();
        return;
    }
    scheduleEmit();
}

[[noreturn]] void readCommands() {
    LineReader reader(STDIN_FILENO);
    std::string raw;
    while (reader.next(raw)) {
        std::string command = trimmedCommand(raw);
        if (command.empty()) continue;
        if (waitingCommands.load() >= kMaxWaitingCommands) continue;
        ++waitingCommands;
        workQueue->async([command = std::move(command)] {
            --waitingCommands;
            handleCommand(command);
        });
    }
    // End of input: the application is done with us. Queued work is dropped.
    ::_exit(0);
}

// ---- start-up -------------------------------------------------------------

std::string mediaFrameworkPath() {
    std::string folder = ".";
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&tobrel_now_playing_main), &self) && self.dli_fname) {
        const std::string path = self.dli_fname;
        const size_t slash = path.rfind('/');
        if (slash == 0)
            folder = "/";
        else if (slash != std::string::npos)
            folder = path.substr(0, slash);
    }
    return folder + "/" + kMediaFrameworkFile;
}

template <typename Fn>
void bind(void* library, const char* name, Fn& slot) {
    slot = library ? reinterpret_cast<Fn>(::dlsym(library, name)) : nullptr;
}

Functions bindFunctions(void* library) {
    Functions f;
    bind(library, "MRMediaRemoteRegisterForNowPlayingNotifications", f.registerForNotifications);
    bind(library, "MRMediaRemoteGetNowPlayingInfo", f.getInfo);
    bind(library, "MRMediaRemoteGetNowPlayingApplicationIsPlaying", f.getIsPlaying);
    bind(library, "MRMediaRemoteGetNowPlayingApplicationPID", f.getPID);
    bind(library, "MRMediaRemoteSendCommand", f.sendCommand);
    bind(library, "MRMediaRemoteSetElapsedTime", f.setElapsedTime);
    bind(library, "MRMediaRemoteGetNowPlayingClients", f.getClients);
    bind(library, "MRNowPlayingClientGetBundleIdentifier", f.clientBundle);
    bind(library, "MRNowPlayingClientGetProcessIdentifier", f.clientPID);
    bind(library, "MRMediaRemoteGetLocalOrigin", f.localOrigin);
    bind(library, "MRNowPlayingPlayerPathCreate", f.playerPathCreate);
    bind(library, "MRMediaRemoteGetPlaybackStateForPlayer", f.playbackState);
    bind(library, "MRMediaRemoteGetNowPlayingInfoForPlayer", f.infoForPlayer);
    return f;
}

const char* notificationName(void* library, const char* symbol) {
    auto* slot = static_cast<const char* const*>(::dlsym(library, symbol));
    return slot ? *slot : nullptr;
}

[[noreturn]] void run() {
    // Before the framework's threads: the artwork it hands over, and the
    // line that carries it, are given back once written.
    rt::keepLargeBlocksApart();
    void* library = ::dlopen(mediaFrameworkPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    mr = bindFunctions(library);
    if (!mr.hasRequired()) {
        writeLine(Json{{"error", kMissingFunctionsMessage}});
        ::_exit(1);
    }
    debugLines = std::getenv(kDebugVariable) != nullptr;
    state = new QueueState;
    workQueue = new WorkQueue(kQueueLabel);
    mr.registerForNotifications(workQueue->abi());
    for (const char* symbol : kNotificationSymbols) {
        if (const char* name = notificationName(library, symbol)) {
            VelkaNotificationCenterAddObserver(name, &onNotification, nullptr);
        }
    }
    std::thread(readCommands).detach();
    if (mr.canPoll())
        workQueue->timer(std::chrono::seconds(0), kPollInterval, kPollLeeway, pollClients);
    scheduleEmit();
    // The calling thread's run loop has no sources of its own: it only waits
    // while the queue and the reader work. The process ends from there.
    for (;;) ::pause();
}

}  // namespace
}  // namespace nowplaying

void tobrel_now_playing_main(void* /*interpreter*/, void* /*subroutine*/) {
    nowplaying::run();
}
