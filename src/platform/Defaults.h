#pragma once
// User defaults: small typed values kept per domain across launches.
//
// Guarantees:
// - A value keeps the type it was stored with (Boolean, 64-bit integer,
//   double, string, data bytes, array, dictionary). A typed read of a value of
//   another type gives none, so "not a Boolean" can be told from "absent". The
//   one widening is `doubleValue`, which also reads integers.
// - The standard store searches the application's own domain, then the global
//   domain; writes and removals touch only the application's domain, so a
//   removed key may still read through from the global domain. A suite store
//   searches the suite's domain, then the global domain.
// - Every store opened for the same domain shares the same values: a write
//   through one is seen at once through every other.
// - Stores are safe to use from any thread.
// - Nothing is announced when a value changes; callers that need to know
//   keep their own published state.
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class DefaultsValue {
public:
    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue, std::less<>>;
    enum class Type { boolean, integer, real, string, data, array, dictionary };

    DefaultsValue(bool b) : v_(b) {}
    template <std::integral I>
    requires(!std::same_as<I, bool>) DefaultsValue(I i) : v_(static_cast<std::int64_t>(i)) {}
    DefaultsValue(double d) : v_(d) {}
    DefaultsValue(float f) : v_(static_cast<double>(f)) {}
    DefaultsValue(std::string s) : v_(std::move(s)) {}
    DefaultsValue(std::string_view s) : v_(std::string(s)) {}
    DefaultsValue(const char* s) : v_(std::string(s)) {}
    DefaultsValue(Bytes b) : v_(std::move(b)) {}
    DefaultsValue(Array a) : v_(std::move(a)) {}
    DefaultsValue(Dictionary d) : v_(std::move(d)) {}
    DefaultsValue(const std::vector<std::string>& strings);

    Type type() const { return static_cast<Type>(v_.index()); }

    // The value when it has that type, else null.
    const bool* asBool() const { return std::get_if<bool>(&v_); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&v_); }
    const double* asDouble() const { return std::get_if<double>(&v_); }
    const std::string* asString() const { return std::get_if<std::string>(&v_); }
    const Bytes* asData() const { return std::get_if<Bytes>(&v_); }
    const Array* asArray() const { return std::get_if<Array>(&v_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&v_); }

    bool operator==(const DefaultsValue& other) const;

private:
    std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary> v_;
};

// The user defaults as one domain sees them.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    // The domain that writes go to.
    virtual const std::string& domain() const = 0;
    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;

    bool contains(std::string_view key) const { return object(key).has_value(); }
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<DefaultsValue::Bytes> data(std::string_view key) const;
    std::optional<DefaultsValue::Array> array(std::string_view key) const;
    // None unless the value is an array made only of strings.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<DefaultsValue::Dictionary> dictionary(std::string_view key) const;
};

// The user-defaults system: the standard store, named suites and the global
// domain.
class Defaults {
public:
    virtual ~Defaults() = default;

    virtual DefaultsStore& standard() = 0;
    // The domain every store falls back to (system-wide keys such as
    // "AppleIconAppearanceTheme").
    virtual DefaultsStore& global() = 0;
    // Opens the suite `name`; null when it cannot be opened (the application's
    // own domain, the global domain, or a name no domain can have). The store
    // lives as long as this object; opening a name twice gives the same store.
    virtual DefaultsStore* suite(std::string_view name) = 0;
};

}  // namespace platform
