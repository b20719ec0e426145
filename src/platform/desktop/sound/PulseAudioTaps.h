#pragma once
// The system audio tap on the session's sound server: what an output plays
// is heard on its sink's monitor source. A process tap and an aggregate
// device are bookkeeping here; the aggregate's main subdevice names the
// sink (its UID is the sink's name), and a started input callback gets the
// monitor's samples, `SoundServer::levelRate` Hz interleaved stereo floats,
// in blocks of about a thirtieth of a second.
//
// The callbacks run on the sound server's thread, one at a time and in
// order, as their queue would run them, and not on the queue: the block is
// analysed in microseconds, and a hop through a queue woke one more thread
// for every block.
//
// The monitor stream is open only while it is of use: while a callback is
// started and something plays into that sink (an uncorked stream). When the
// last stream stops or corks, the monitor stream is closed `idleClose`
// later (a gap between two tracks keeps it), so that nothing holds the
// sound card awake once playback ends.
//
// Guarantees (beyond `AudioTaps`'s):
// - The tap excludes nothing: the server's monitor carries every stream.
// - An aggregate device for a sink the server does not have is made (the
//   sink may come), and its stream opens once the sink is there and plays.
// - Destroying the object stops every callback first.
// - Main thread only (except the callbacks).
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "platform/AudioTap.h"
#include "platform/desktop/sound/SoundServer.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class PulseAudioTaps : public AudioTaps {
public:
    static constexpr rt::Duration idleClose = std::chrono::seconds(1);

    PulseAudioTaps(rt::MainLoop& loop, SoundServer& server);
    ~PulseAudioTaps() override;
    PulseAudioTaps(const PulseAudioTaps&) = delete;
    PulseAudioTaps& operator=(const PulseAudioTaps&) = delete;

    // Stops every callback, as `stopDevice` would, and returns once none
    // runs: for an exit, when workers must be quiet before the process's
    // exit handlers run.
    void halt();
    // Callbacks whose monitor stream is asked for now.
    size_t listeningCount() const;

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
        SoundServer::LevelsID levels = 0;  // 0: no stream asked for
        rt::WorkItem closing;
    };
    // Opens or closes each started callback's stream as playback asks.
    void update();
    void open(Proc& proc, const std::string& sink);
    void close(Proc& proc);

    rt::MainLoop& loop_;
    SoundServer& server_;
    std::map<AudioObjectID, TapDescription> taps_;
    std::map<AudioObjectID, std::string> aggregates_;  // the sink's name
    std::map<AudioIOProcID, Proc> procs_;
    AudioObjectID nextObject_ = 0x20000;
    AudioIOProcID nextProc_ = 1;
    std::shared_ptr<void> subscription_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
