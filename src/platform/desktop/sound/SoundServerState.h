#pragma once
// What the sound server reports, as plain values: its sinks (outputs) and
// sources (inputs, monitors among them), the streams that play into sinks and
// record from sources, and the defaults. Filled on the sound server's thread
// from the server's answers, copied to the main thread whole.
//
// Everything here came from another process: texts are valid UTF-8 and cut
// to `maxText` bytes, volume lists hold at most `maxChannels` entries, and
// the maps never grow past `maxDevices` and `maxStreams` entries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct SoundServerState {
    // The server's 100 % ("PA_VOLUME_NORM"); volumes above it amplify.
    static constexpr uint32_t normVolume = 0x10000;
    static constexpr size_t maxText = 256;
    static constexpr size_t maxChannels = 32;
    static constexpr size_t maxDevices = 64;
    static constexpr size_t maxStreams = 256;

    // The server's port types that matter here ("pa_device_port_type_t").
    enum PortType : uint32_t {
        portUnknown = 0,
        portSpeaker = 2,
        portHeadphones = 3,
        portHeadset = 6,
        portHdmi = 10,
        portUsb = 14,
        portBluetooth = 15,
    };

    struct Device {
        uint32_t index = 0;
        std::string name;
        std::string description;
        std::string bus;         // "device.bus": "pci", "usb", "bluetooth", ...
        std::string formFactor;  // "device.form_factor": "internal", "headphone", ...
        std::string activePort;  // empty: the device has no ports
        uint32_t activePortType = portUnknown;
        std::vector<uint32_t> volumes;  // one per channel
        bool muted = false;
        // A source that monitors a sink names that sink's index; a sink
        // names its monitor source.
        std::optional<uint32_t> monitorOf;
        std::string monitorSource;
        bool operator==(const Device&) const = default;
    };

    struct Stream {
        uint32_t index = 0;
        uint32_t device = 0;  // the sink or the source
        bool corked = false;
        std::vector<uint32_t> volumes;  // empty: the stream has no volume of its own
        bool muted = false;
        int pid = 0;  // 0: unknown
        std::string applicationName;
        std::string binary;
        // The desktop entry id matched for the application; empty: none.
        std::string desktopEntry;
        bool operator==(const Stream&) const = default;
    };

    bool connected = false;
    std::string defaultSink;
    std::string defaultSource;
    std::map<uint32_t, Device> sinks;
    std::map<uint32_t, Device> sources;
    std::map<uint32_t, Stream> sinkInputs;
    std::map<uint32_t, Stream> sourceOutputs;

    bool operator==(const SoundServerState&) const = default;

    const Device* sinkNamed(std::string_view name) const;
    const Device* sourceNamed(std::string_view name) const;
    // Whether any stream plays, uncorked, into the sink of that name.
    bool isPlaying(std::string_view sinkName) const;

    // --- Readers of the server's values
    // Valid UTF-8, at most `maxText` bytes, cut at a character boundary;
    // empty for null.
    static std::string text(const char* value);
    // A process id written as decimal digits, 1...INT32_MAX; none for
    // anything else.
    static std::optional<int> processID(const char* value);
    // The first `maxChannels` volumes.
    static std::vector<uint32_t> volumes(const uint32_t* values, size_t count);
    // The loudest channel as a fraction of 100 %, at most 1; 0 for no channel.
    static float fraction(const std::vector<uint32_t>& volumes);
    // `volumes` scaled so that the loudest channel is at `fraction` (0...1)
    // of 100 % and the balance stays; all channels at that level when every
    // one is silent. Empty for no channel.
    static std::vector<uint32_t> scaled(const std::vector<uint32_t>& volumes, float fraction);
    static uint32_t volumeOf(float fraction);
    // A name that may stand for a desktop entry id ("org.gnome.Totem",
    // "firefox-esr"): letters, digits and ".-_+", not starting with a dot, at
    // most 200 bytes.
    static bool isEntryName(std::string_view name);
};

}  // namespace platform
