#pragma once
// Process taps of a simulated Mac. Taps, aggregate devices and input
// callbacks are bookkeeping that tests inspect; a started aggregate device
// delivers the mix "playing" on the Mac: a generated signal (silence until
// one is played), rendered in blocks in the tap's format, one block every
// block duration of the main loop's clock, each posted to the callback's
// queue with the block's moment. Tests may also deliver raw buffer lists.
//
// Guarantees:
// - Failure injection: an operation given a status with `fail` answers it
//   (and changes nothing) until the status is set back to 0.
// - `drain()` returns once every block delivered so far has been processed.
// - After `stopDevice` no queued block starts its callback.
// - Main thread only (except the callbacks, which run on their queues, and
//   the device thread when asked for).
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/AudioTap.h"
#include "platform/sim/SimControlEvents.h"
#include "rt/MainLoop.h"

namespace platform {

class SimAudioTaps : public AudioTaps {
public:
    enum class Operation {
        createTap,
        destroyTap,
        createAggregate,
        destroyAggregate,
        tapFormat,
        createIOProc,
        destroyIOProc,
        startDevice,
        stopDevice
    };

    // The mixed signal, the same on every channel: fills `samples` with the
    // values (-1...1) from `start` seconds since playing began on, `rate`
    // samples a second. A block at a time: the device asks for 48,000
    // samples a second for as long as music plays.
    using Signal = std::function<void(double start, double rate, std::span<float> samples)>;
    static Signal tone(double frequency, double amplitude);
    // A kick drum at `bpm`: a decaying 55 Hz thump on every beat (the first
    // at 0 s) over a quiet 6 kHz hiss.
    static Signal beats(double bpm, double amplitude);

    static constexpr uint32_t blockFrames = 512;

    explicit SimAudioTaps(rt::MainLoop& loop);
    ~SimAudioTaps() override;
    SimAudioTaps(const SimAudioTaps&) = delete;
    SimAudioTaps& operator=(const SimAudioTaps&) = delete;

    // --- Test controls
    void fail(Operation operation, AudioStatus status) { failures_[operation] = status; }
    // The format every new tap has (48 kHz interleaved stereo floats).
    StreamFormat format;
    void play(Signal signal);
    void silence() { play(nullptr); }
    // One raw block to every running callback: a buffer per entry (absent:
    // no data), each of `channelsPerBuffer` channels.
    void deliver(const std::vector<std::optional<std::vector<float>>>& buffers,
                 uint32_t channelsPerBuffer);
    void drain();
    // Blocks come in real time at the device's pace, two at a time, from a
    // timer on the queue of a running callback (which then gets its blocks
    // without a thread hop), instead of from the main loop's clock: for the
    // running application, whose main thread is then not woken for every
    // block.
    // Tests keep the main loop's clock, which the virtual loop drives.
    void useRealTime();
    // Stops every running device, as `stopDevice` would, and returns once no
    // callback runs: for an exit, when workers must be quiet before the
    // process's exit handlers run.
    void halt();

    const std::map<AudioObjectID, TapDescription>& taps() const { return taps_; }
    const std::map<AudioObjectID, AggregateDeviceDescription>& aggregates() const {
        return aggregates_;
    }
    size_t ioProcCount() const { return procs_.size(); }
    size_t runningCount() const;
    // Blocks posted to callbacks so far.
    size_t deliveredBlocks() const { return delivered_; }

    // "systemAudio": the signal playing on the Mac.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

    // --- AudioTaps
    AudioStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) override;
    AudioStatus destroyProcessTap(AudioObjectID tap) override;
    AudioStatus createAggregateDevice(const AggregateDeviceDescription& description,
                                      AudioObjectID& device) override;
    AudioStatus destroyAggregateDevice(AudioObjectID device) override;
    AudioStatus tapFormat(AudioObjectID tap, StreamFormat& format) const override;
    AudioStatus createIOProc(AudioObjectID device, std::shared_ptr<rt::SerialQueue> queue,
                             AudioInputBlock block, AudioIOProcID& proc) override;
    AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus startDevice(AudioObjectID device, AudioIOProcID proc) override;
    AudioStatus stopDevice(AudioObjectID device, AudioIOProcID proc) override;

private:
    struct Proc {
        AudioObjectID device = 0;
        std::shared_ptr<rt::SerialQueue> queue;
        std::shared_ptr<AudioInputBlock> block;
        std::shared_ptr<std::atomic<bool>> running;
    };
    AudioStatus failure(Operation operation) const;
    void updateClock();
    void renderBlock();
    // Posts one block, whose floats are in `storage`, to every running callback.
    void post(std::shared_ptr<std::vector<std::vector<float>>> storage, uint32_t channelsPerBuffer);

    rt::MainLoop& loop_;
    std::map<Operation, AudioStatus> failures_;
    std::map<AudioObjectID, TapDescription> taps_;
    std::map<AudioObjectID, StreamFormat> tapFormats_;
    std::map<AudioObjectID, AggregateDeviceDescription> aggregates_;
    std::map<AudioIOProcID, Proc> procs_;
    AudioObjectID nextObject_ = 900;
    AudioIOProcID nextProc_ = 1;
    Signal signal_;
    uint64_t playhead_ = 0;  // frames rendered since the signal began
    size_t delivered_ = 0;
    rt::Timer clock_;
    // In real time: blocks are rendered under `mutex_`, which guards the
    // signal, the callbacks and the counters, on the queue of the callback
    // that hosts the timer.
    struct QueueClock {
        AudioIOProcID proc = 0;
        std::shared_ptr<rt::SerialQueue> queue;
        int fd = -1;  // a periodic timer
        std::shared_ptr<rt::SerialQueue::SourceId> source;  // set on the queue
    };
    void updateQueueClock();
    void stopQueueClock();
    void tick(int fd);
    bool realTime_ = false;
    std::optional<QueueClock> queueClock_;
    std::vector<std::shared_ptr<rt::SerialQueue>> clockQueues_;  // each that held the timer
    // Blocks for callbacks on the queue rendering them, run once the lock
    // is let go.
    std::vector<std::function<void()>> inline_;
    mutable std::mutex mutex_;
};

}  // namespace platform
