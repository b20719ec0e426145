/*
 * Keeps a copy of the sound server's state for the main thread, sends it commands and records what
 * sinks play. libpulse callbacks run on its own thread: connect() leads to contextState(),
 * readAll() fetches everything, and later events refresh single objects in `live`. publish()
 * copies `live` to `latest` under a mutex and posts deliver(), which updates state_ and calls the
 * handlers. Commands and level streams go the other way, from the main thread with the loop
 * locked. start() must come before either, and a lost connection is retried until halt().
 */
#include "platform/desktop/sound/SoundServer.h"

#include "rt/ThreadCheck.h"

#include <pulse/pulseaudio.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// A server that is gone is looked for again quickly at first (a restart
// takes a moment), then less often, so that a machine without one costs
// nearly nothing.
constexpr int kQuickRetries = 5;
// pa_usec_t counts microseconds, so this is one second and the slow retry five.
constexpr pa_usec_t kQuickRetry = 1000 * 1000;
constexpr pa_usec_t kSlowRetry = 5000 * 1000;
// Desktop entries looked up so far, by candidate name.
constexpr size_t kEntryCacheSize = 256;

constexpr const char* kApplicationName = "Velka Notch";
constexpr const char* kLevelsStreamName = "Velka Notch levels";

}  // namespace

// Two locks divide these fields. The libpulse loop's lock, which its callbacks run under, covers
// the connection, `live`, the operations and the level streams; `mutex` covers `latest` alone.
// Code outside the callbacks must take the loop's lock first.
struct SoundServer::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_time_event* retry = nullptr;
    int failures = 0;
    bool stopping = false;
    std::optional<std::string> server;
    std::vector<std::filesystem::path> folders;
    // Whether a desktop entry of that name was found, so that a stream's updates do not search the
    // folders each time.
    std::map<std::string, bool> entries;

    // The server's state as read so far; only on the server's thread.
    SoundServerState live;
    // Requests of the first full read that are still unanswered; the read is complete when this
    // falls to 0.
    int listsPending = 0;
    // True from the end of the first full read until the connection is lost. It decides whether
    // `live` may be shown.
    bool synced = false;

    // The newest state for the main thread.
    std::mutex mutex;
    // Has a mutex of its own so that the main thread can copy it without waiting for the server's
    // callbacks.
    SoundServerState latest;
    // Set while a delivery is on its way, so that a burst of changes posts only one.
    std::atomic<bool> postPending{false};
    std::shared_ptr<rt::LoopPoster> poster;
    std::function<void()> onDeliver;

    // One command awaiting its answer, passed to libpulse as user data. It is deleted by exactly
    // one of operationDone(), command() when sending fails, lost() or halt(), and leaves
    // `operations` along with it.
    struct Operation {
        Impl* impl;
        Done done;
    };
    std::list<Operation*> operations;

    // A request for a sink's samples. It outlasts its stream: `stream` is null while the sink or
    // the server is away, and is filled again when they return.
    struct Levels {
        std::string sink;
        Samples samples;
        pa_stream* stream = nullptr;
    };
    std::map<LevelsID, Levels> levels;
    // Starts at 1 because 0 tells callers that there is no stream.
    LevelsID nextLevels = 1;

    // --- Connection (server's thread, or with the loop locked)
    void connect();
    void lost();
    void scheduleRetry();
    static void contextState(pa_context* context, void* self);
    static void retryFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

    // --- Reading
    void readAll();
    void listDone();
    void publish();
    static void subscription(pa_context* context, pa_subscription_event_type_t type,
                             uint32_t index, void* self);
    // `First`: an answer to the first full read, whose end counts toward
    // `listsPending`; otherwise an answer about one object after an event
    // (whose end marker means nothing more).
    template <bool First>
    static void serverInfo(pa_context*, const pa_server_info* info, void* self);
    template <bool First>
    static void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self);
    template <bool First>
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self);
    template <bool First>
    static void sinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol, void* self);
    template <bool First>
    static void sourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol,
                                 void* self);
    // A playing or recording stream: the two kinds carry the same fields
    // under the same names, apart from the device they go to.
    template <class Info>
    SoundServerState::Stream streamOf(const Info& info, uint32_t device);
    void streamFrom(SoundServerState::Stream& stream, pa_proplist* properties);
    std::string desktopEntry(pa_proplist* properties);
    bool entryExists(const std::string& name);

    // --- Commands
    // Sends `call` (with the loop locked) tracking its answer; false at once
    // without a ready connection or when it cannot be sent.
    void command(Done done, const std::function<pa_operation*(pa_context*, Operation*)>& call);
    static void operationDone(pa_context*, int success, void* userdata);
    void answer(Done done, bool success);

    // --- Level streams
    void openLevels(LevelsID id);
    void closeLevels(Levels& levels);
    void openWantedLevels(const std::string& sink);
    static void levelsRead(pa_stream* stream, size_t bytes, void* self);
    static void levelsState(pa_stream* stream, void* self);

    // A connected context is not enough: until the first read is done, commands are refused and
    // level streams wait.
    bool ready() const {
        return context && pa_context_get_state(context) == PA_CONTEXT_READY && synced;
    }
};

// ------------------------------------------------------------ Connection

void SoundServer::Impl::connect() {
    if (stopping) return;
    // The callbacks are taken off before the old context is disconnected, because disconnecting
    // reports a state change, which would otherwise run lost() in the middle of this call.
    if (context) {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, kApplicationName);
    context = pa_context_new_with_proplist(api, kApplicationName, properties);
    // The context keeps its own copy of the properties, so this one is freed whether or not the
    // context was made.
    pa_proplist_free(properties);
    if (!context) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context, &Impl::contextState, this);
    // Never start a server: the session has one or it has none.
    if (pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0)
        lost();
}

// Reports from a context that has since been replaced are ignored. The states on the way to READY
// need no action.
void SoundServer::Impl::contextState(pa_context* context, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (context != impl->context) return;
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // A connection that worked earns quick retries again when it is lost.
            impl->failures = 0;
            impl->readAll();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            impl->lost();
            break;
        default:
            break;
    }
}

// Also reached when a connection attempt fails at once, when there is little to clear. The dead
// context is left in place, since this may run inside its own callback; the next connect()
// releases it.
void SoundServer::Impl::lost() {
    // The streams and operations die with the connection: the streams are
    // wanted still and come back with the next one; the commands failed.
    for (auto& [id, wanted] : levels) closeLevels(wanted);
    for (Operation* operation : operations) {
        answer(std::move(operation->done), false);
        delete operation;
    }
    operations.clear();
    // Must be cleared before publish(), which then shows the main thread an empty state instead of
    // the old one.
    synced = false;
    listsPending = 0;
    live = SoundServerState{};
    publish();
    scheduleRetry();
}

// With `failures` starting at 0, the first five attempts come a second apart (0 to 4) and later
// ones every five seconds. An attempt already planned is kept, so there is never more than one
// timer.
void SoundServer::Impl::scheduleRetry() {
    if (stopping || retry) return;
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, failures < kQuickRetries ? kQuickRetry : kSlowRetry);
    ++failures;
    retry = api->time_new(api, &when, &Impl::retryFired, this);
}

void SoundServer::Impl::retryFired(pa_mainloop_api* api, pa_time_event* event,
                                   const struct timeval*, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // A libpulse timer fires once but has to be freed by its owner. `retry` is cleared before
    // connect(), because a failure there calls scheduleRetry(), which does nothing while a timer
    // is set.
    api->time_free(event);
    impl->retry = nullptr;
    impl->connect();
}

// ------------------------------------------------------------ Reading

void SoundServer::Impl::readAll() {
    // Events are subscribed to before the lists are asked for, so a change that happens during the
    // read arrives as an event and is not missed.
    pa_context_set_subscribe_callback(context, &Impl::subscription, this);
    const auto mask = pa_subscription_mask_t(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK_INPUT |
        PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_SERVER);
    // Giving up the reference does not cancel the request; it only says that nobody here will
    // track it. The same holds for the other operations released in this file.
    if (auto* o = pa_context_subscribe(context, mask, nullptr, nullptr)) pa_operation_unref(o);
    listsPending = 0;
    // Counts only requests that were really sent. A null operation never gets an answer, and
    // counting it would leave the read unfinished forever.
    auto list = [&](pa_operation* o) {
        if (!o) return;
        ++listsPending;
        pa_operation_unref(o);
    };
    list(pa_context_get_server_info(context, &Impl::serverInfo<true>, this));
    list(pa_context_get_sink_info_list(context, &Impl::sinkInfo<true>, this));
    list(pa_context_get_source_info_list(context, &Impl::sourceInfo<true>, this));
    list(pa_context_get_sink_input_info_list(context, &Impl::sinkInputInfo<true>, this));
    list(pa_context_get_source_output_info_list(context, &Impl::sourceOutputInfo<true>, this));
    // Nothing could be asked, so no answer would ever complete the read. Disconnecting leads
    // through contextState() to lost() and a new attempt.
    if (listsPending == 0) pa_context_disconnect(context);
}

// When five requests were sent, the first four answers only count down and the fifth goes on.
void SoundServer::Impl::listDone() {
    if (synced || listsPending == 0 || --listsPending > 0) return;
    // Set before publish(), which would otherwise still hide the state, and before the streams are
    // opened, which ready() would otherwise refuse.
    synced = true;
    live.connected = true;
    publish();
    // Requests made before the connection was ready, or left over from a lost one, get their
    // streams here.
    for (const auto& [index, sink] : live.sinks) openWantedLevels(sink.name);
}

// Called after each change to `live`, with the loop's lock held or on its thread. Before the first
// read is done it only makes sure `latest` is empty, and posts nothing if it already was.
void SoundServer::Impl::publish() {
    // Half a read is never shown: until the first full read is done the
    // main thread sees no server.
    {
        std::lock_guard lock(mutex);
        if (synced) {
            latest = live;
        } else {
            if (latest == SoundServerState{}) return;
            latest = SoundServerState{};
        }
    }
    // If ten changes come before the main thread gets to run, the first one posts and the other
    // nine only replace `latest`; deliver() then sees the newest. Done outside the mutex, so
    // posting never happens while it is held.
    if (!postPending.exchange(true)) poster->post(onDeliver);
}

// An event names only a kind of object and its index. A removed object is erased at once; for a
// new or changed one its details are asked for again, and the answer handler stores them.
void SoundServer::Impl::subscription(pa_context* context, pa_subscription_event_type_t type,
                                     uint32_t index, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    auto& live = impl->live;
    // An index that is not in the map, such as an entry turned away at the cap, changes nothing
    // and is not published.
    auto forget = [&](auto& map) {
        if (map.erase(index)) impl->publish();
    };
    pa_operation* o = nullptr;
    switch (facility) {
        case PA_SUBSCRIPTION_EVENT_SINK:
            if (removed) forget(live.sinks);
            else o = pa_context_get_sink_info_by_index(context, index, &Impl::sinkInfo<false>, self);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE:
            if (removed) forget(live.sources);
            else o = pa_context_get_source_info_by_index(context, index, &Impl::sourceInfo<false>, self);
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            if (removed) forget(live.sinkInputs);
            else
                o = pa_context_get_sink_input_info(context, index, &Impl::sinkInputInfo<false>, self);
            break;
        case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            if (removed) forget(live.sourceOutputs);
            else
                o = pa_context_get_source_output_info(context, index, &Impl::sourceOutputInfo<false>,
                                                      self);
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            // A server event concerns the server as a whole, the default devices among other
            // things, so there is no index to look up and no removal.
            o = pa_context_get_server_info(context, &Impl::serverInfo<false>, self);
            break;
        default:
            break;
    }
    if (o) pa_operation_unref(o);
}

template <bool First>
void SoundServer::Impl::serverInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* impl = static_cast<Impl*>(self);
    // A failed request comes without info; the defaults known so far then stay.
    if (info) {
        impl->live.defaultSink = SoundServerState::text(info->default_sink_name);
        impl->live.defaultSource = SoundServerState::text(info->default_source_name);
    }
    impl->publish();
    // One answer, no end marker: this part of the read is done either way.
    if (First) impl->listDone();
}

namespace {

// Adds or replaces the entry of `index`; a map at its cap takes no new entry.
template <class Map, class Value>
void store(Map& map, uint32_t index, Value value, size_t cap) {
    // Looked up before the cap is tested, so an object already in a full map still gets its
    // updates.
    auto it = map.find(index);
    if (it != map.end()) {
        it->second = std::move(value);
        return;
    }
    if (map.size() >= cap) return;
    map.emplace(index, std::move(value));
}

// Serves sinks and sources alike, since libpulse names these fields the same in both structs.
template <class Info>
SoundServerState::Device deviceFrom(const Info& info) {
    SoundServerState::Device device;
    device.index = info.index;
    device.name = SoundServerState::text(info.name);
    device.description = SoundServerState::text(info.description);
    device.bus = SoundServerState::text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS));
    device.formFactor =
        SoundServerState::text(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR));
    // A device without ports has no active one, and the two port fields keep their defaults.
    if (info.active_port) {
        device.activePort = SoundServerState::text(info.active_port->name);
        device.activePortType = info.active_port->type;
    }
    device.volumes = SoundServerState::volumes(info.volume.values, info.volume.channels);
    device.muted = info.mute != 0;
    return device;
}

}  // namespace

// libpulse calls this once for each sink and then once more with `eol` nonzero and no info. An
// error also comes as a nonzero `eol`, so a failed list still counts as answered and cannot block
// the first read.
template <bool First>
void SoundServer::Impl::sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (eol) {
        if (First) impl->listDone();
        return;
    }
    if (!info) return;
    auto device = deviceFrom(*info);
    device.monitorSource = SoundServerState::text(info->monitor_source_name);
    const std::string name = device.name;
    // Must be asked before store() puts the sink in, and the name must be copied before the device
    // is moved away.
    const bool added = !impl->live.sinks.contains(info->index);
    store(impl->live.sinks, info->index, std::move(device), SoundServerState::maxDevices);
    impl->publish();
    // A sink that appears later may be one a level stream is waiting for. During the first read
    // this is left to listDone(), as no stream can open yet.
    if (added && impl->synced) impl->openWantedLevels(name);
}

template <bool First>
void SoundServer::Impl::sourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (eol) {
        if (First) impl->listDone();
        return;
    }
    if (!info) return;
    auto device = deviceFrom(*info);
    // Only the monitor of a sink has a valid index here; other sources leave `monitorOf` unset.
    if (info->monitor_of_sink != PA_INVALID_INDEX) device.monitorOf = info->monitor_of_sink;
    store(impl->live.sources, info->index, std::move(device), SoundServerState::maxDevices);
    impl->publish();
}

template <bool First>
void SoundServer::Impl::sinkInputInfo(pa_context*, const pa_sink_input_info* info, int eol,
                                      void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (eol) {
        if (First) impl->listDone();
        return;
    }
    if (!info) return;
    // The sink the stream plays into becomes its device.
    store(impl->live.sinkInputs, info->index, impl->streamOf(*info, info->sink), SoundServerState::maxStreams);
    impl->publish();
}

template <bool First>
void SoundServer::Impl::sourceOutputInfo(pa_context*, const pa_source_output_info* info, int eol,
                                         void* self) {
    auto* impl = static_cast<Impl*>(self);
    if (eol) {
        if (First) impl->listDone();
        return;
    }
    if (!info) return;
    // The source the stream records from becomes its device.
    store(impl->live.sourceOutputs, info->index, impl->streamOf(*info, info->source),
          SoundServerState::maxStreams);
    impl->publish();
}

template <class Info>
SoundServerState::Stream SoundServer::Impl::streamOf(const Info& info, uint32_t device) {
    SoundServerState::Stream stream;
    stream.index = info.index;
    stream.device = device;
    stream.corked = info.corked != 0;
    // Some streams have no volume of their own. Their list stays empty, which readers take as
    // "cannot be set".
    if (info.has_volume) stream.volumes = SoundServerState::volumes(info.volume.values, info.volume.channels);
    stream.muted = info.mute != 0;
    streamFrom(stream, info.proplist);
    return stream;
}

void SoundServer::Impl::streamFrom(SoundServerState::Stream& stream, pa_proplist* properties) {
    // 0 stands for a process id that is missing or that processID() does not accept.
    stream.pid = SoundServerState::processID(
                     pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID))
                     .value_or(0);
    stream.applicationName =
        SoundServerState::text(pa_proplist_gets(properties, PA_PROP_APPLICATION_NAME));
    stream.binary =
        SoundServerState::text(pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY));
    stream.desktopEntry = desktopEntry(properties);
}

std::string SoundServer::Impl::desktopEntry(pa_proplist* properties) {
    // What the application says it is (a sandbox's id first), then the
    // program's own name, which many entries are named after.
    for (const char* key :
         {"pipewire.access.portal.app_id", PA_PROP_APPLICATION_ID,
          PA_PROP_APPLICATION_PROCESS_BINARY}) {
        const std::string candidate = SoundServerState::text(pa_proplist_gets(properties, key));
        // The name is checked before it becomes part of a file path, and the first candidate with
        // an existing entry wins. With none of the three the stream gets an empty entry name.
        if (SoundServerState::isEntryName(candidate) && entryExists(candidate)) return candidate;
    }
    return {};
}

bool SoundServer::Impl::entryExists(const std::string& name) {
    if (auto it = entries.find(name); it != entries.end()) return it->second;
    // The cache is emptied as a whole when it is full, which bounds its size without tracking the
    // age of names. Misses are remembered as well as hits.
    if (entries.size() >= kEntryCacheSize) entries.clear();
    bool found = false;
    for (const auto& folder : folders) {
        struct stat status;
        const auto file = folder / (name + ".desktop");
        // stat() follows links, so a link to a regular file counts as an entry, while a folder of
        // that name does not.
        if (::stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            found = true;
            break;
        }
    }
    entries[name] = found;
    return found;
}

// ------------------------------------------------------------ Commands

void SoundServer::Impl::command(Done done,
                                const std::function<pa_operation*(pa_context*, Operation*)>& call) {
    // Before start() and after halt() there is no loop to lock.
    if (!loop) return answer(std::move(done), false);
    pa_threaded_mainloop_lock(loop);
    if (!ready()) {
        answer(std::move(done), false);
    } else {
        auto* operation = new Operation{this, std::move(done)};
        // Listed before the call, so that from the moment it is sent lost() and halt() can find
        // and free it.
        operations.push_back(operation);
        if (pa_operation* o = call(context, operation)) {
            pa_operation_unref(o);
        } else {
            // No callback will come for a request that was not sent, so the operation is answered
            // and freed here.
            operations.remove(operation);
            answer(std::move(operation->done), false);
            delete operation;
        }
    }
    pa_threaded_mainloop_unlock(loop);
}

// Runs on the server's thread when the server has answered. The operation leaves the list before
// it is deleted, so lost() cannot free it a second time.
void SoundServer::Impl::operationDone(pa_context*, int success, void* userdata) {
    auto* operation = static_cast<Operation*>(userdata);
    Impl* impl = operation->impl;
    impl->operations.remove(operation);
    impl->answer(std::move(operation->done), success != 0);
    delete operation;
}

// Posts the answer to the main loop instead of calling it here, because callers may be on the
// server's thread or hold the loop's lock. An empty `done` means nobody asked to know.
void SoundServer::Impl::answer(Done done, bool success) {
    if (!done) return;
    poster->post([done = std::move(done), success] { done(success); });
}

namespace {

// Refuses an empty list and one with more channels than libpulse can hold; two values give a
// two-channel volume. Values above libpulse's maximum are lowered to it, as the validity check at
// the end would reject them.
bool toVolume(const std::vector<uint32_t>& volumes, pa_cvolume& out) {
    if (volumes.empty() || volumes.size() > PA_CHANNELS_MAX) return false;
    pa_cvolume_init(&out);
    out.channels = uint8_t(volumes.size());
    for (size_t i = 0; i < volumes.size(); ++i)
        out.values[i] = std::min<uint32_t>(volumes[i], PA_VOLUME_MAX);
    return pa_cvolume_valid(&out) != 0;
}

}  // namespace

using Operation = SoundServer::Impl::Operation;

void SoundServer::setSinkVolume(const std::string& sink, std::vector<uint32_t> volumes, Done done) {
    pa_cvolume volume;
    if (!toVolume(volumes, volume)) return impl_->answer(std::move(done), false);
    // The lambda may capture locals by reference because command() calls it before returning. The
    // request carries copies of the name and the volume, so neither has to live until the answer.
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_sink_volume_by_name(context, sink.c_str(), &volume,
                                                  &Impl::operationDone, operation);
    });
}

void SoundServer::setSinkMute(const std::string& sink, bool muted, Done done) {
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_sink_mute_by_name(context, sink.c_str(), muted, &Impl::operationDone,
                                                operation);
    });
}

void SoundServer::setSourceVolume(const std::string& source, std::vector<uint32_t> volumes,
                                  Done done) {
    pa_cvolume volume;
    if (!toVolume(volumes, volume)) return impl_->answer(std::move(done), false);
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_source_volume_by_name(context, source.c_str(), &volume,
                                                    &Impl::operationDone, operation);
    });
}

void SoundServer::setSourceMute(const std::string& source, bool muted, Done done) {
    // The source is addressed by name, so a name the server does not know is answered with false.
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_source_mute_by_name(context, source.c_str(), muted,
                                                  &Impl::operationDone, operation);
    });
}

void SoundServer::setDefaultSink(const std::string& sink, Done done) {
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_default_sink(context, sink.c_str(), &Impl::operationDone, operation);
    });
}

void SoundServer::setDefaultSource(const std::string& source, Done done) {
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_default_source(context, source.c_str(), &Impl::operationDone,
                                             operation);
    });
}

void SoundServer::setSinkInputVolume(uint32_t index, std::vector<uint32_t> volumes, Done done) {
    pa_cvolume volume;
    if (!toVolume(volumes, volume)) return impl_->answer(std::move(done), false);
    // If the stream has ended by the time the request arrives, the server refuses it and `done`
    // gets false.
    impl_->command(std::move(done), [&](pa_context* context, Operation* operation) {
        return pa_context_set_sink_input_volume(context, index, &volume, &Impl::operationDone,
                                                operation);
    });
}

// ------------------------------------------------------------ Level streams

void SoundServer::Impl::openWantedLevels(const std::string& sink) {
    // openLevels() fills in the stream but adds or removes no entry, so the loop over the map
    // stays valid.
    for (auto& [id, wanted] : levels)
        if (wanted.sink == sink && !wanted.stream) openLevels(id);
}

// Each early return leaves the request in `levels` without a stream. That is not an error: it is
// tried again when a sink of that name appears or a new connection has been read.
void SoundServer::Impl::openLevels(LevelsID id) {
    auto it = levels.find(id);
    if (it == levels.end() || it->second.stream || !ready()) return;
    const SoundServerState::Device* sink = live.sinkNamed(it->second.sink);
    if (!sink || sink->monitorSource.empty()) return;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(levelRate), uint8_t(levelChannels)};
    pa_stream* stream = pa_stream_new(context, kLevelsStreamName, &spec, nullptr);
    if (!stream) return;
    pa_stream_set_read_callback(stream, &Impl::levelsRead, this);
    pa_stream_set_state_callback(stream, &Impl::levelsState, this);
    pa_buffer_attr attributes;
    // For all but `fragsize`, -1 lets the server choose. A recording stream is governed by
    // `fragsize`, which is in bytes: frames times channels times four bytes for a float.
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(-1);
    attributes.prebuf = uint32_t(-1);
    attributes.minreq = uint32_t(-1);
    attributes.fragsize = levelFrames * levelChannels * sizeof(float);
    // The stream follows this one sink (a new default output gets a stream
    // of its own), and it never keeps the sound card from sleeping.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                         PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(stream, sink->monitorSource.c_str(), &attributes, flags) < 0) {
        // Callbacks come off first, so that releasing the stream cannot call back. `stream` in the
        // entry is still null, which keeps the request open for another try.
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return;
    }
    it->second.stream = stream;
}

// Closes the stream but keeps the request. Taking the callbacks off first keeps levelsState() from
// running for a stream that is being closed here.
void SoundServer::Impl::closeLevels(Levels& wanted) {
    if (!wanted.stream) return;
    pa_stream_set_read_callback(wanted.stream, nullptr, nullptr);
    pa_stream_set_state_callback(wanted.stream, nullptr, nullptr);
    pa_stream_disconnect(wanted.stream);
    pa_stream_unref(wanted.stream);
    wanted.stream = nullptr;
}

void SoundServer::Impl::levelsState(pa_stream* stream, void* self) {
    auto* impl = static_cast<Impl*>(self);
    const auto state = pa_stream_get_state(stream);
    // Only an ended stream matters here; the steps up to READY need no action.
    if (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED) return;
    // Its sink went away: the stream is opened again when a sink of that
    // name comes back.
    for (auto& [id, wanted] : impl->levels)
        if (wanted.stream == stream) impl->closeLevels(wanted);
}

// Runs on the server's thread with its lock held, including the call to `samples`. This is what
// makes SoundServer::closeLevels() wait for a block in progress.
void SoundServer::Impl::levelsRead(pa_stream* stream, size_t, void* self) {
    auto* impl = static_cast<Impl*>(self);
    Levels* wanted = nullptr;
    for (auto& [id, entry] : impl->levels)
        if (entry.stream == stream) wanted = &entry;
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        // No bytes means the buffer is empty, and then there is nothing to drop either. A hole is
        // different: it has no data but a size, and must be dropped to get past it.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
        // A hole (no data) is dropped like data.
        if (data && wanted && wanted->samples)
            wanted->samples(static_cast<const float*>(data), bytes / sizeof(float));
        // Peeking does not move on by itself; without the drop the next round would see the same
        // block again and the loop would not end.
        pa_stream_drop(stream);
    }
}

SoundServer::LevelsID SoundServer::openLevels(const std::string& sink, Samples samples) {
    VELKA_MAIN_THREAD(loop_);
    if (!impl_->loop) return 0;
    pa_threaded_mainloop_lock(impl_->loop);
    const LevelsID id = impl_->nextLevels++;
    impl_->levels[id] = {sink, std::move(samples), nullptr};
    // The id is valid even if no stream can be opened now, because the request stays registered
    // until closeLevels().
    impl_->openLevels(id);
    pa_threaded_mainloop_unlock(impl_->loop);
    return id;
}

void SoundServer::closeLevels(LevelsID id) {
    VELKA_MAIN_THREAD(loop_);
    if (!impl_->loop) return;
    // Once the lock is held no sample callback is running, and with the entry gone none will
    // follow, so the caller may free what the callback used.
    pa_threaded_mainloop_lock(impl_->loop);
    if (auto it = impl_->levels.find(id); it != impl_->levels.end()) {
        impl_->closeLevels(it->second);
        impl_->levels.erase(it);
    }
    pa_threaded_mainloop_unlock(impl_->loop);
}

// Counts the streams the server has accepted and that are running, which can be fewer than the
// requests made.
size_t SoundServer::openLevelStreams() const {
    if (!impl_->loop) return 0;
    pa_threaded_mainloop_lock(impl_->loop);
    size_t open = 0;
    for (const auto& [id, wanted] : impl_->levels)
        if (wanted.stream && pa_stream_get_state(wanted.stream) == PA_STREAM_READY) ++open;
    pa_threaded_mainloop_unlock(impl_->loop);
    return open;
}

// ------------------------------------------------------------ Owner

std::vector<std::filesystem::path> SoundServer::defaultApplicationFolders() {
    // The user's folder comes first: with HOME=/home/user and no XDG_DATA_HOME it is
    // /home/user/.local/share/applications. A relative path in any of these variables is passed
    // over.
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (home && *home == '/')
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    std::string dir;
    // Empty and relative parts are skipped: "/a::b:/c" adds /a/applications and /c/applications.
    while (std::getline(list, dir, ':'))
        if (!dir.empty() && dir.front() == '/')
            folders.emplace_back(std::filesystem::path(dir) / "applications");
    return folders;
}

// Connects to nothing yet; the thread and the connection come with start(). The guard on
// `onDeliver` makes a delivery that is still posted when this object goes do nothing.
SoundServer::SoundServer(rt::MainLoop& loop, std::optional<std::string> server,
                         std::optional<std::vector<std::filesystem::path>> applicationFolders)
    : loop_(loop), impl_(std::make_shared<Impl>()) {
    impl_->server = std::move(server);
    impl_->folders = applicationFolders ? std::move(*applicationFolders)
                                        : defaultApplicationFolders();
    impl_->poster = loop.poster();
    impl_->onDeliver = lifetime_.guard([this] { deliver(); });
}

SoundServer::~SoundServer() { halt(); }

void SoundServer::halt() {
    if (!impl_->loop) return;
    pa_threaded_mainloop_lock(impl_->loop);
    // Set under the lock, so that neither connect() nor scheduleRetry() begins anything new from
    // here on.
    impl_->stopping = true;
    if (impl_->retry) {
        impl_->api->time_free(impl_->retry);
        impl_->retry = nullptr;
    }
    for (auto& [id, wanted] : impl_->levels) impl_->closeLevels(wanted);
    impl_->levels.clear();
    if (impl_->context) {
        // Without this, the disconnect below would be reported to contextState() and handled as a
        // lost connection.
        pa_context_set_state_callback(impl_->context, nullptr, nullptr);
        pa_context_set_subscribe_callback(impl_->context, nullptr, nullptr);
        pa_context_disconnect(impl_->context);
        pa_context_unref(impl_->context);
        impl_->context = nullptr;
    }
    // Freed without an answer: commands still under way at this point never call their `done`. The
    // context is disconnected first, so no late reply can reach a freed operation.
    for (Impl::Operation* operation : impl_->operations) delete operation;
    impl_->operations.clear();
    // The lock must be released before the stop, which waits for the thread to end; the thread may
    // need the lock to get there.
    pa_threaded_mainloop_unlock(impl_->loop);
    pa_threaded_mainloop_stop(impl_->loop);
    pa_threaded_mainloop_free(impl_->loop);
    impl_->loop = nullptr;
}

// May be called by each user of the server, since a second call finds the loop and returns. True
// means that the thread runs, not that a server was found; that shows in the state later.
bool SoundServer::start() {
    VELKA_MAIN_THREAD(loop_);
    if (impl_->loop) return true;
    impl_->loop = pa_threaded_mainloop_new();
    if (!impl_->loop) return false;
    pa_threaded_mainloop_set_name(impl_->loop, "velka-sound");
    impl_->api = pa_threaded_mainloop_get_api(impl_->loop);
    // Held from before the thread starts until connect() is done, so the thread handles no event
    // of a half-made connection.
    pa_threaded_mainloop_lock(impl_->loop);
    if (pa_threaded_mainloop_start(impl_->loop) < 0) {
        pa_threaded_mainloop_unlock(impl_->loop);
        pa_threaded_mainloop_free(impl_->loop);
        impl_->loop = nullptr;
        return false;
    }
    impl_->connect();
    pa_threaded_mainloop_unlock(impl_->loop);
    return true;
}

// The handler stays registered as long as the returned pointer lives. Its deleter holds the entry
// and a lifetime token, so it may also be dropped after this object is gone.
std::shared_ptr<void> SoundServer::onChange(std::function<void()> handler) {
    auto entry = std::make_shared<Handler>(Handler{std::move(handler)});
    handlers_.push_back(entry);
    return std::shared_ptr<void>(entry.get(), [this, entry, token = lifetime_.token()](void*) {
        // Marks the entry first: a delivery in progress works on a copy of the list and would
        // otherwise still call it.
        entry->alive = false;
        if (token.expired()) return;
        std::erase(handlers_, entry);
    });
}

void SoundServer::deliver() {
    VELKA_MAIN_THREAD(loop_);
    // Cleared before `latest` is read. A change published after this line posts a new delivery;
    // with the order reversed, one that came between the read and the clear would be left waiting
    // for the next change.
    impl_->postPending.store(false);
    SoundServerState next;
    {
        std::lock_guard lock(impl_->mutex);
        next = impl_->latest;
    }
    // Changes can cancel out before they are delivered, such as a stream that came and went, and
    // then the handlers are not called.
    if (next == state_) return;
    // In place before the handlers run, because they read the new state from this object.
    state_ = std::move(next);
    // A handler may drop its own or another's token.
    auto handlers = handlers_;
    for (const auto& handler : handlers)
        if (handler->alive) handler->fn();
}

}  // namespace platform
