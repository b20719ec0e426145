#pragma once
// JSON reading and writing shared by the hook process, the socket server's
// monitor and the installer. No Qt: the hook process links this.
//
// Every text that reaches us from outside (a socket peer, an agent's event, a
// settings file) is parsed through `parseJson`, the capped reader of
// rt/Json.h under the agents' names.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "rt/Json.h"

namespace agents {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = rt::kMaxJsonDepth;

// True when no array or object in `text` nests deeper than `maxDepth` levels
// (brackets inside strings do not count). Linear and allocation-free.
bool nestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed value, or nothing when the text is not JSON or nests too deep.
std::optional<Json> parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

// The first number in `text` (JSON that `parseJson` accepts) whose value
// would change if the parsed value were written back: an integer beyond 64
// bits becomes a double, a double keeps about 17 significant digits and
// nothing below ~5e-324. Nothing when every number survives (a different
// spelling of the same value, such as 1E2 for 100.0, does).
std::optional<std::string> inexactNumber(std::string_view text);

// Compact text (no spaces, no raw newlines), or nothing when a string holds
// invalid UTF-8 and so cannot be written as JSON.
std::optional<std::string> dumpCompact(const Json& value);

// The string under `key` of an object; null when `object` is no object or
// the value is missing or not a string.
const std::string* stringMember(const Json& object, const char* key);

}  // namespace agents
