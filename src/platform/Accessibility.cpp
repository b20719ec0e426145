/*
 * Reads one attribute of an element and hands it back only when it holds the type the caller asked
 * for. The typed methods share one helper, which calls the virtual `copyAttributeValue`, so an
 * implementation supplies just that raw read. A failed read and a value of another type both come
 * back as none, and the error code is dropped.
 */
#include "platform/Accessibility.h"

namespace platform {

namespace {

template <typename T>
std::optional<T> read(const Accessibility& ax, AXElement element, std::string_view attribute) {
    AXValue value;
    if (ax.copyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    // Nothing is converted: a number 1.0 read as a Boolean gives none.
    if (auto* typed = std::get_if<T>(&value)) return std::move(*typed);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Accessibility::string(AXElement element,
                                                 std::string_view attribute) const {
    return read<std::string>(*this, element, attribute);
}

std::optional<bool> Accessibility::boolean(AXElement element, std::string_view attribute) const {
    return read<bool>(*this, element, attribute);
}

std::optional<rt::Point> Accessibility::point(AXElement element, std::string_view attribute) const {
    return read<rt::Point>(*this, element, attribute);
}

std::optional<rt::Size> Accessibility::size(AXElement element, std::string_view attribute) const {
    return read<rt::Size>(*this, element, attribute);
}

std::optional<AXElement> Accessibility::element(AXElement element,
                                                std::string_view attribute) const {
    return read<AXElement>(*this, element, attribute);
}

// An empty list that was read is a present, empty vector, not none.
std::optional<std::vector<AXElement>> Accessibility::elements(AXElement element,
                                                              std::string_view attribute) const {
    return read<std::vector<AXElement>>(*this, element, attribute);
}

}  // namespace platform
