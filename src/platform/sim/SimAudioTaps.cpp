/*
 * Keeps taps, aggregate devices and input callbacks in maps, and feeds the running callbacks
 * blocks of a generated signal. Starting, stopping or destroying a callback sets its shared
 * running flag and then calls updateClock(), which keeps exactly one kind of clock: a main loop
 * timer, or in real time a timerfd on the queue of one running callback. Either clock leads to
 * renderBlock(), which asks the signal for samples at the playhead and hands them to post() for
 * the callbacks' queues. In real time mutex_ guards this state, while the callbacks themselves run
 * with it free.
 */
#include "platform/sim/SimAudioTaps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The status the service answers for an unknown object ('!obj').
constexpr AudioStatus kBadObject = 560947818;

// In real time the device wakes for two blocks at a time (every 21 ms at
// 48 kHz): each block still reaches the callback whole and in order, but
// the thread is woken half as often as a block lasts.
constexpr uint64_t kBlocksPerWake = 2;

}  // namespace

// The phase comes from the absolute time of each sample and nothing is kept between calls, so one
// block joins the next without a click whatever the block size.
SimAudioTaps::Signal SimAudioTaps::tone(double frequency, double amplitude) {
    return [frequency, amplitude](double start, double rate, std::span<float> samples) {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                                    (start + double(i) / rate)));
    };
}

// Needs a bpm above 0. The table holds one period at 48 kHz and at least one entry more, which the
// interpolation reads as the right neighbour of the last sample: at 120 bpm the period is 0.5 s,
// so 24000 + 1 entries.
SimAudioTaps::Signal SimAudioTaps::beats(double bpm, double amplitude) {
    const double period = 60.0 / bpm;
    // One beat (kick and hiss) is worked out once and then looked up.
    constexpr double rate = 48000;
    constexpr double hissHz = 6000;
    // Below 40 bpm the period is longer than 1.5 s and the kick is cut there. By then its envelope
    // is exp(-1.5 / 0.08), under a hundred millionth, so the cut cannot be heard.
    const double kickSeconds = std::min(period, 1.5);
    auto beat = std::make_shared<std::vector<float>>(size_t(std::ceil(period * rate)) + 1);
    for (size_t i = 0; i < beat->size(); ++i) {
        const double since = double(i) / rate;
        const double kick =
            since < kickSeconds
                ? std::exp(-since / 0.08) * std::sin(2 * std::numbers::pi * 55 * since)
                : 0.0;
        const double hiss = 0.02 * std::sin(2 * std::numbers::pi * hissHz * since);
        (*beat)[i] = float(amplitude * (kick + hiss));
    }
    // The table is held by a shared pointer, so copies of the signal share one table instead of
    // copying its samples.
    return [period, beat](double start, double sampleRate, std::span<float> samples) {
        // Where in the beat the block starts, then on by the table's share
        // of a sample.
        const double length = period * rate, step = rate / sampleRate;
        // Worked out afresh from the start time for each block, so rounding in the repeated
        // additions below cannot pile up over a long run. At 120 bpm a block starting at 1.3 s is
        // 0.3 s into its beat, table position 14400.
        double at = std::fmod(start, period) * rate;
        for (float& sample : samples) {
            // Keeps i + 1 inside the table even if rounding puts the position at the very end:
            // with 24001 entries, position 24000 gives i = 23999 and f = 1, which reads the last
            // entry.
            const size_t i = std::min(size_t(at), beat->size() - 2);
            const double f = at - double(i);
            sample = float((*beat)[i] + ((*beat)[i + 1] - (*beat)[i]) * f);
            at += step;
            // Subtracting the length, not setting 0, keeps the fraction of a sample, so the tempo
            // holds when the step is not whole, as at 44100 Hz.
            if (at >= length) at -= length;
        }
    };
}

SimAudioTaps::SimAudioTaps(rt::MainLoop& loop) : loop_(loop) {
    format.sampleRate = 48000;
    format.formatFlags = 0x1 | 0x8;  // float, packed
    format.channelsPerFrame = 2;
}

SimAudioTaps::~SimAudioTaps() { halt(); }

// The order counts. The clocks go first so that no new block is posted, then the flags drop so
// that queued blocks return without calling back, and drain() waits for a callback already under
// way.
void SimAudioTaps::halt() {
    clock_.invalidate();
    {
        std::lock_guard lock(mutex_);
        // The lock covers only this call. A tick needs the same mutex to finish, so waiting for
        // the queues below while holding it would never end.
        stopQueueClock();
    }
    // A tick under way on any queue that held the timer ends before this
    // goes (a queue may still run one after the timer's removal was queued).
    for (const auto& queue : clockQueues_) queue->sync([] {});
    for (auto& [id, proc] : procs_) *proc.running = false;
    drain();
}

// Nothing switches back to the main loop's clock. If a callback is already running, the timer on
// its queue starts here; otherwise the next start brings it.
void SimAudioTaps::useRealTime() {
    std::lock_guard lock(mutex_);
    realTime_ = true;
    clock_.invalidate();
    updateQueueClock();
}

// Called with mutex_ held. The timer stays with its host as long as that callback is registered
// and running; otherwise it is taken down and given to the running callback with the lowest id, or
// to none.
void SimAudioTaps::updateQueueClock() {
    if (queueClock_) {
        auto host = procs_.find(queueClock_->proc);
        if (host != procs_.end() && host->second.running->load()) return;
        stopQueueClock();
    }
    auto host = std::find_if(procs_.begin(), procs_.end(),
                             [](const auto& entry) { return entry.second.running->load(); });
    if (host == procs_.end()) return;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return;
    const double rate = format.sampleRate > 0 ? format.sampleRate : 48000;
    // Nanoseconds between wakes: 512 * 2 / 48000 s gives 21333333.
    const auto period = std::llround(blockFrames * kBlocksPerWake / rate * 1e9);
    itimerspec every{};
    every.it_interval.tv_sec = period / 1000000000;
    every.it_interval.tv_nsec = period % 1000000000;
    // The first expiry has to be set as well, because a timerfd whose it_value is zero is disarmed
    // and would never fire.
    every.it_value = every.it_interval;
    timerfd_settime(fd, 0, &every, nullptr);
    // The source id is shared by the task that adds the timer and the one that removes it. Both
    // run on this one serial queue in the order they were posted, so the removal sees the id the
    // adding stored.
    QueueClock clock{host->first, host->second.queue, fd,
                     std::make_shared<rt::SerialQueue::SourceId>(0)};
    clock.queue->async([this, queue = clock.queue.get(), fd, source = clock.source] {
        *source = queue->addSource(fd, POLLIN, [this, fd] { tick(fd); });
    });
    // Remembered, once for each queue, even after the timer moves on: halt() waits on these
    // queues, and the reference keeps a queue alive for tasks that hold only its raw pointer.
    if (std::find(clockQueues_.begin(), clockQueues_.end(), clock.queue) == clockQueues_.end())
        clockQueues_.push_back(clock.queue);
    queueClock_ = std::move(clock);
}

// Called with mutex_ held, and does not wait: a tick already waiting for the lock may still render
// after this returns. halt() therefore syncs the queues afterwards.
void SimAudioTaps::stopQueueClock() {
    if (!queueClock_) return;
    QueueClock clock = std::move(*queueClock_);
    queueClock_.reset();
    // Removed and closed on its queue, which may be polling it right now.
    clock.queue->async([queue = clock.queue.get(), fd = clock.fd, source = clock.source] {
        // The id is still 0 if the adding gave no source; then there is nothing to remove, but the
        // descriptor is closed all the same.
        if (*source) queue->removeSource(*source);
        ::close(fd);
    });
}

// Runs on the host callback's queue. The read answers how many periods have passed since the last
// one and resets that count. One period gives 2 blocks; a stall of 5 would give 10 and is held to
// 8, the rest being dropped.
void SimAudioTaps::tick(int fd) {
    uint64_t expirations = 0;
    // The descriptor does not block, so a wake with no expiry to collect fails here and renders
    // nothing.
    if (::read(fd, &expirations, sizeof expirations) != sizeof expirations) return;
    std::vector<std::function<void()>> blocks;
    {
        std::lock_guard lock(mutex_);
        // After a stall, a few blocks at once, not a flood.
        for (uint64_t i = 0; i < std::min<uint64_t>(expirations * kBlocksPerWake, 8); ++i)
            renderBlock();
        // Taken out under the lock and run after it, so a slow callback does not hold up a start
        // or stop on the main thread.
        blocks.swap(inline_);
    }
    for (auto& block : blocks) block();
}

// An operation never given a status counts as 0, so callers can test the answer directly and go on
// when it is 0.
AudioStatus SimAudioTaps::failure(Operation operation) const {
    auto it = failures_.find(operation);
    return it == failures_.end() ? 0 : it->second;
}

// Going back to frame 0 makes the new signal start at its own beginning, for instance on the first
// beat. An empty signal is allowed and gives silence.
void SimAudioTaps::play(Signal signal) {
    std::lock_guard lock(mutex_);
    signal_ = std::move(signal);
    playhead_ = 0;
}

size_t SimAudioTaps::runningCount() const {
    size_t n = 0;
    for (const auto& [id, proc] : procs_) n += proc.running->load() ? 1 : 0;
    return n;
}

// To be called after each change of a running flag, since it decides by the flags alone. In real
// time the caller must hold mutex_.
void SimAudioTaps::updateClock() {
    if (realTime_) {
        updateQueueClock();
        return;
    }
    if (runningCount() == 0) {
        clock_.invalidate();
        return;
    }
    // A clock already going is left alone, so a second callback joins the same blocks. It also
    // means that a format changed meanwhile does not alter the period until the clock next starts.
    if (clock_.isValid()) return;
    // 512 frames at 48000 Hz are about 10.7 ms.
    const double seconds = blockFrames / (format.sampleRate > 0 ? format.sampleRate : 48000);
    clock_ = loop_.every(rt::seconds(seconds), [this] { renderBlock(); });
}

// Uses the present value of format, not the copy kept with a tap. The caller holds mutex_ when a
// tick renders. The playhead moves on whether or not a signal is set.
void SimAudioTaps::renderBlock() {
    const double rate = format.sampleRate > 0 ? format.sampleRate : 48000;
    const uint32_t channels = std::max<uint32_t>(1, format.channelsPerFrame);
    const bool interleaved = !(format.formatFlags & StreamFormat::nonInterleavedFlag);
    std::vector<float> mono(blockFrames, 0.0f);
    if (signal_) signal_(double(playhead_) / rate, rate, mono);
    playhead_ += blockFrames;

    auto storage = std::make_shared<std::vector<std::vector<float>>>();
    if (interleaved) {
        // One buffer with the channels side by side: frame i fills the places from i * channels
        // on, so in stereo frame 3 lands in 6 and 7, and 512 frames make 1024 floats.
        std::vector<float> buffer(size_t(blockFrames) * channels);
        for (size_t i = 0; i < mono.size(); ++i)
            std::fill_n(buffer.begin() + ptrdiff_t(i * channels), channels, mono[i]);
        storage->push_back(std::move(buffer));
        post(storage, channels);
    } else {
        // Not interleaved means a buffer for each channel, all with the same samples, so each one
        // is announced as having 1 channel.
        for (uint32_t c = 0; c < channels; ++c) storage->push_back(mono);
        post(storage, 1);
    }
}

// Goes out at once, apart from any clock, and does not move the playhead. An entry that holds an
// empty vector is delivered just like an absent one: no data and size 0.
void SimAudioTaps::deliver(const std::vector<std::optional<std::vector<float>>>& buffers,
                           uint32_t channelsPerBuffer) {
    auto storage = std::make_shared<std::vector<std::vector<float>>>();
    for (const auto& b : buffers) storage->push_back(b.value_or(std::vector<float>{}));
    // An empty vector stands for a buffer without data.
    post(storage, channelsPerBuffer);
}

// Each queued block holds shared references to the samples, the callback and its flag, so it can
// still run after its entry has gone from procs_. All callbacks of one block get the same moment
// and read the same samples.
void SimAudioTaps::post(std::shared_ptr<std::vector<std::vector<float>>> storage,
                        uint32_t channelsPerBuffer) {
    const rt::WallTime now = loop_.wallNow();
    for (auto& [id, proc] : procs_) {
        if (!proc.running->load()) continue;
        // Counts deliveries, not rendered blocks: with two callbacks running, one block adds 2.
        ++delivered_;
        auto deliver = [storage, channelsPerBuffer, now, block = proc.block,
                        running = proc.running] {
            // Asked again on the queue, because the callback may have been stopped between posting
            // and running.
            if (!running->load()) return;
            std::vector<AudioBufferView> views;
            for (const auto& b : *storage)
                views.push_back({channelsPerBuffer, uint32_t(b.size() * sizeof(float)),
                                 b.empty() ? nullptr : b.data()});
            (*block)(views, now);
        };
        // A callback on the queue that is rendering must not run here, as the tick still holds
        // mutex_; it is set aside for the tick to run after unlocking.
        if (proc.queue->isCurrent())
            inline_.push_back(std::move(deliver));
        else
            proc.queue->async(std::move(deliver));
    }
}

// The queues are serial, so an empty task run with sync returns only after everything posted to
// that queue before it.
void SimAudioTaps::drain() {
    for (auto& [id, proc] : procs_) proc.queue->sync([] {});
}

// The tap keeps the format as it is now; changing format later affects what tapFormat() answers
// for later taps only. On an injected failure the output id is left untouched.
AudioStatus SimAudioTaps::createProcessTap(const TapDescription& description, AudioObjectID& tap) {
    if (auto status = failure(Operation::createTap)) return status;
    tap = nextObject_++;
    taps_[tap] = description;
    tapFormats_[tap] = format;
    return 0;
}

AudioStatus SimAudioTaps::destroyProcessTap(AudioObjectID tap) {
    if (auto status = failure(Operation::destroyTap)) return status;
    if (!taps_.erase(tap)) return kBadObject;
    tapFormats_.erase(tap);
    return 0;
}

AudioStatus SimAudioTaps::createAggregateDevice(const AggregateDeviceDescription& description,
                                                AudioObjectID& device) {
    if (auto status = failure(Operation::createAggregate)) return status;
    // Drawn from the same counter as the tap ids, so a device and a tap never share an id.
    device = nextObject_++;
    aggregates_[device] = description;
    return 0;
}

// Callbacks of the device are dropped even while running. Lowering the flag first matters, since
// blocks already queued hold it and outlive the entry. The clock is updated last because its host
// may be among those removed.
AudioStatus SimAudioTaps::destroyAggregateDevice(AudioObjectID device) {
    if (auto status = failure(Operation::destroyAggregate)) return status;
    std::unique_lock lock(mutex_);
    if (!aggregates_.erase(device)) return kBadObject;
    // The device's callbacks go with it.
    std::erase_if(procs_, [&](auto& entry) {
        if (entry.second.device != device) return false;
        *entry.second.running = false;
        return true;
    });
    updateClock();
    return 0;
}

AudioStatus SimAudioTaps::tapFormat(AudioObjectID tap, StreamFormat& out) const {
    if (auto status = failure(Operation::tapFormat)) return status;
    auto it = tapFormats_.find(tap);
    if (it == tapFormats_.end()) return kBadObject;
    out = it->second;
    return 0;
}

// The callback starts out stopped and gets nothing until startDevice(). The device must exist;
// otherwise the id is not handed out.
AudioStatus SimAudioTaps::createIOProc(AudioObjectID device, std::shared_ptr<rt::SerialQueue> queue,
                                       AudioInputBlock block, AudioIOProcID& proc) {
    if (auto status = failure(Operation::createIOProc)) return status;
    std::unique_lock lock(mutex_);
    if (!aggregates_.count(device)) return kBadObject;
    proc = nextProc_++;
    procs_[proc] = {device, std::move(queue), std::make_shared<AudioInputBlock>(std::move(block)),
                    std::make_shared<std::atomic<bool>>(false)};
    return 0;
}

// The callback must belong to the device named, or nothing changes. Like stopping, this does not
// wait for a callback under way.
AudioStatus SimAudioTaps::destroyIOProc(AudioObjectID device, AudioIOProcID proc) {
    if (auto status = failure(Operation::destroyIOProc)) return status;
    std::unique_lock lock(mutex_);
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return kBadObject;
    *it->second.running = false;
    procs_.erase(it);
    updateClock();
    return 0;
}

// The flag is raised before updateClock(), which looks for running callbacks. Starting one that
// already runs changes nothing.
AudioStatus SimAudioTaps::startDevice(AudioObjectID device, AudioIOProcID proc) {
    if (auto status = failure(Operation::startDevice)) return status;
    std::unique_lock lock(mutex_);
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return kBadObject;
    *it->second.running = true;
    updateClock();
    return 0;
}

// Returns without waiting, so a callback already past its flag check may still be running; drain()
// waits for it.
AudioStatus SimAudioTaps::stopDevice(AudioObjectID device, AudioIOProcID proc) {
    if (auto status = failure(Operation::stopDevice)) return status;
    std::unique_lock lock(mutex_);
    auto it = procs_.find(proc);
    if (it == procs_.end() || it->second.device != device) return kBadObject;
    *it->second.running = false;
    updateClock();
    return 0;
}

std::vector<SimControlEvent> SimAudioTaps::controlEvents() {
    using json = nlohmann::json;
    std::vector<SimControlEvent> events;
    events.push_back({"systemAudio",
                      "what the Mac plays, heard by the system audio tap: "
                      "{\"signal\":\"silence\"|\"tone\"|\"beats\", "
                      "\"frequency\" (440 Hz, tone), \"bpm\" (120, beats), \"amplitude\" (0.5)}",
                      [this](const json& request) -> json {
                          // All fields are read before the signal changes, also those the chosen
                          // signal does not use, so a refusal leaves the old signal playing.
                          const std::string kind =
                              simfield::optionalString(request, "signal").value_or("beats");
                          const double frequency =
                              simfield::optionalPositive(request, "frequency", 20000).value_or(440);
                          const double bpm =
                              simfield::optionalPositive(request, "bpm", 400).value_or(120);
                          const double amplitude =
                              simfield::optionalPositive(request, "amplitude", 1).value_or(0.5);
                          if (kind == "silence")
                              silence();
                          else if (kind == "tone")
                              play(tone(frequency, amplitude));
                          else if (kind == "beats")
                              play(beats(bpm, amplitude));
                          else
                              simfield::reject("signal", "\"silence\", \"tone\" or \"beats\"");
                          return json::object();
                      }});
    return events;
}

}  // namespace platform
