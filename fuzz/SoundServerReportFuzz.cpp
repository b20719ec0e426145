// Arbitrary bytes as what the sound server reports (its devices' and
// streams' names, properties, volumes and process ids), read as the
// connection reads them and turned into the audio object tree, twice (the
// second time as a change).
//
// Holds for every report: reading neither crashes nor throws; every text is
// valid UTF-8 within the cap; process ids are positive; every listed device
// and process stands for something on the server; the defaults are listed
// devices or none; every volume shown lies within 0...1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/desktop/sound/SoundServerTree.h"
#include "rt/Text.h"

using fuzz::check;

namespace {

using platform::SoundServerState;
using platform::SoundServerTree;

// Takes bytes off the front of the input.
struct Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
    // A C string as the server's answer holds it, up to a zero byte.
    std::string raw() {
        std::string out;
        const size_t length = byte() * 8u;
        for (size_t i = 0; i < length && size > 0; ++i) out += char(byte());
        return out;
    }
    std::string text() { return SoundServerState::text(raw().c_str()); }
};

void checkText(const std::string& text) {
    check(text.size() <= SoundServerState::maxText && rt::isValidUtf8(text));
}

SoundServerState::Device device(Input& in, uint32_t index) {
    SoundServerState::Device d;
    d.index = index;
    d.name = in.text();
    d.description = in.text();
    d.bus = in.text();
    d.formFactor = in.text();
    d.activePort = in.text();
    d.activePortType = in.byte();
    std::vector<uint32_t> values(in.byte() % 40);
    for (auto& v : values) v = in.word();
    d.volumes = SoundServerState::volumes(values.data(), values.size());
    check(d.volumes.size() <= SoundServerState::maxChannels);
    d.muted = in.byte() & 1;
    if (in.byte() & 1) d.monitorOf = in.byte() % 4;
    d.monitorSource = in.text();
    for (const auto* t : {&d.name, &d.description, &d.bus, &d.formFactor, &d.activePort})
        checkText(*t);
    return d;
}

SoundServerState::Stream stream(Input& in, uint32_t index) {
    SoundServerState::Stream s;
    s.index = index;
    s.device = in.byte() % 4;
    s.corked = in.byte() & 1;
    const std::string pid = in.raw();
    s.pid = SoundServerState::processID(pid.c_str()).value_or(0);
    check(s.pid >= 0);
    s.applicationName = in.text();
    s.binary = in.text();
    const std::string entry = in.text();
    if (SoundServerState::isEntryName(entry)) s.desktopEntry = entry;
    return s;
}

SoundServerState state(Input& in) {
    SoundServerState s;
    s.connected = in.byte() & 1;
    s.defaultSink = in.text();
    s.defaultSource = in.text();
    for (uint32_t i = 0, n = in.byte() % 5; i < n; ++i) s.sinks[i] = device(in, i);
    for (uint32_t i = 0, n = in.byte() % 5; i < n; ++i) s.sources[i] = device(in, i);
    for (uint32_t i = 0, n = in.byte() % 6; i < n; ++i) s.sinkInputs[i] = stream(in, i);
    for (uint32_t i = 0, n = in.byte() % 6; i < n; ++i) s.sourceOutputs[i] = stream(in, i);
    return s;
}

template <class T>
std::vector<T> values(const SoundServerTree::Properties& tree, uint32_t object, uint32_t selector,
                      uint32_t scope = platform::audio::scopeGlobal, uint32_t element = 0) {
    auto it = tree.find({object, selector, scope, element});
    if (it == tree.end()) return {};
    std::vector<T> out(it->second.bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), it->second.bytes.data(), out.size() * sizeof(T));
    return out;
}

void checkTree(const SoundServerTree& tree, const SoundServerTree::Properties& properties) {
    using namespace platform::audio;
    const auto listed = values<uint32_t>(properties, platform::kAudioSystemObject, devices);
    for (uint32_t id : listed) check(tree.target(id).has_value());
    for (uint32_t selector : {defaultOutputDevice, defaultSystemOutputDevice, defaultInputDevice}) {
        const auto id = values<uint32_t>(properties, platform::kAudioSystemObject, selector);
        check(id.size() == 1);
        check(id[0] == 0 || std::find(listed.begin(), listed.end(), id[0]) != listed.end());
    }
    for (uint32_t process :
         values<uint32_t>(properties, platform::kAudioSystemObject, platform::fourCC("prs#"))) {
        auto target = tree.target(process);
        check(target && target->pid >= 1);
    }
    for (const auto& [slot, property] : properties) {
        const auto [object, selector, scope, element] = slot;
        (void)object;
        (void)scope;
        (void)element;
        if (selector != virtualMainVolume && selector != volumeScalar) continue;
        check(property.bytes.size() == sizeof(float));
        float v;
        std::memcpy(&v, property.bytes.data(), sizeof v);
        check(v >= 0 && v <= 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    SoundServerTree tree;
    const auto first = state(in);
    checkTree(tree, tree.build(first));
    const auto second = state(in);
    checkTree(tree, tree.build(second));
    for (const auto& [index, sink] : second.sinks)
        for (float f : {0.0f, 0.5f, 1.0f})
            for (uint32_t v : SoundServerState::scaled(sink.volumes, f))
                check(v <= SoundServerState::normVolume);
    return 0;
}
