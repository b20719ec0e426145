/*
 * Answers property reads from a table built out of the sound server's state, and turns property
 * writes into server commands. Server changes arrive in apply(), which rebuilds the table and
 * hands it to show(); show() swaps it in and posts the calls of the listeners whose slots changed.
 * A write goes through setData() to a write helper, which marks the value as held, sends the
 * command and calls show() with the expected result. While a command is unanswered, apply() keeps
 * the held value as shown, and the last answer runs apply() again.
 */
#include "platform/desktop/sound/PulseAudio.h"

#include <cmath>
#include <cstring>

namespace platform {

namespace {

using namespace audio;
using Slot = SoundServerTree::Slot;

// A size other than T's gives none, so a short or long buffer is never read as a T. memcpy is used
// because the bytes need not be aligned for T.
template <class T>
std::optional<T> writtenValue(const Audio::Bytes& bytes) {
    if (bytes.size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

template <class T>
Audio::Bytes writtenBytes(T value) {
    Audio::Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// 1.2 becomes 1 and -0.1 becomes 0, but NaN fails both comparisons and comes out unchanged, so
// callers must test for NaN first.
float clamp01(float value) {
    return value < 0 ? 0.0f : value > 1 ? 1.0f : value;
}

}  // namespace

PulseAudio::PulseAudio(rt::MainLoop& loop, SoundServer& server) : loop_(loop), server_(server) {
    // Subscribed before the server is started, so its first delivery already finds this handler.
    // The guard ties the call to this object's lifetime.
    subscription_ = server_.onChange(lifetime_.guard([this] { apply(); }));
    properties_ = tree_.build(server_.state());
    server_.start();
}

PulseAudio::~PulseAudio() {
    // Calls already posted must find nothing to call.
    for (auto& entry : *listeners_) entry->alive = false;
}

// Maps a property slot to the value a write would hold, none for properties that follow the server
// at all times. Slots that one write changes together share a key: both default output selectors,
// and the main volume with every channel's volume. Scope and element therefore play no part.
std::optional<PulseAudio::HeldKey> PulseAudio::heldKeyOf(const Slot& slot) {
    const auto [object, selector, scope, element] = slot;
    (void)scope;
    (void)element;
    if (object == kAudioSystemObject) {
        if (selector == defaultOutputDevice || selector == defaultSystemOutputDevice)
            return HeldKey{object, Held::defaultOutput};
        if (selector == defaultInputDevice) return HeldKey{object, Held::defaultInput};
        return std::nullopt;
    }
    if (selector == virtualMainVolume || selector == volumeScalar)
        return HeldKey{object, Held::volume};
    if (selector == mute) return HeldKey{object, Held::mute};
    return std::nullopt;
}

void PulseAudio::apply() {
    SoundServerTree::Properties next = tree_.build(server_.state());
    if (!held_.empty()) {
        // A held value stays as written; the rest of its object follows the
        // server.
        for (auto& [slot, property] : next) {
            auto key = heldKeyOf(slot);
            if (!key || !held_.contains(*key)) continue;
            // Copies the whole old property over the new one. A held slot that was not shown
            // before has nothing to keep and takes the server's value.
            if (auto old = properties_.find(slot); old != properties_.end()) property = old->second;
        }
    }
    show(std::move(next));
}

// A slot counts as changed when it is new, gone or has other bytes; a change of `settable` alone
// calls nobody. Each slot enters `changed` at most once, so one call of show() calls a listener at
// most once.
void PulseAudio::show(SoundServerTree::Properties next) {
    std::vector<Slot> changed;
    for (const auto& [slot, property] : next) {
        auto old = properties_.find(slot);
        if (old == properties_.end() || old->second.bytes != property.bytes) changed.push_back(slot);
    }
    for (const auto& [slot, property] : properties_)
        if (!next.contains(slot)) changed.push_back(slot);
    properties_ = std::move(next);
    if (changed.empty()) return;
    // Weak references, so a listener dropped between the post and its run is skipped. Locking one
    // below also keeps the entry alive while its handler runs, even if the handler drops its own
    // listener.
    std::vector<std::weak_ptr<ListenerEntry>> called;
    for (const auto& entry : *listeners_)
        for (const Slot& slot : changed)
            if (entry->slot == slot) called.push_back(entry);
    if (called.empty()) return;
    // After every property of this change is in place, as the audio service
    // calls its listeners.
    loop_.post([called = std::move(called)] {
        for (const auto& weak : called) {
            auto entry = weak.lock();
            if (entry && entry->alive) entry->handler();
        }
    });
}

const SoundServerTree::Property* PulseAudio::find(AudioObjectID object,
                                                  const AudioPropertyAddress& address) const {
    auto it = properties_.find(SoundServerTree::slot(object, address));
    return it == properties_.end() ? nullptr : &it->second;
}

bool PulseAudio::hasProperty(AudioObjectID object, const AudioPropertyAddress& address) const {
    return find(object, address) != nullptr;
}

std::optional<uint32_t> PulseAudio::dataSize(AudioObjectID object,
                                             const AudioPropertyAddress& address) const {
    const auto* property = find(object, address);
    if (!property) return std::nullopt;
    return uint32_t(property->bytes.size());
}

std::optional<Audio::Bytes> PulseAudio::data(AudioObjectID object,
                                             const AudioPropertyAddress& address) const {
    const auto* property = find(object, address);
    if (!property) return std::nullopt;
    return property->bytes;
}

std::optional<bool> PulseAudio::isSettable(AudioObjectID object,
                                           const AudioPropertyAddress& address) const {
    const auto* property = find(object, address);
    if (!property) return std::nullopt;
    return property->settable;
}

// Counts the commands under way for one key. With two volume writes in a row the count is 2: the
// first answer lowers it to 1 and changes nothing, the second removes the key and apply() shows
// the server's value. Success and failure are treated alike, since the server's state is right in
// both cases.
SoundServer::Done PulseAudio::holding(HeldKey key) {
    ++held_[key];
    return lifetime_.guard([this, key](bool) {
        auto it = held_.find(key);
        if (it == held_.end() || --it->second > 0) return;
        held_.erase(it);
        apply();
    });
}

bool PulseAudio::setData(AudioObjectID object, const AudioPropertyAddress& address,
                         const Bytes& bytes) {
    // The current property sets the rules for the write: it must exist, be settable and have the
    // same size as the new bytes.
    const auto* property = find(object, address);
    if (!property || !property->settable || property->bytes.size() != bytes.size() ||
        !server_.state().connected)
        return false;
    if (object == kAudioSystemObject) {
        auto device = writtenValue<AudioObjectID>(bytes);
        return device && writeDefault(address, *device);
    }
    if (address.selector == virtualMainVolume || address.selector == volumeScalar) {
        auto value = writtenValue<float>(bytes);
        return value && !std::isnan(*value) && writeVolume(object, address, clamp01(*value));
    }
    if (address.selector == mute) {
        auto value = writtenValue<uint32_t>(bytes);
        return value && writeMute(object, address, *value != 0);
    }
    return false;
}

bool PulseAudio::writeDefault(const AudioPropertyAddress& address, AudioObjectID device) {
    auto target = tree_.target(device);
    // Both output selectors land here as `output`, and the device must be of the matching kind: a
    // source cannot become the default output.
    const bool output = address.selector != defaultInputDevice;
    if (!target || target->kind != (output ? SoundServerTree::Target::Kind::sink
                                           : SoundServerTree::Target::Kind::source))
        return false;
    // Works on a copy, because show() needs the old table in properties_ to find what changed.
    auto next = properties_;
    if (output) {
        server_.setDefaultSink(target->name, holding({kAudioSystemObject, Held::defaultOutput}));
        next[SoundServerTree::slot(kAudioSystemObject, {defaultOutputDevice})].bytes =
            writtenBytes(device);
        next[SoundServerTree::slot(kAudioSystemObject, {defaultSystemOutputDevice})].bytes =
            writtenBytes(device);
    } else {
        server_.setDefaultSource(target->name, holding({kAudioSystemObject, Held::defaultInput}));
        next[SoundServerTree::slot(kAudioSystemObject, {defaultInputDevice})].bytes =
            writtenBytes(device);
    }
    show(std::move(next));
    return true;
}

bool PulseAudio::writeVolume(AudioObjectID object, const AudioPropertyAddress& address,
                             float value) {
    auto target = tree_.target(object);
    if (!target) return false;
    const auto& state = server_.state();
    const bool sink = target->kind == SoundServerTree::Target::Kind::sink;
    const SoundServerState::Device* device =
        sink ? state.sinkNamed(target->name) : state.sourceNamed(target->name);
    if (!device || device->volumes.empty()) return false;
    std::vector<uint32_t> volumes;
    // Elements count channels from 1, so element 2 of a stereo device changes volumes[1] and
    // leaves volumes[0], while element 3 is refused. Element 0 scales the channels together
    // instead.
    if (address.selector == volumeScalar && address.element >= 1) {
        if (address.element > device->volumes.size()) return false;
        volumes = device->volumes;
        volumes[address.element - 1] = SoundServerState::volumeOf(value);
    } else {
        volumes = SoundServerState::scaled(device->volumes, value);
    }
    // The hold is taken before the command is sent, so no report of the server can slip in
    // between. The answer is posted to the loop and not run inside the call.
    auto done = holding({object, Held::volume});
    if (sink)
        server_.setSinkVolume(target->name, volumes, std::move(done));
    else
        server_.setSourceVolume(target->name, volumes, std::move(done));
    // Shown as the server will report it.
    auto next = properties_;
    // Computed from the volumes sent rather than from `value`: a write to one channel moves the
    // main volume too, and both slots must agree.
    const float main = SoundServerState::fraction(volumes);
    if (sink) {
        next[SoundServerTree::slot(object, {virtualMainVolume, scopeOutput})].bytes =
            writtenBytes(main);
        for (size_t channel = 0; channel < volumes.size(); ++channel)
            next[SoundServerTree::slot(object, {volumeScalar, scopeOutput, uint32_t(channel + 1)})]
                .bytes = writtenBytes(SoundServerState::fraction({volumes[channel]}));
    } else {
        next[SoundServerTree::slot(object, {volumeScalar, scopeInput})].bytes = writtenBytes(main);
    }
    show(std::move(next));
    return true;
}

bool PulseAudio::writeMute(AudioObjectID object, const AudioPropertyAddress& address, bool muted) {
    auto target = tree_.target(object);
    // A process object carries no mute of its own here.
    if (!target || target->kind == SoundServerTree::Target::Kind::process) return false;
    auto done = holding({object, Held::mute});
    if (target->kind == SoundServerTree::Target::Kind::sink)
        server_.setSinkMute(target->name, muted, std::move(done));
    else
        server_.setSourceMute(target->name, muted, std::move(done));
    auto next = properties_;
    // Any nonzero value written is shown as 1, so writing 5 and later reading the server's 1 makes
    // no second change.
    next[SoundServerTree::slot(object, address)].bytes = writtenBytes(uint32_t(muted ? 1 : 0));
    show(std::move(next));
    return true;
}

Audio::Listener PulseAudio::addListener(AudioObjectID object, const AudioPropertyAddress& address,
                                        std::function<void()> handler) {
    // As the audio service does, only objects that exist take listeners.
    if (object != kAudioSystemObject && !tree_.target(object)) return nullptr;
    auto entry = std::make_shared<ListenerEntry>(
        ListenerEntry{SoundServerTree::slot(object, address), std::move(handler)});
    listeners_->push_back(entry);
    // The list is held weakly because a listener may outlive this object; dropping it then only
    // clears its flag.
    std::weak_ptr<Listeners> weakList = listeners_;
    return Listener(entry.get(), [weakList, entry](void*) {
        entry->alive = false;
        if (auto list = weakList.lock()) std::erase(*list, entry);
    });
}

std::vector<PulseAudio::PlayingApplication> PulseAudio::playingApplications() const {
    std::vector<PlayingApplication> out;
    for (const auto& [index, stream] : server_.state().sinkInputs) {
        // A stream without its own volume has no channels to average or scale, so it is left out.
        if (stream.volumes.empty()) continue;
        out.push_back({index, stream.pid, stream.applicationName, stream.desktopEntry,
                       stream.binary, SoundServerState::fraction(stream.volumes), stream.muted});
    }
    return out;
}

// Unlike the device writes, this one holds nothing and shows nothing early: playingApplications()
// gives the new volume once the server has reported it.
bool PulseAudio::setApplicationVolume(uint32_t stream, float volume) {
    const auto& inputs = server_.state().sinkInputs;
    auto it = inputs.find(stream);
    if (std::isnan(volume) || it == inputs.end() || it->second.volumes.empty()) return false;
    server_.setSinkInputVolume(stream, SoundServerState::scaled(it->second.volumes, clamp01(volume)));
    return true;
}

}  // namespace platform
