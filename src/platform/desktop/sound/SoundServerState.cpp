/*
 * Reduces raw values from the sound server to bounded, checked ones and answers questions about a
 * filled state. The static readers share nothing and can run on any thread. The lookups by name
 * search the device maps, and `isPlaying` builds on them by matching streams to the sink's index.
 * `fraction` turns server units into 0...1, and `scaled` goes back through `volumeOf`.
 */
#include "platform/desktop/sound/SoundServerState.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

#include "rt/Text.h"

namespace platform {

namespace {

template <class Map>
const SoundServerState::Device* deviceNamed(const Map& devices, std::string_view name) {
    // The maps are keyed by the server's index, so a name takes a linear search, and of two equal
    // names the lower index wins. The pointer leads into the map and lasts only as long as its
    // entry.
    for (const auto& [index, device] : devices)
        if (device.name == name) return &device;
    return nullptr;
}

}  // namespace

const SoundServerState::Device* SoundServerState::sinkNamed(std::string_view name) const {
    return deviceNamed(sinks, name);
}

const SoundServerState::Device* SoundServerState::sourceNamed(std::string_view name) const {
    return deviceNamed(sources, name);
}

bool SoundServerState::isPlaying(std::string_view sinkName) const {
    const Device* sink = sinkNamed(sinkName);
    if (!sink) return false;
    return std::any_of(sinkInputs.begin(), sinkInputs.end(), [&](const auto& entry) {
        return entry.second.device == sink->index && !entry.second.corked;
    });
}

std::string SoundServerState::text(const char* value) {
    if (!value) return {};
    // Looking no further than the cap (and a character's worth) keeps a huge
    // text from being scanned whole.
    const size_t length = strnlen(value, maxText + 4);
    std::string valid = rt::toValidUtf8(std::string_view(value, length));
    if (valid.size() <= maxText) return valid;
    // Bytes of the form 10xxxxxx continue a character. With a three-byte character at bytes 255 to
    // 257, the cut moves from 256 back to 255 and drops it whole.
    size_t cut = maxText;
    while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
    valid.resize(cut);
    return valid;
}

std::optional<int> SoundServerState::processID(const char* value) {
    if (!value) return std::nullopt;
    const size_t length = strnlen(value, 16);
    // INT32_MAX has ten digits, so anything longer is out of range.
    if (length == 0 || length > 10) return std::nullopt;
    int64_t pid = 0;
    const auto [end, error] = std::from_chars(value, value + length, pid);
    // Parsing must use up the text, so "12a" fails; "-5" parses but fails the range.
    if (error != std::errc() || end != value + length || pid < 1 || pid > INT32_MAX)
        return std::nullopt;
    return static_cast<int>(pid);
}

std::vector<uint32_t> SoundServerState::volumes(const uint32_t* values, size_t count) {
    if (!values) return {};
    return std::vector<uint32_t>(values, values + std::min(count, maxChannels));
}

float SoundServerState::fraction(const std::vector<uint32_t>& volumes) {
    if (volumes.empty()) return 0;
    const uint32_t loudest = *std::max_element(volumes.begin(), volumes.end());
    return std::min(1.0f, static_cast<float>(double(loudest) / normVolume));
}

uint32_t SoundServerState::volumeOf(float fraction) {
    // Written as a negation so that NaN also gives 0 instead of reaching `lround`.
    if (!(fraction > 0)) return 0;
    return static_cast<uint32_t>(std::lround(double(std::min(fraction, 1.0f)) * normVolume));
}

std::vector<uint32_t> SoundServerState::scaled(const std::vector<uint32_t>& volumes,
                                               float fraction) {
    if (volumes.empty()) return {};
    const uint32_t target = volumeOf(fraction);
    const uint32_t loudest = *std::max_element(volumes.begin(), volumes.end());
    std::vector<uint32_t> out(volumes.size(), target);
    // Silent channels have no balance to keep, and the division below would be by zero.
    if (loudest == 0) return out;
    // For volumes {0x8000, 0x4000} and fraction 1, the target is 0x10000 and the result {0x10000,
    // 0x8000}.
    for (size_t i = 0; i < volumes.size(); ++i)
        out[i] = static_cast<uint32_t>(
            std::lround(double(volumes[i]) * double(target) / double(loudest)));
    return out;
}

bool SoundServerState::isEntryName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == '+';
    });
}

}  // namespace platform
