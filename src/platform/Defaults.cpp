/*
 * Builds a store's typed reads on its virtual `object` lookup, so a backend supplies only raw
 * values. The reads go through `typed`, except `doubleValue`, which tries two types, and
 * `stringArray`, which also checks the elements. Nothing is cached here, so each read asks the
 * store again.
 */
#include "platform/Defaults.h"

namespace platform {

// Wraps each string as a value of its own, so `stringArray` can read the list back; an empty list
// becomes an empty array, not an absent value.
DefaultsValue::DefaultsValue(const std::vector<std::string>& strings)
    : v_(Array(strings.begin(), strings.end())) {}

// The type counts too: integer 1 and double 1.0 are not equal.
bool DefaultsValue::operator==(const DefaultsValue& other) const {
    return v_ == other.v_;
}

namespace {
// `get` returns a pointer into the local `value`, so the result is copied out before that goes
// away.
template <class T, class Get>
std::optional<T> typed(const DefaultsStore& store, std::string_view key, Get get) {
    auto value = store.object(key);
    if (!value) return std::nullopt;
    if (const auto* p = get(*value)) return *p;
    return std::nullopt;
}
}  // namespace

std::optional<bool> DefaultsStore::boolean(std::string_view key) const {
    return typed<bool>(*this, key, [](const DefaultsValue& v) { return v.asBool(); });
}

std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const {
    return typed<std::int64_t>(*this, key, [](const DefaultsValue& v) { return v.asInteger(); });
}

std::optional<double> DefaultsStore::doubleValue(std::string_view key) const {
    auto value = object(key);
    if (!value) return std::nullopt;
    if (const auto* d = value->asDouble()) return *d;
    // A stored integer 3 reads as 3.0; beyond 2^53 the conversion can round.
    if (const auto* i = value->asInteger()) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const {
    return typed<std::string>(*this, key, [](const DefaultsValue& v) { return v.asString(); });
}

std::optional<DefaultsValue::Bytes> DefaultsStore::data(std::string_view key) const {
    return typed<DefaultsValue::Bytes>(*this, key,
                                       [](const DefaultsValue& v) { return v.asData(); });
}

std::optional<DefaultsValue::Array> DefaultsStore::array(std::string_view key) const {
    return typed<DefaultsValue::Array>(*this, key,
                                       [](const DefaultsValue& v) { return v.asArray(); });
}

std::optional<std::vector<std::string>> DefaultsStore::stringArray(std::string_view key) const {
    auto items = array(key);
    if (!items) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(items->size());
    for (const auto& item : *items) {
        const auto* s = item.asString();
        // One element of another type rejects the whole list: "a" followed by 1 gives none, not
        // just "a".
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

std::optional<DefaultsValue::Dictionary> DefaultsStore::dictionary(std::string_view key) const {
    return typed<DefaultsValue::Dictionary>(
        *this, key, [](const DefaultsValue& v) { return v.asDictionary(); });
}

}  // namespace platform
