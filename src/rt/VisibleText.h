#pragma once
// Names from outside shown so that each character they hold can be seen.
//
// The bidirectional formatting characters (embeddings and overrides
// U+202A..U+202E, isolates U+2066..U+2069, the marks U+200E, U+200F and
// U+061C) are invisible themselves, yet they reorder or mark what surrounds
// them: "Cafe" + U+202E + "iFiW" + U+202C shows as "CafeWiFi". Dropping them
// would not do either, since a bare mark changes nothing on screen and the
// name would still read as another one. Pure functions, any thread.
#include <string>
#include <string_view>

namespace rt {

bool isBidiControl(char32_t c);

// The text (as valid UTF-8) with each bidirectional formatting character
// written out as "<U+202E>": for the names a user picks something to trust
// by (a network, a device).
std::string revealingBidiControls(std::string_view text);

}  // namespace rt
