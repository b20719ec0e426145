/*
 * Feeds input callbacks with the samples a sink plays, by opening and closing level streams on the
 * sound server. A callback is created on an aggregate device, which stands for a sink name, and
 * startDevice() marks it running. From then on update(), run at each start and each server change,
 * opens its stream while the sink plays and closes it after an idle delay. The `running` flag is
 * shared with the sound thread and is cleared before a stream is closed.
 */
#include "platform/desktop/sound/PulseAudioTaps.h"

#include <vector>

namespace platform {

namespace {

// The status the audio service answers for an unknown object ('!obj').
constexpr AudioStatus kBadObject = 560947818;

}  // namespace

PulseAudioTaps::PulseAudioTaps(rt::MainLoop& loop, SoundServer& server)
    : loop_(loop), server_(server) {
    subscription_ = server_.onChange(lifetime_.guard([this] { update(); }));
    server_.start();
}

PulseAudioTaps::~PulseAudioTaps() {
    // The flag is cleared first so that a block arriving meanwhile does nothing; closing then
    // waits out one that already runs.
    for (auto& [id, proc] : procs_) {
        *proc.running = false;
        close(proc);
    }
}

void PulseAudioTaps::halt() {
    // The callbacks stay registered, but with `running` cleared update() passes them by.
    for (auto& [id, proc] : procs_) {
        *proc.running = false;
        close(proc);
    }
    // Closing a stream waits for a block in progress on the sound thread.
}

size_t PulseAudioTaps::listeningCount() const {
    size_t count = 0;
    for (const auto& [id, proc] : procs_) count += proc.levels != 0;
    return count;
}

AudioStatus PulseAudioTaps::createProcessTap(const TapDescription& description,
                                             AudioObjectID& tap) {
    // Taps and aggregate devices draw from one counter, so an id in one map is never also in the
    // other.
    tap = nextObject_++;
    taps_[tap] = description;
    return 0;
}

AudioStatus PulseAudioTaps::destroyProcessTap(AudioObjectID tap) {
    return taps_.erase(tap) ? 0 : kBadObject;
}

AudioStatus PulseAudioTaps::createAggregateDevice(const AggregateDeviceDescription& description,
                                                  AudioObjectID& device) {
    // The main subdevice wins; without one the first of the list is used, so an empty main with
    // {"a", "b"} gives "a". With neither there is no sink to name and the call fails.
    const std::string& sink =
        description.mainSubdevice.empty() && !description.subdevices.empty()
            ? description.subdevices.front()
            : description.mainSubdevice;
    if (sink.empty()) return kBadObject;
    device = nextObject_++;
    aggregates_[device] = sink;
    return 0;
}

AudioStatus PulseAudioTaps::destroyAggregateDevice(AudioObjectID device) {
    if (!aggregates_.erase(device)) return kBadObject;
    // The device's callbacks go with it.
    for (auto it = procs_.begin(); it != procs_.end();) {
        if (it->second.device != device) {
            ++it;
            continue;
        }
        *it->second.running = false;
        close(it->second);
        it = procs_.erase(it);
    }
    return 0;
}

AudioStatus PulseAudioTaps::tapFormat(AudioObjectID tap, StreamFormat& format) const {
    if (!taps_.contains(tap)) return kBadObject;
    format.sampleRate = SoundServer::levelRate;
    format.formatFlags = 0x1 | 0x8;  // float, packed, interleaved
    format.channelsPerFrame = SoundServer::levelChannels;
    return 0;
}

AudioStatus PulseAudioTaps::createIOProc(AudioObjectID device,
                                         std::shared_ptr<rt::SerialQueue> queue,
                                         AudioInputBlock block, AudioIOProcID& proc) {
    if (!aggregates_.contains(device) || !queue || !block) return kBadObject;
    // A new callback starts out stopped. Block and flag are shared pointers because the stream's
    // handler keeps its own references to them.
    proc = nextProc_++;
    procs_[proc] = {device, std::move(queue), std::make_shared<AudioInputBlock>(std::move(block)),
                    std::make_shared<std::atomic<bool>>(false)};
    return 0;
}

AudioStatus PulseAudioTaps::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return kBadObject;
    *it->second.running = false;
    close(it->second);
    procs_.erase(it);
    return 0;
}

AudioStatus PulseAudioTaps::startDevice(AudioObjectID device, AudioIOProcID proc) {
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return kBadObject;
    *it->second.running = true;
    // The flag must be set by now, since update() skips stopped callbacks. If the sink is already
    // playing, the stream is opened here and not at the next server change.
    update();
    return 0;
}

AudioStatus PulseAudioTaps::stopDevice(AudioObjectID device, AudioIOProcID proc) {
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return kBadObject;
    *it->second.running = false;
    // An explicit stop closes at once, without the idle delay.
    close(it->second);
    return 0;
}

void PulseAudioTaps::update() {
    const auto& state = server_.state();
    for (auto& [id, proc] : procs_) {
        if (!proc.running->load()) continue;
        const std::string& sink = aggregates_[proc.device];
        if (state.isPlaying(sink)) {
            // Playback that resumes within the delay, say 0.4 s after a track ended, cancels the
            // pending close and keeps the same stream.
            proc.closing.cancel();
            proc.closing = {};
            if (!proc.levels) open(proc, sink);
        } else if (proc.levels && !proc.closing) {
            // Armed once per pause: later server changes during the pause do not push it back. The
            // callback is looked up again by id because it may be destroyed before the timer
            // fires, and the sink is asked once more before closing.
            proc.closing = loop_.after(idleClose, lifetime_.guard([this, id = id] {
                auto it = procs_.find(id);
                if (it == procs_.end()) return;
                it->second.closing = {};
                if (!server_.state().isPlaying(aggregates_[it->second.device])) close(it->second);
            }));
        }
    }
}

void PulseAudioTaps::open(Proc& proc, const std::string& sink) {
    auto block = proc.block;
    auto running = proc.running;
    rt::MainLoop* loop = &loop_;
    // One buffer list for every block: the blocks come one at a time.
    std::vector<AudioBufferView> views(1);
    // The handler runs on the sound thread, so it captures shared pointers and never the Proc
    // itself. `count` is in floats, not frames: 960 floats are 480 stereo frames and 3840 bytes.
    proc.levels = server_.openLevels(
        sink, [block, running, loop, views](const float* samples, size_t count) mutable {
            if (!running->load() || count == 0) return;
            // The server's buffer is valid during this call, which is all the
            // block needs. The loop's wall clock is one any thread may read.
            views[0] = {SoundServer::levelChannels, uint32_t(count * sizeof(float)), samples};
            (*block)(views, loop->wallNow());
        });
}

// Also drops a pending idle close, and may be called again on a callback that has no stream.
void PulseAudioTaps::close(Proc& proc) {
    proc.closing.cancel();
    proc.closing = {};
    if (!proc.levels) return;
    server_.closeLevels(proc.levels);
    proc.levels = 0;
}

}  // namespace platform
