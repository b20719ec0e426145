#pragma once
// Process taps of the system's audio service: a tap on the mix of every
// process, a private aggregate device that carries it, and an input
// callback registered on that device that receives each block of tapped
// samples on a serial queue the caller owns.
//
// Guarantees:
// - Every operation answers the service's status: 0 for success, anything
//   else for a failure, in which case the out parameter is left alone.
// - Object ids are never 0.
// - The input callback runs only on the queue given at registration, one
//   block at a time, between `startDevice` and `stopDevice`; after
//   `stopDevice` returns no further call starts (a call already on the
//   queue may still finish). The buffers it is given are valid only during
//   the call.
// - Calls other than the input callback: main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "rt/MainLoop.h"
#include "rt/SerialQueue.h"

namespace platform {

using AudioStatus = int32_t;
using AudioIOProcID = uint64_t;

// A tap on a stereo mix of every process except `excludedProcesses`.
struct TapDescription {
    std::string uuid;
    std::string name;
    bool isPrivate = false;
    // 0: the tapped audio still plays.
    int muteBehavior = 0;
    std::vector<AudioObjectID> excludedProcesses;
};

struct AggregateTap {
    std::string uid;
    bool driftCompensation = false;
    bool operator==(const AggregateTap&) const = default;
};

struct AggregateDeviceDescription {
    std::string name;
    std::string uid;
    std::string mainSubdevice;
    bool isPrivate = false;
    bool isStacked = false;
    bool tapAutoStart = false;
    std::vector<std::string> subdevices;  // device UIDs
    std::vector<AggregateTap> taps;
};

// A stream's sample layout (the fields the meter uses).
struct StreamFormat {
    static constexpr uint32_t nonInterleavedFlag = 0x20;
    double sampleRate = 0;
    uint32_t formatFlags = 0;
    uint32_t channelsPerFrame = 0;
};

struct AudioBufferView {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    const void* data = nullptr;  // null: no data
};

// `now` is the moment the block is delivered.
using AudioInputBlock =
    std::function<void(const std::vector<AudioBufferView>& input, rt::WallTime now)>;

class AudioTaps {
public:
    virtual ~AudioTaps() = default;

    virtual AudioStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) = 0;
    virtual AudioStatus destroyProcessTap(AudioObjectID tap) = 0;
    virtual AudioStatus createAggregateDevice(const AggregateDeviceDescription& description,
                                              AudioObjectID& device) = 0;
    virtual AudioStatus destroyAggregateDevice(AudioObjectID device) = 0;
    // The tap's stream format.
    virtual AudioStatus tapFormat(AudioObjectID tap, StreamFormat& format) const = 0;
    // The service keeps the queue while the callback is registered.
    virtual AudioStatus createIOProc(AudioObjectID device, std::shared_ptr<rt::SerialQueue> queue,
                                     AudioInputBlock block, AudioIOProcID& proc) = 0;
    virtual AudioStatus destroyIOProc(AudioObjectID device, AudioIOProcID proc) = 0;
    virtual AudioStatus startDevice(AudioObjectID device, AudioIOProcID proc) = 0;
    virtual AudioStatus stopDevice(AudioObjectID device, AudioIOProcID proc) = 0;
};

}  // namespace platform
