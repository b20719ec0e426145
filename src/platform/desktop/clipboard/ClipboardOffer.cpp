/*
 * Keeps what another program announces on the clipboard within fixed limits: type names go through
 * `addType`, and `textType` picks the one to read. The bytes then read go through
 * `OfferText::append` until it returns false, and `text` gives them out as valid UTF-8.
 */
#include "platform/desktop/clipboard/ClipboardOffer.h"

#include <algorithm>

#include "rt/Text.h"

namespace platform {

namespace {

const char* const kTextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};

// The length of the last whole characters of `bytes`: a sequence cut at the
// end is left out, so a cut text gains no replacement character.
size_t wholeCharacters(std::string_view bytes) {
    size_t end = bytes.size();
    size_t back = 0;
    while (back < 4 && back < end && (static_cast<unsigned char>(bytes[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back == end) return end;
    const auto lead = static_cast<unsigned char>(bytes[end - 1 - back]);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                        : (lead & 0xF8) == 0xF0 ? 4 : 1;
    // With `a` followed by the first two bytes of a three-byte character (61 E2 82), back is 1,
    // the lead E2 calls for 3 bytes and only 2 are there, so 3 - 1 - 1 = 1 byte is kept.
    return length > back + 1 ? end - back - 1 : end;
}

}  // namespace

const std::vector<std::string>& ClipboardOffer::offeredTypes() {
    static const std::vector<std::string> types{ownType, kTextTypes[0], kTextTypes[1], kTextTypes[2],
                                                "TEXT", "STRING"};
    return types;
}

void ClipboardOffer::addType(std::string_view type) {
    if (types_.size() >= maxTypes || type.empty() || type.size() > maxTypeLength) return;
    if (std::find(types_.begin(), types_.end(), type) != types_.end()) return;
    types_.emplace_back(type);
}

std::optional<std::string> ClipboardOffer::textType() const {
    for (const char* wanted : kTextTypes)
        if (std::find(types_.begin(), types_.end(), wanted) != types_.end()) return std::string(wanted);
    return std::nullopt;
}

bool OfferText::append(std::string_view bytes) {
    if (full_) return false;
    const size_t room = maxBytes - bytes_.size();
    // Bytes that exactly fill the room also end the text, so room is above zero on each call that
    // gets here.
    if (bytes.size() >= room) {
        bytes_.append(bytes.substr(0, room));
        // Trims the joined text, since the cut character may have begun in an earlier call.
        bytes_.resize(wholeCharacters(bytes_));
        full_ = true;
        return false;
    }
    bytes_.append(bytes);
    return true;
}

std::string OfferText::text() const {
    return rt::isValidUtf8(bytes_) ? bytes_ : rt::toValidUtf8(bytes_);
}

}  // namespace platform
