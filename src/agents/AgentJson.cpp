#include "agents/AgentJson.h"

namespace agents {

bool nestingWithin(std::string_view text, int maxDepth) {
    return rt::jsonNestingWithin(text, maxDepth);
}

std::optional<Json> parseJson(std::string_view text, int maxDepth) {
    return rt::parseJson(text, maxDepth);
}

std::optional<std::string> dumpCompact(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

const std::string* stringMember(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace agents
