/*
 * Converts between the raw bytes of audio properties and typed values. The reads ask `hasProperty`
 * first, then fetch with `data` and convert; the writes pack the value and go straight to
 * `setData`, whose answer they return. A missing property, a failed read and a scalar of the wrong
 * size all come back as absent.
 */
#include "platform/Audio.h"

#include <cstring>

namespace platform {

namespace {

// A fixed-size value is read only when the service answers exactly its size:
// a shorter answer would leave bytes undefined, a longer one means the
// property holds something else.
template <class T>
std::optional<T> scalar(const std::optional<Audio::Bytes>& bytes) {
    // Only the size is checked, not the kind of value: a float property holding 1.0 read as
    // `uint32_t` gives its bit pattern, 1065353216.
    if (!bytes || bytes->size() != sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes->data(), sizeof(T));
    return value;
}

template <class T>
Audio::Bytes propertyBytesOf(T value) {
    Audio::Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

}  // namespace

std::optional<uint32_t> Audio::uint32(AudioObjectID object,
                                      const AudioPropertyAddress& address) const {
    if (!hasProperty(object, address)) return std::nullopt;
    return scalar<uint32_t>(data(object, address));
}

std::optional<float> Audio::float32(AudioObjectID object,
                                    const AudioPropertyAddress& address) const {
    if (!hasProperty(object, address)) return std::nullopt;
    return scalar<float>(data(object, address));
}

std::optional<std::string> Audio::string(AudioObjectID object,
                                         const AudioPropertyAddress& address) const {
    if (!hasProperty(object, address)) return std::nullopt;
    auto bytes = data(object, address);
    if (!bytes) return std::nullopt;
    // The bytes are taken as they are, and an empty answer gives a present, empty string.
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<uint32_t>> Audio::uint32List(AudioObjectID object,
                                                       const AudioPropertyAddress& address) const {
    if (!hasProperty(object, address)) return std::nullopt;
    auto bytes = data(object, address);
    if (!bytes) return std::nullopt;
    // Whole entries only: a trailing partial entry is not an id.
    std::vector<uint32_t> values(bytes->size() / sizeof(uint32_t));
    // An empty vector may have a null `data()`, which `memcpy` must not be given even for zero
    // bytes. With 10 bytes, two values are copied and the last 2 bytes dropped.
    if (!values.empty())
        std::memcpy(values.data(), bytes->data(), values.size() * sizeof(uint32_t));
    return values;
}

bool Audio::setUInt32(AudioObjectID object, const AudioPropertyAddress& address, uint32_t value) {
    return setData(object, address, propertyBytesOf(value));
}

bool Audio::setFloat32(AudioObjectID object, const AudioPropertyAddress& address, float value) {
    return setData(object, address, propertyBytesOf(value));
}

}  // namespace platform
