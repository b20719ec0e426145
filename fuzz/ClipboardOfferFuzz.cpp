// Arbitrary bytes as another program's clipboard offer: the types the
// compositor lists (the lines before the first NUL) and the text read from
// the program's pipe (the rest, in slices whose sizes its first byte sets).
//
// Holds for every input: the types stay within their caps, the chosen text
// type is one of them, at most the cap is kept, and the text comes out as
// valid UTF-8, unchanged when it was valid and within the cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/clipboard/ClipboardOffer.h"
#include "rt/Text.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = std::min(input.find('\0'), input.size());
    platform::ClipboardOffer offer;
    std::string_view types = input.substr(0, split);
    while (!types.empty()) {
        const size_t end = std::min(types.find('\n'), types.size());
        offer.addType(types.substr(0, end));
        types.remove_prefix(std::min(end + 1, types.size()));
    }
    check(offer.types().size() <= platform::ClipboardOffer::maxTypes);
    for (const auto& t : offer.types()) check(!t.empty() && t.size() <= platform::ClipboardOffer::maxTypeLength);
    if (const auto chosen = offer.textType())
        check(std::find(offer.types().begin(), offer.types().end(), *chosen) != offer.types().end());

    std::string_view bytes = split < input.size() ? input.substr(split + 1) : std::string_view();
    const std::string whole(bytes);
    const size_t slice = bytes.empty() ? 1 : size_t(static_cast<unsigned char>(bytes.front()) % 64) + 1;
    platform::OfferText text;
    bool more = true;
    while (!bytes.empty() && more) {
        const size_t n = std::min(slice, bytes.size());
        more = text.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    const std::string out = text.text();
    check(rt::isValidUtf8(out));
    if (rt::isValidUtf8(whole) && whole.size() < platform::OfferText::maxBytes) check(out == whole);
    return 0;
}
