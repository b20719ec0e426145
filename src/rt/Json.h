#pragma once
// Reading JSON that comes from outside the process (a socket peer, a file a
// user or another program wrote).
//
// nlohmann's parser is iterative, but copying, comparing and serialising a
// value recurse once per level, so a line of a few hundred thousand brackets
// would overflow the stack later on. Every outside text is therefore parsed
// through `parseJson`, which refuses nesting deeper than `kMaxJsonDepth`.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rt {

// Deep enough for any real document of ours or of the agents by a wide
// margin.
inline constexpr int kMaxJsonDepth = 128;

// True when no array or object in `text` nests deeper than `maxDepth` levels
// (brackets inside strings do not count). Linear and allocation-free.
bool jsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed value, or nothing when the text is not JSON or nests too deep.
std::optional<nlohmann::json> parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace rt
