#pragma once
// The audio hardware of a simulated Mac: the system object (device list,
// default output, system output and input) and devices, each a set of properties held as
// raw bytes, any of which may be absent. Tests and the simulation control
// change it the way the system would (a volume key, headphones in the jack,
// another output chosen), and the application reads and writes it through
// `Audio`.
//
// Guarantees:
// - A property whose bytes change calls its listeners, each posted on the
//   main loop after every property of that change is written, so a listener
//   that reads sees the whole change. Writing equal bytes calls nobody.
// - A listener whose token is dropped is never called again, even when its
//   call was already posted.
// - The application's own writes (`setData`) notify like outside changes do,
//   as the real service does, and are recorded in order (`writes()`).
// - Volume is kept coherent like the real system keeps it: writing the
//   virtual main volume moves every volume scalar of the device with it;
//   writing one scalar moves the virtual main volume to the device's volume.
// - Failure injection: reads of one address fail (`failReads`), listener
//   registrations on one address fail (`failListenerRegistration`).
// - Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Audio.h"
#include "platform/sim/SimControl.h"
#include "rt/MainLoop.h"

namespace platform {

class SimAudio : public Audio {
public:
    enum class Preset { builtInSpeakers, airPods, bluetoothSpeaker, hdmiDisplay, usbInterface };
    enum class Key { volumeUp, volumeDown };

    // What a device offers; an absent field is a property the device lacks.
    struct DeviceSpec {
        std::optional<std::string> name;
        std::optional<std::string> uid;
        std::optional<uint32_t> transportType;
        bool outputStreams = true;
        bool inputStreams = false;
        std::optional<uint32_t> dataSource;  // output scope
        std::optional<float> virtualMainVolume;
        bool virtualMainVolumeSettable = true;
        std::map<uint32_t, float> volumes;  // output volume scalar by element
        std::map<uint32_t, bool> mutes;     // output mute by element
    };

    struct Write {
        AudioObjectID object = 0;
        AudioPropertyAddress address;
        Bytes bytes;
        bool operator==(const Write&) const = default;
    };

    explicit SimAudio(rt::MainLoop& loop);
    ~SimAudio() override;
    SimAudio(const SimAudio&) = delete;
    SimAudio& operator=(const SimAudio&) = delete;

    // --- Devices
    // The built-in speakers have a headphone jack (data source "ispk" or
    // "hdpn"), virtual main volume and two channel scalars; the AirPods and
    // the Bluetooth speaker the same without the jack; the HDMI display has
    // no volume and no mute; the USB interface has only channel volumes and
    // channel mutes.
    static DeviceSpec preset(Preset preset);
    // Adds a device at the end of the device list (listeners of the list are
    // called). Returns its id.
    AudioObjectID addDevice(const DeviceSpec& spec);
    AudioObjectID addDevice(Preset preset);
    // The device made last from `preset`, if it is still there.
    std::optional<AudioObjectID> deviceFor(Preset preset) const;
    std::optional<AudioObjectID> deviceNamed(const std::string& name) const;
    // Renames a device (its name's listeners are called).
    void setName(AudioObjectID device, const std::string& name);
    // Takes the device away; when it was a default, the first remaining
    // device with streams of that direction becomes the default (else 0).
    void removeDevice(AudioObjectID device);
    // The system output (alerts) follows the default output.
    void setDefaultOutput(AudioObjectID device);
    void setDefaultInput(AudioObjectID device);
    AudioObjectID defaultOutput() const;

    // --- Changes from outside the application
    // A volume key: the default output's volume moves one sixteenth (on the
    // sixteenths grid) and a muted output is unmuted, as the system does. An
    // output without a volume does not change.
    void press(Key key);
    // Another application or the menu bar sets the volume (0...1) or mute of
    // a device. False when the device has no such control.
    bool setVolume(AudioObjectID device, float volume);
    bool setMuted(AudioObjectID device, bool muted);
    // The volume the system would report for the device (the virtual main
    // volume, else the main scalar, else the mean of the channels).
    std::optional<float> volume(AudioObjectID device) const;
    std::optional<bool> muted(AudioObjectID device) const;
    // Headphones in (or out of) the built-in jack: the built-in output's data
    // source changes. False when there is no built-in output with a jack.
    bool plugHeadphones(bool plugged = true);

    // --- The raw store
    void setProperty(AudioObjectID object, const AudioPropertyAddress& address, Bytes bytes,
                     bool settable = false);
    void removeProperty(AudioObjectID object, const AudioPropertyAddress& address);
    void failReads(AudioObjectID object, const AudioPropertyAddress& address, bool fail = true);
    void failListenerRegistration(AudioObjectID object, const AudioPropertyAddress& address,
                                  bool fail = true);
    // Listeners registered on the address and not yet removed.
    size_t listenerCount(AudioObjectID object, const AudioPropertyAddress& address) const;
    // Listeners registered on the object, any address.
    size_t listenerCount(AudioObjectID object) const;
    const std::vector<Write>& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

    // The control events: "volume", "mute", "volumeKey", "outputDevice",
    // "headphones". Each handler checks the whole request before it changes
    // anything and refuses with SimControl::BadRequest.
    struct ControlEvent {
        std::string name;
        std::string summary;
        SimControl::Handler handler;
    };
    std::vector<ControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        for (auto& event : controlEvents())
            control.add(std::move(event.name), std::move(event.summary), std::move(event.handler));
    }

    // --- Audio
    bool hasProperty(AudioObjectID object, const AudioPropertyAddress& address) const override;
    std::optional<uint32_t> dataSize(AudioObjectID object,
                                     const AudioPropertyAddress& address) const override;
    std::optional<Bytes> data(AudioObjectID object,
                              const AudioPropertyAddress& address) const override;
    std::optional<bool> isSettable(AudioObjectID object,
                                   const AudioPropertyAddress& address) const override;
    bool setData(AudioObjectID object, const AudioPropertyAddress& address,
                 const Bytes& bytes) override;
    Listener addListener(AudioObjectID object, const AudioPropertyAddress& address,
                         std::function<void()> handler) override;

private:
    using Slot = std::tuple<AudioObjectID, uint32_t, uint32_t, uint32_t>;
    struct Property {
        Bytes bytes;
        bool settable = false;
        bool readFails = false;
    };
    struct ListenerEntry {
        AudioObjectID object;
        AudioPropertyAddress address;
        std::function<void()> handler;
        bool alive = true;
    };
    using Listeners = std::vector<std::shared_ptr<ListenerEntry>>;

    static Slot key(AudioObjectID object, const AudioPropertyAddress& address);
    const Property* find(AudioObjectID object, const AudioPropertyAddress& address) const;
    // Stores the bytes; calls the address's listeners when they changed.
    void store(AudioObjectID object, const AudioPropertyAddress& address, Bytes bytes);
    void storeFloat(AudioObjectID object, const AudioPropertyAddress& address, float value);
    void storeUInt32(AudioObjectID object, const AudioPropertyAddress& address, uint32_t value);
    bool exists(AudioObjectID object) const;
    bool hasStreams(AudioObjectID device, uint32_t scope) const;
    std::vector<uint32_t> scalarElements(AudioObjectID device) const;
    // The main scalar, else the mean of the channels.
    std::optional<float> scalarVolume(AudioObjectID device) const;
    void applyVolume(AudioObjectID device, float volume);
    void publishDeviceList();

    rt::MainLoop& loop_;
    std::map<Slot, Property> properties_;
    std::vector<AudioObjectID> devices_;
    std::map<Preset, AudioObjectID> presetDevices_;
    std::set<Slot> failingRegistrations_;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    std::vector<Write> writes_;
    AudioObjectID nextID_ = 40;
};

}  // namespace platform
