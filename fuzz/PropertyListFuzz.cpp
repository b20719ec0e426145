// Arbitrary bytes as a property list from another application (a bundle's
// information file, a notification record): each decoder must neither crash
// nor run away, and whatever decodes keeps the stated bounds, however the
// input shares or nests its objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "platform/PropertyList.h"

using fuzz::check;

namespace {

using platform::PlistValue;

// Depth within the limit, and the text and data the value holds within the
// binary reader's budget (XML and the old ASCII form share nothing, so they
// stay far below it for inputs of a fuzzer's size).
void checkBounds(const PlistValue& root) {
    std::vector<std::pair<const PlistValue*, int>> stack{{&root, 0}};
    uint64_t bytes = 0;
    while (!stack.empty()) {
        auto [value, depth] = stack.back();
        stack.pop_back();
        check(depth <= PlistValue::maxDepth);
        if (auto s = value->string()) bytes += s->size();
        if (auto d = value->data()) bytes += d->size();
        if (auto a = value->array()) {
            for (const auto& e : *a) stack.emplace_back(&e, depth + 1);
        }
        if (auto d = value->dictionary()) {
            for (const auto& [key, e] : *d) {
                bytes += key.size();
                stack.emplace_back(&e, depth + 1);
            }
        }
    }
    check(bytes <= (uint64_t{64} << 20));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto v = platform::decodePropertyList(bytes)) checkBounds(*v);
    if (auto v = platform::decodeBinaryPropertyList(bytes)) checkBounds(*v);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto v = platform::decodeOpenStepPropertyList(text)) checkBounds(*v);
    return 0;
}
