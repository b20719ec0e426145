#pragma once
// Enumerations that are stored keep their raw strings beside them: one table
// per enumeration, in case order, gives `rawValue`, `fromRawValue` and
// `allCases`. Raw values are stored on disk, so a table row never changes
// its text once shipped.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace app {

// Specialise with `static constexpr std::array<std::pair<E, std::string_view>, N> cases`.
template <class E>
struct RawValues;

template <class E>
constexpr std::string_view rawValue(E e) {
    for (const auto& [value, raw] : RawValues<E>::cases) {
        if (value == e) return raw;
    }
    return {};
}

template <class E>
constexpr std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [value, text] : RawValues<E>::cases) {
        if (text == raw) return value;
    }
    return std::nullopt;
}

template <class E>
constexpr auto allCases() {
    constexpr auto& table = RawValues<E>::cases;
    std::array<E, table.size()> out{};
    for (size_t i = 0; i < table.size(); ++i) out[i] = table[i].first;
    return out;
}

}  // namespace app
