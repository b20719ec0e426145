/*
 * Answers audio property reads and writes from an in-memory map keyed by object, selector, scope
 * and element, with raw bytes as values. Device changes, key presses, outside volume and mute
 * changes and the application's `setData` all end in `store`, which compares the bytes and posts a
 * call for each matching listener. Volume goes through `applyVolume`, which writes the virtual
 * main volume and the scalars together. Listener entries are shared between the list and the
 * tokens handed out, and posted calls hold them weakly, so either side may go away first.
 */
#include "platform/sim/SimAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

using namespace audio;

// Addresses used throughout this file. Scope and element are part of the map key, so a lookup
// under another scope or element finds a different property, or none.
constexpr AudioPropertyAddress kDevices{devices};
constexpr AudioPropertyAddress kDefaultOutput{defaultOutputDevice};
constexpr AudioPropertyAddress kDefaultSystemOutput{defaultSystemOutputDevice};
constexpr AudioPropertyAddress kDefaultInput{defaultInputDevice};
constexpr AudioPropertyAddress kName{name};
constexpr AudioPropertyAddress kUID{deviceUID};
constexpr AudioPropertyAddress kTransport{transportType};
constexpr AudioPropertyAddress kDataSource{dataSource, scopeOutput};
constexpr AudioPropertyAddress kVirtualMain{virtualMainVolume, scopeOutput};

constexpr AudioPropertyAddress scalarAt(uint32_t element) {
    return {volumeScalar, scopeOutput, element};
}
constexpr AudioPropertyAddress muteAt(uint32_t element) {
    return {mute, scopeOutput, element};
}
constexpr AudioPropertyAddress streamsOf(uint32_t scope) {
    return {streams, scope};
}

// Copies the value's object representation, so T must be trivially copyable. Strings and id lists
// have plain overloads below, which win over this template and copy the contents instead.
template <class T>
Audio::Bytes bytesOf(T value) {
    Audio::Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Reads a value back only when the size fits exactly: three bytes asked for as a float give
// nullopt, not a partly filled value. memcpy also avoids any alignment demand on the byte buffer.
template <class T>
std::optional<T> valueOf(const Audio::Bytes& bytes) {
    if (bytes.size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

// The characters alone, with no terminator, so the byte count is the string's length.
Audio::Bytes bytesOf(const std::string& text) {
    return Audio::Bytes(text.begin(), text.end());
}

Audio::Bytes bytesOf(const std::vector<AudioObjectID>& ids) {
    Audio::Bytes bytes(ids.size() * sizeof(AudioObjectID));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!ids.empty()) std::memcpy(bytes.data(), ids.data(), bytes.size());
    return bytes;
}

// Does not deal with NaN, whose comparisons are all false; `setVolume` and `setData` therefore
// refuse NaN before they clamp.
float clamp01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

// The system moves volume on a grid of sixteenths.
constexpr float kKeySteps = 16;

}  // namespace

// Creates the system object's properties up front. The device list starts empty and cannot be
// written through `setData`; the three defaults start at 0, meaning no device, and can. Adding a
// device does not make it a default: `setDefaultOutput` or `setDefaultInput` has to be called for
// that.
SimAudio::SimAudio(rt::MainLoop& loop) : loop_(loop) {
    properties_[key(kAudioSystemObject, kDevices)] = {};
    properties_[key(kAudioSystemObject, kDefaultOutput)] = {bytesOf(AudioObjectID(0)), true};
    properties_[key(kAudioSystemObject, kDefaultSystemOutput)] = {bytesOf(AudioObjectID(0)), true};
    properties_[key(kAudioSystemObject, kDefaultInput)] = {bytesOf(AudioObjectID(0)), true};
}

// Tokens may outlive this object, and each token's deleter keeps its entry alive. A posted call
// could then still lock its weak pointer, so the `alive` flag is what stops it.
SimAudio::~SimAudio() {
    // Posted calls that are still queued must find nothing to call.
    for (auto& entry : *listeners_) entry->alive = false;
}

SimAudio::DeviceSpec SimAudio::preset(Preset preset) {
    DeviceSpec spec;
    switch (preset) {
        case Preset::builtInSpeakers:
            spec.name = "MacBook Pro Speakers";
            spec.uid = "BuiltInSpeakerDevice";
            spec.transportType = transportBuiltIn;
            spec.dataSource = dataSourceSpeakers;
            spec.virtualMainVolume = 0.5f;
            spec.volumes = {{1, 0.5f}, {2, 0.5f}};
            spec.mutes = {{elementMain, false}};
            break;
        case Preset::airPods:
            spec.name = "AirPods Pro";
            spec.uid = "5C-52-30-A1-B2-C3:output";
            spec.transportType = transportBluetooth;
            spec.inputStreams = true;
            // Seven sixteenths, a point on the volume key grid; the built-in speakers (8/16) and
            // the Bluetooth speaker (10/16) start on it too.
            spec.virtualMainVolume = 0.4375f;
            spec.volumes = {{1, 0.4375f}, {2, 0.4375f}};
            spec.mutes = {{elementMain, false}};
            break;
        case Preset::bluetoothSpeaker:
            spec.name = "Living Room Speaker";
            spec.uid = "F4-4E-FD-10-20-30:output";
            spec.transportType = transportBluetoothLE;
            spec.virtualMainVolume = 0.625f;
            spec.volumes = {{elementMain, 0.625f}};
            spec.mutes = {{elementMain, false}};
            break;
        case Preset::hdmiDisplay:
            spec.name = "Conference Room TV";
            spec.uid = "HDMI-Display-1";
            spec.transportType = transportHDMI;
            break;
        case Preset::usbInterface:
            spec.name = "USB Audio Interface";
            spec.uid = "AppleUSBAudioEngine:Interface:1";
            spec.transportType = transportUSB;
            spec.inputStreams = true;
            // Unequal channels and no virtual main volume: the reported volume is the mean, (0.4 +
            // 0.6) / 2 = 0.5.
            spec.volumes = {{1, 0.4f}, {2, 0.6f}};
            spec.mutes = {{1, false}, {2, false}};
            break;
    }
    return spec;
}

// Writes the new device's properties straight into the map, not through `store`, so they are all
// present before the only notification, the one for the device list. Ids count up and are never
// reused, so an id kept from a removed device cannot come to mean a new one.
AudioObjectID SimAudio::addDevice(const DeviceSpec& spec) {
    AudioObjectID id = nextID_++;
    auto put = [&](const AudioPropertyAddress& address, Bytes bytes, bool settable = false) {
        properties_[key(id, address)] = {std::move(bytes), settable};
    };
    if (spec.name) put(kName, bytesOf(*spec.name));
    if (spec.uid) put(kUID, bytesOf(*spec.uid));
    if (spec.transportType) put(kTransport, bytesOf(*spec.transportType));
    // One made-up stream id for each direction, distinct per device: device 40 gets 641 for output
    // and 642 for input. `hasStreams` only looks at whether the bytes are non-empty.
    if (spec.outputStreams) put(streamsOf(scopeOutput), bytesOf(uint32_t(id * 16 + 1)));
    if (spec.inputStreams) put(streamsOf(scopeInput), bytesOf(uint32_t(id * 16 + 2)));
    if (spec.dataSource) put(kDataSource, bytesOf(*spec.dataSource), true);
    if (spec.virtualMainVolume)
        put(kVirtualMain, bytesOf(clamp01(*spec.virtualMainVolume)),
            spec.virtualMainVolumeSettable);
    for (auto [element, volume] : spec.volumes)
        put(scalarAt(element), bytesOf(clamp01(volume)), true);
    for (auto [element, muted] : spec.mutes) put(muteAt(element), bytesOf(uint32_t(muted)), true);
    devices_.push_back(id);
    publishDeviceList();
    return id;
}

AudioObjectID SimAudio::addDevice(Preset which) {
    AudioObjectID id = addDevice(preset(which));
    // A second device from the same preset replaces the first here. If that later one is removed,
    // `deviceFor` finds nothing, even while the earlier one is still in the list.
    presetDevices_[which] = id;
    return id;
}

std::optional<AudioObjectID> SimAudio::deviceFor(Preset preset) const {
    auto it = presetDevices_.find(preset);
    if (it == presetDevices_.end() || !exists(it->second)) return std::nullopt;
    return it->second;
}

// Compares whole names byte for byte, case included. When several devices share a name, the one
// added first wins.
std::optional<AudioObjectID> SimAudio::deviceNamed(const std::string& wanted) const {
    for (AudioObjectID id : devices_) {
        const Property* p = find(id, kName);
        if (p && p->bytes == bytesOf(wanted)) return id;
    }
    return std::nullopt;
}

void SimAudio::setName(AudioObjectID device, const std::string& name) {
    if (exists(device)) setProperty(device, kName, bytesOf(name));
}

void SimAudio::removeDevice(AudioObjectID device) {
    if (!exists(device)) return;
    // The properties and the list entry go before the defaults are replaced, so the search below
    // cannot pick the departing device again. Listeners registered on the device stay until their
    // tokens are dropped.
    std::erase_if(properties_,
                  [&](const auto& entry) { return std::get<0>(entry.first) == device; });
    std::erase(devices_, device);
    publishDeviceList();
    auto replace = [&](const AudioPropertyAddress& address, uint32_t scope) {
        const Property* current = find(kAudioSystemObject, address);
        // A default that points at another device is left alone.
        if (!current || valueOf<AudioObjectID>(current->bytes) != device) return;
        auto next = std::find_if(devices_.begin(), devices_.end(),
                                 [&](AudioObjectID id) { return hasStreams(id, scope); });
        storeUInt32(kAudioSystemObject, address, next != devices_.end() ? *next : 0);
    };
    replace(kDefaultOutput, scopeOutput);
    replace(kDefaultSystemOutput, scopeOutput);
    replace(kDefaultInput, scopeInput);
}

// The id is stored as given, without a look at the device's streams; 0 means no default output.
void SimAudio::setDefaultOutput(AudioObjectID device) {
    storeUInt32(kAudioSystemObject, kDefaultOutput, device);
    storeUInt32(kAudioSystemObject, kDefaultSystemOutput, device);
}

void SimAudio::setDefaultInput(AudioObjectID device) {
    storeUInt32(kAudioSystemObject, kDefaultInput, device);
}

AudioObjectID SimAudio::defaultOutput() const {
    const Property* p = find(kAudioSystemObject, kDefaultOutput);
    return p ? valueOf<AudioObjectID>(p->bytes).value_or(0) : 0;
}

// Rounds to the grid first, then steps. From 0.5: 8 + 1 = 9, so 0.5625. From 0.4: 6.4 rounds to 6,
// and one up gives 7/16 = 0.4375. At full volume 17 is clamped to 16, so the volume bytes stay
// equal and no volume listener is called.
void SimAudio::press(Key which) {
    AudioObjectID device = defaultOutput();
    auto current = volume(device);
    const Property* main = find(device, kVirtualMain);
    // A virtual main volume that is not settable does not count, but one volume scalar is enough.
    bool adjustable = (main && main->settable) || !scalarElements(device).empty();
    if (!current || !adjustable) return;
    float step = which == Key::volumeUp ? 1 : -1;
    float next = std::clamp(std::round(*current * kKeySteps) + step, 0.0f, kKeySteps) / kKeySteps;
    // Either key unmutes, volume down as well, and does so even when the volume is already at its
    // limit.
    if (muted(device).value_or(false)) setMuted(device, false);
    applyVolume(device, next);
}

// Changes the volume from outside: unlike `setData` it leaves no entry in `writes()`. Values
// beyond 0...1 are clamped, not refused.
bool SimAudio::setVolume(AudioObjectID device, float value) {
    const Property* main = find(device, kVirtualMain);
    if (std::isnan(value) || (!(main && main->settable) && scalarElements(device).empty()))
        return false;
    applyVolume(device, clamp01(value));
    return true;
}

// A main mute, where there is one, is the only one written; otherwise channels 1 and 2 are, as far
// as they exist. `muted` reads in the same order.
bool SimAudio::setMuted(AudioObjectID device, bool on) {
    if (find(device, muteAt(elementMain))) {
        storeUInt32(device, muteAt(elementMain), on);
        return true;
    }
    bool any = false;
    for (uint32_t element : {1u, 2u}) {
        if (!find(device, muteAt(element))) continue;
        storeUInt32(device, muteAt(element), on);
        any = true;
    }
    return any;
}

std::optional<float> SimAudio::volume(AudioObjectID device) const {
    if (const Property* p = find(device, kVirtualMain)) return valueOf<float>(p->bytes);
    return scalarVolume(device);
}

// Only channels 1 and 2 enter the mean, and an absent one is not counted: a device with channel 2
// alone reports that channel's volume.
std::optional<float> SimAudio::scalarVolume(AudioObjectID device) const {
    if (const Property* p = find(device, scalarAt(elementMain))) return valueOf<float>(p->bytes);
    float sum = 0;
    int count = 0;
    for (uint32_t element : {1u, 2u}) {
        const Property* p = find(device, scalarAt(element));
        if (!p) continue;
        sum += valueOf<float>(p->bytes).value_or(0);
        ++count;
    }
    if (count == 0) return std::nullopt;
    return sum / float(count);
}

// Without a main mute, the device counts as muted only when every channel mute present is on:
// channel 1 muted and channel 2 not gives false. With no mute at all the result is nullopt.
std::optional<bool> SimAudio::muted(AudioObjectID device) const {
    if (const Property* p = find(device, muteAt(elementMain)))
        return valueOf<uint32_t>(p->bytes) == 1u;
    std::optional<bool> all;
    for (uint32_t element : {1u, 2u}) {
        const Property* p = find(device, muteAt(element));
        if (p) all = all.value_or(true) && valueOf<uint32_t>(p->bytes) == 1u;
    }
    return all;
}

// Takes the first built-in device that has a data source. True means such a device was found, even
// if the source already had the wanted value and nobody is notified.
bool SimAudio::plugHeadphones(bool plugged) {
    for (AudioObjectID id : devices_) {
        const Property* transport = find(id, kTransport);
        if (!transport || valueOf<uint32_t>(transport->bytes) != transportBuiltIn) continue;
        if (!find(id, kDataSource)) continue;
        storeUInt32(id, kDataSource, plugged ? dataSourceHeadphones : dataSourceSpeakers);
        return true;
    }
    return false;
}

// Creates the property if needed, for any object id. The flag is set separately because `store`
// returns early on equal bytes; a change of the flag alone notifies nobody.
void SimAudio::setProperty(AudioObjectID object, const AudioPropertyAddress& address, Bytes bytes,
                           bool settable) {
    properties_[key(object, address)].settable = settable;
    store(object, address, std::move(bytes));
}

// Calls no listeners, and leaves those registered on the address in place.
void SimAudio::removeProperty(AudioObjectID object, const AudioPropertyAddress& address) {
    properties_.erase(key(object, address));
}

// Makes `data` and `dataSize` fail, while `hasProperty`, `isSettable` and writes go on working. It
// has no effect on a property that does not exist yet.
void SimAudio::failReads(AudioObjectID object, const AudioPropertyAddress& address, bool fail) {
    auto it = properties_.find(key(object, address));
    if (it != properties_.end()) it->second.readFails = fail;
}

// Affects later registrations only; listeners already registered keep being called. The address
// need not exist.
void SimAudio::failListenerRegistration(AudioObjectID object, const AudioPropertyAddress& address,
                                        bool fail) {
    if (fail)
        failingRegistrations_.insert(key(object, address));
    else
        failingRegistrations_.erase(key(object, address));
}

size_t SimAudio::listenerCount(AudioObjectID object, const AudioPropertyAddress& address) const {
    return std::count_if(listeners_->begin(), listeners_->end(), [&](const auto& entry) {
        return entry->object == object && entry->address == address;
    });
}

size_t SimAudio::listenerCount(AudioObjectID object) const {
    return std::count_if(listeners_->begin(), listeners_->end(),
                         [&](const auto& entry) { return entry->object == object; });
}

bool SimAudio::hasProperty(AudioObjectID object, const AudioPropertyAddress& address) const {
    return find(object, address) != nullptr;
}

std::optional<uint32_t> SimAudio::dataSize(AudioObjectID object,
                                           const AudioPropertyAddress& address) const {
    const Property* p = find(object, address);
    if (!p || p->readFails) return std::nullopt;
    return uint32_t(p->bytes.size());
}

std::optional<Audio::Bytes> SimAudio::data(AudioObjectID object,
                                           const AudioPropertyAddress& address) const {
    const Property* p = find(object, address);
    if (!p || p->readFails) return std::nullopt;
    return p->bytes;
}

std::optional<bool> SimAudio::isSettable(AudioObjectID object,
                                         const AudioPropertyAddress& address) const {
    const Property* p = find(object, address);
    if (!p) return std::nullopt;
    return p->settable;
}

bool SimAudio::setData(AudioObjectID object, const AudioPropertyAddress& address,
                       const Bytes& bytes) {
    // Recorded before the checks, so refused writes show up in `writes()` too.
    writes_.push_back({object, address, bytes});
    const Property* p = find(object, address);
    // The new value must have the size of the stored one, so a settable property keeps its type's
    // width.
    if (!p || !p->settable || p->bytes.size() != bytes.size()) return false;

    if (object == kAudioSystemObject) {
        auto id = valueOf<AudioObjectID>(bytes);
        uint32_t scope = address == kDefaultOutput ? scopeOutput : scopeInput;
        if (!id || !hasStreams(*id, scope)) return false;
        store(object, address, bytes);
        return true;
    }
    if (address.selector == virtualMainVolume) {
        auto value = valueOf<float>(bytes);
        if (!value || std::isnan(*value)) return false;
        applyVolume(object, clamp01(*value));
        return true;
    }
    // With both channels at 0.4375, writing 0.5625 to channel 1 leaves channel 2 alone and moves
    // the virtual main volume to the mean, 0.5.
    if (address.selector == volumeScalar) {
        auto value = valueOf<float>(bytes);
        if (!value || std::isnan(*value)) return false;
        storeFloat(object, address, clamp01(*value));
        // The virtual main volume follows the channels it stands for.
        if (find(object, kVirtualMain)) storeFloat(object, kVirtualMain, *scalarVolume(object));
        return true;
    }
    store(object, address, bytes);
    return true;
}

// Only the object has to exist, not the property, so a listener can wait for one that is added
// later. A null token means the registration failed.
Audio::Listener SimAudio::addListener(AudioObjectID object, const AudioPropertyAddress& address,
                                      std::function<void()> handler) {
    if (!exists(object) || failingRegistrations_.contains(key(object, address))) return nullptr;
    auto entry =
        std::make_shared<ListenerEntry>(ListenerEntry{object, address, std::move(handler)});
    listeners_->push_back(entry);
    std::weak_ptr<Listeners> weakList = listeners_;
    // The deleter owns the entry and holds the list only weakly, so a token dropped after this
    // object is gone just clears the flag. Clearing it also silences calls that are already
    // posted.
    return Listener(entry.get(), [weakList, entry](void*) {
        entry->alive = false;
        if (auto list = weakList.lock()) std::erase(*list, entry);
    });
}

SimAudio::Slot SimAudio::key(AudioObjectID object, const AudioPropertyAddress& address) {
    return {object, address.selector, address.scope, address.element};
}

const SimAudio::Property* SimAudio::find(AudioObjectID object,
                                         const AudioPropertyAddress& address) const {
    auto it = properties_.find(key(object, address));
    return it == properties_.end() ? nullptr : &it->second;
}

// Posts one call per matching listener for each change, without merging: two changes in a row mean
// two calls. A handler gets no value and has to read the current one itself.
void SimAudio::store(AudioObjectID object, const AudioPropertyAddress& address, Bytes bytes) {
    auto& property = properties_[key(object, address)];
    if (property.bytes == bytes) return;
    property.bytes = std::move(bytes);
    for (const auto& entry : *listeners_) {
        if (entry->object != object || !(entry->address == address)) continue;
        std::weak_ptr<ListenerEntry> weak = entry;
        loop_.post([weak] {
            auto live = weak.lock();
            if (live && live->alive) live->handler();
        });
    }
}

void SimAudio::storeFloat(AudioObjectID object, const AudioPropertyAddress& address, float value) {
    store(object, address, bytesOf(value));
}

void SimAudio::storeUInt32(AudioObjectID object, const AudioPropertyAddress& address,
                           uint32_t value) {
    store(object, address, bytesOf(value));
}

// The system object counts as existing although it is not in the device list, so listeners can be
// registered on it.
bool SimAudio::exists(AudioObjectID object) const {
    return object == kAudioSystemObject ||
           std::find(devices_.begin(), devices_.end(), object) != devices_.end();
}

bool SimAudio::hasStreams(AudioObjectID device, uint32_t scope) const {
    const Property* p = find(device, streamsOf(scope));
    return exists(device) && device != kAudioSystemObject && p && !p->bytes.empty();
}

// Returns a copy of the element numbers in ascending order, following the map's key order.
std::vector<uint32_t> SimAudio::scalarElements(AudioObjectID device) const {
    std::vector<uint32_t> elements;
    for (const auto& [slot, property] : properties_) {
        auto [object, selector, scope, element] = slot;
        if (object == device && selector == volumeScalar && scope == scopeOutput)
            elements.push_back(element);
    }
    return elements;
}

void SimAudio::applyVolume(AudioObjectID device, float value) {
    if (find(device, kVirtualMain)) storeFloat(device, kVirtualMain, value);
    for (uint32_t element : scalarElements(device)) storeFloat(device, scalarAt(element), value);
}

void SimAudio::publishDeviceList() {
    store(kAudioSystemObject, kDevices, bytesOf(devices_));
}

}  // namespace platform
