#pragma once
// Property lists as other applications write them (notification records,
// bundles' information files), decoded from any of the three serialisations
// the system writes or accepts: binary ("bplist00"), XML (read by libplist),
// and the old ASCII (OpenStep) form, including its strings-file variant
// (key = value; pairs without the outer braces).
//
// Decoding never throws (not even when memory runs out) and never trusts the
// input: nesting deeper than `PlistValue::maxDepth` is refused rather than
// recursed into (XML is measured before libplist sees it), a binary list
// whose shared objects would decode to more than a million values or 64 MiB
// is refused, and any malformed input gives no value.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace platform {

// Seconds since the reference date 2001-01-01 00:00:00 UTC.
struct PlistDate {
    double sinceReference = 0;
    friend bool operator==(const PlistDate&, const PlistDate&) = default;
};

// A keyed-archiver object reference (binary property lists only).
struct PlistUid {
    uint64_t value = 0;
    friend bool operator==(const PlistUid&, const PlistUid&) = default;
};

using PlistData = std::vector<uint8_t>;

class PlistValue {
public:
    using Array = std::vector<PlistValue>;
    // Keys in ascending byte (= code point) order; a repeated key keeps its
    // last value.
    using Dictionary = std::map<std::string, PlistValue>;
    using Storage = std::variant<std::string, int64_t, double, bool, PlistDate, PlistData, PlistUid,
                                 Array, Dictionary>;

    static constexpr int maxDepth = 256;

    PlistValue() : v_(std::string()) {}
    template <class T>
    requires std::is_constructible_v<Storage, T&&> PlistValue(T&& v)
        : v_(std::forward<T>(v)) {}  // NOLINT: implicit on purpose, values read like literals
    PlistValue(const char* s) : v_(std::string(s)) {}

    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const int64_t* integer() const { return std::get_if<int64_t>(&v_); }
    const double* real() const { return std::get_if<double>(&v_); }
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const PlistDate* date() const { return std::get_if<PlistDate>(&v_); }
    const PlistData* data() const { return std::get_if<PlistData>(&v_); }
    const PlistUid* uid() const { return std::get_if<PlistUid>(&v_); }
    const Array* array() const { return std::get_if<Array>(&v_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }

    // An integer or a real, as a double (Booleans are not numbers here).
    std::optional<double> number() const;
    // The value under `key` when this is a dictionary that has it.
    const PlistValue* find(const std::string& key) const;

    const Storage& storage() const { return v_; }
    friend bool operator==(const PlistValue&, const PlistValue&) = default;

private:
    Storage v_;
};

// Decodes `bytes` in whichever serialisation they are in. Zero bytes, bytes
// in none of the forms, or input nested deeper than `maxDepth` give nothing.
std::optional<PlistValue> decodePropertyList(std::span<const uint8_t> bytes);

// The binary form alone. Our own reader, not libplist's: libplist 2.2 ends
// the process (an assertion) on lists whose keys hold a NUL character and
// recurses without limit into deep ones, and the data comes from other
// applications.
std::optional<PlistValue> decodeBinaryPropertyList(std::span<const uint8_t> bytes);
// The old ASCII form alone.
std::optional<PlistValue> decodeOpenStepPropertyList(std::string_view text);

// Writes a binary property list (for tests and tools that build records).
PlistData encodeBinaryPropertyList(const PlistValue& value);
// Writes an XML property list.
std::string encodeXmlPropertyList(const PlistValue& value);

}  // namespace platform
