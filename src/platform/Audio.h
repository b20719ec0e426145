#pragma once
// The system's audio hardware as a tree of objects with properties, the way
// the platform's audio service exposes it: the system object lists the
// devices and names the default output; each device has properties by
// selector, scope and element, read and written as raw bytes.
//
// Guarantees:
// - A read answers absent where the service reports a non-zero status; a
//   property the object lacks is never read (`hasProperty` false).
// - Listeners run on the main thread after the change is visible to reads,
//   one call per changed property (a change of several properties calls
//   each property's listeners). Dropping a listener's token removes it; a
//   removed listener is never called again.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using AudioObjectID = uint32_t;
constexpr AudioObjectID kAudioSystemObject = 1;

constexpr uint32_t fourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

namespace audio {
// Selectors.
constexpr uint32_t defaultOutputDevice = fourCC("dOut");
constexpr uint32_t defaultInputDevice = fourCC("dIn ");
// The output for alerts and sound effects.
constexpr uint32_t defaultSystemOutputDevice = fourCC("sOut");
constexpr uint32_t devices = fourCC("dev#");
constexpr uint32_t streams = fourCC("stm#");
constexpr uint32_t name = fourCC("lnam");
constexpr uint32_t deviceUID = fourCC("uid ");
constexpr uint32_t transportType = fourCC("tran");
constexpr uint32_t dataSource = fourCC("ssrc");
constexpr uint32_t virtualMainVolume = fourCC("vmvc");
constexpr uint32_t volumeScalar = fourCC("volm");
constexpr uint32_t mute = fourCC("mute");
// Scopes.
constexpr uint32_t scopeGlobal = fourCC("glob");
constexpr uint32_t scopeInput = fourCC("inpt");
constexpr uint32_t scopeOutput = fourCC("outp");
constexpr uint32_t elementMain = 0;
// Transport types.
constexpr uint32_t transportBuiltIn = fourCC("bltn");
constexpr uint32_t transportBluetooth = fourCC("blue");
constexpr uint32_t transportBluetoothLE = fourCC("blea");
constexpr uint32_t transportAirPlay = fourCC("airp");
constexpr uint32_t transportDisplayPort = fourCC("dprt");
constexpr uint32_t transportHDMI = fourCC("hdmi");
constexpr uint32_t transportUSB = fourCC("usb ");
constexpr uint32_t transportVirtual = fourCC("virt");
// Data sources of built-in outputs.
constexpr uint32_t dataSourceHeadphones = fourCC("hdpn");
constexpr uint32_t dataSourceSpeakers = fourCC("ispk");
}  // namespace audio

struct AudioPropertyAddress {
    uint32_t selector = 0;
    uint32_t scope = audio::scopeGlobal;
    uint32_t element = audio::elementMain;
    bool operator==(const AudioPropertyAddress&) const = default;
};

class Audio {
public:
    using Bytes = std::vector<uint8_t>;
    using Listener = std::shared_ptr<void>;

    virtual ~Audio() = default;

    virtual bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) const = 0;
    virtual std::optional<uint32_t> dataSize(AudioObjectID object,
                                             const AudioPropertyAddress& address) const = 0;
    virtual std::optional<Bytes> data(AudioObjectID object,
                                      const AudioPropertyAddress& address) const = 0;
    // Absent when the settable question itself fails.
    virtual std::optional<bool> isSettable(AudioObjectID object,
                                           const AudioPropertyAddress& address) const = 0;
    // False on a non-zero status.
    virtual bool setData(AudioObjectID object, const AudioPropertyAddress& address,
                         const Bytes& bytes) = 0;
    // Absent when the registration fails.
    [[nodiscard]] virtual Listener addListener(AudioObjectID object,
                                               const AudioPropertyAddress& address,
                                               std::function<void()> handler) = 0;

    // Typed reads and writes over the raw ones (native byte order).
    std::optional<uint32_t> uint32(AudioObjectID object, const AudioPropertyAddress& address) const;
    std::optional<float> float32(AudioObjectID object, const AudioPropertyAddress& address) const;
    std::optional<std::string> string(AudioObjectID object,
                                      const AudioPropertyAddress& address) const;
    std::optional<std::vector<uint32_t>> uint32List(AudioObjectID object,
                                                    const AudioPropertyAddress& address) const;
    bool setUInt32(AudioObjectID object, const AudioPropertyAddress& address, uint32_t value);
    bool setFloat32(AudioObjectID object, const AudioPropertyAddress& address, float value);
};

}  // namespace platform
