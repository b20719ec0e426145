#pragma once
// The texts of a notification sent over the bus, made safe to show.
//
// - `cleaned`: valid UTF-8 without the bidirectional formatting characters
//   (a sender could otherwise make its name or message read as another), the
//   byte order mark and the control characters; a line break stays only
//   where asked for (bodies), tabs become blanks. Cut at a code point to at
//   most `maxBytes`.
// - `NotificationMarkup`: a body in the markup subset notification servers
//   accept (<b>, <i>, <u>, <a href>, <img src alt>). Every other tag is
//   dropped with its text kept, entities are checked, and a stray "<" or
//   "&" is taken as text. `markup` keeps the allowed tags (attributes
//   limited to those, values escaped); `text` is what a plain view shows
//   (an image stands for its alt text, a line break tag for a line break).
//
// Pure functions, any thread. Work is linear in the input.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::string cleanedNotificationText(std::string_view text, size_t maxBytes, bool keepLineBreaks);

struct NotificationMarkup {
    std::string markup;
    std::string text;
    static NotificationMarkup parse(std::string_view body, size_t maxBytes);
};

}  // namespace platform
