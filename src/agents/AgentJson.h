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

// Compact text (no spaces, no raw newlines), or nothing when a string holds
// invalid UTF-8 and so cannot be written as JSON.
std::optional<std::string> dumpCompact(const Json& value);

// The string under `key` of an object; null when `object` is no object or
// the value is missing or not a string.
const std::string* stringMember(const Json& object, const char* key);

}  // namespace agents
