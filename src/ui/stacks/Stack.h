#pragma once
// Stacks, spacers and ForEach.
//
// A horizontal or vertical stack offers its children the space left after
// spacing, in order of layout priority (highest first) and, within one
// priority, of flexibility (least flexible first), each child getting an equal
// share of what is left; children of lower priority are first set aside their
// minimum size. The stack is as long as its children plus spacing and as thick
// as its children aligned on the cross-axis guide.
#include <string>
#include <string_view>
#include <type_traits>

#include "ui/core/Node.h"
#include "ui/core/View.h"

namespace ui {

// The spacing between stack children when none is given.
constexpr double kDefaultStackSpacing = 8;

struct HStackOptions {
    VerticalAlignment alignment = VerticalAlignment::center;
    std::optional<double> spacing;
};
struct VStackOptions {
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing;
};
struct ZStackOptions {
    Alignment alignment = Alignment::center;
};

View HStack(std::vector<View> children);
View HStack(HStackOptions options, std::vector<View> children);
View VStack(std::vector<View> children);
View VStack(VStackOptions options, std::vector<View> children);
View ZStack(std::vector<View> children);
View ZStack(ZStackOptions options, std::vector<View> children);

// Flexible space along the axis of the stack it sits in (both axes outside
// a stack), never shorter than `minLength` (the default spacing when absent).
View Spacer(std::optional<double> minLength = std::nullopt);

// Identity keys for ForEach items.
inline uint64_t identityKey(std::string_view s) {
    return hashCombine(0x57, hashString(s));
}
inline uint64_t identityKey(const std::string& s) {
    return identityKey(std::string_view(s));
}
inline uint64_t identityKey(const char* s) {
    return identityKey(std::string_view(s));
}
template <class T>
requires std::is_integral_v<T> || std::is_enum_v<T> uint64_t identityKey(T v) {
    return hashCombine(0x1E, static_cast<uint64_t>(v));
}

// One view per element of `data`, identified by `idOf(element)` (a string,
// an integer or an enum), so that an element keeps its identity when others
// are inserted or removed.
template <class Range, class IdFn, class ContentFn>
View ForEach(const Range& data, IdFn idOf, ContentFn content) {
    std::vector<std::pair<uint64_t, View>> items;
    for (const auto& element : data)
        items.emplace_back(identityKey(idOf(element)), View(content(element)));
    return KeyedGroup(std::move(items));
}

// One view per index in [0, count), identified by the index.
template <class ContentFn>
View ForEachIndex(int count, ContentFn content) {
    std::vector<std::pair<uint64_t, View>> items;
    for (int i = 0; i < count; ++i) items.emplace_back(identityKey(i), View(content(i)));
    return KeyedGroup(std::move(items));
}

}  // namespace ui
