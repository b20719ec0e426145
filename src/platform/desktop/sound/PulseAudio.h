#pragma once
// The session's sound server as the audio object tree (`Audio`): its sinks
// are the output devices, its sources (monitors left out) the input devices,
// its defaults the default output and input, and the processes that record
// from an input are the process objects (see `SoundServerTree` for how each
// property is made).
//
// Guarantees (beyond `Audio`'s):
// - Reads answer from the last state the server delivered, at once.
// - A write is sent to the server and shown at once, as the server will
//   report it (volumes on the server's own steps); its listeners are called
//   like those of an outside change. While writes to a device's volume, its
//   mute or a default are under way, the server's reports of that same value
//   are not shown (they would step back through the values of a slider
//   drag); once the last one is answered, the server's value is shown, which
//   undoes a refused write. A write answers false without a server, for an
//   object the server does not have, or for bytes of the wrong size.
// - A new default output is the server's default sink: the server moves the
//   streams that follow the default with it.
// - Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Audio.h"
#include "platform/desktop/sound/SoundServer.h"
#include "platform/desktop/sound/SoundServerTree.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class PulseAudio : public Audio {
public:
    // A stream that plays, with the application behind it.
    struct PlayingApplication {
        uint32_t stream = 0;
        int pid = 0;
        std::string name;
        std::string desktopEntry;
        std::string binary;
        float volume = 0;  // 0...1 of 100 %
        bool muted = false;
        bool operator==(const PlayingApplication&) const = default;
    };

    PulseAudio(rt::MainLoop& loop, SoundServer& server);
    ~PulseAudio() override;
    PulseAudio(const PulseAudio&) = delete;
    PulseAudio& operator=(const PulseAudio&) = delete;

    // The streams playing now that have a volume of their own, oldest first.
    std::vector<PlayingApplication> playingApplications() const;
    // Sets that stream's volume (0...1 of 100 %, its balance kept). False
    // when the server has no such stream.
    bool setApplicationVolume(uint32_t stream, float volume);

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
    // What a write holds back from the server's reports.
    enum class Held { volume, mute, defaultOutput, defaultInput };
    using HeldKey = std::pair<AudioObjectID, Held>;
    struct ListenerEntry {
        SoundServerTree::Slot slot;
        std::function<void()> handler;
        bool alive = true;
    };
    using Listeners = std::vector<std::shared_ptr<ListenerEntry>>;

    static std::optional<HeldKey> heldKeyOf(const SoundServerTree::Slot& slot);
    const SoundServerTree::Property* find(AudioObjectID object,
                                          const AudioPropertyAddress& address) const;
    // Reads the server's state into the tree, keeping held values.
    void apply();
    // Shows `next`, calling the listeners of every property that changed.
    void show(SoundServerTree::Properties next);
    // Sends a write; `held` is kept from the server's reports until it is
    // answered.
    SoundServer::Done holding(HeldKey held);
    bool writeVolume(AudioObjectID object, const AudioPropertyAddress& address, float value);
    bool writeMute(AudioObjectID object, const AudioPropertyAddress& address, bool muted);
    bool writeDefault(const AudioPropertyAddress& address, AudioObjectID device);

    rt::MainLoop& loop_;
    SoundServer& server_;
    SoundServerTree tree_;
    SoundServerTree::Properties properties_;
    std::map<HeldKey, int> held_;
    std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
    std::shared_ptr<void> subscription_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
