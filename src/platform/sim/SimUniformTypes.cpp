/*
 * Keeps two maps: declared types with their direct parents, and tags with the type each resolves
 * to. `declaredType` goes through both, so a tag counts only while its type is declared, and
 * `conforms` climbs the parents.
 */
#include "platform/sim/SimUniformTypes.h"

namespace platform {

SimUniformTypes::SimUniformTypes() {
    // The families the system declares, then the models of each.
    for (const char* family :
         {"com.apple.airpods", "com.apple.airpods-pro", "com.apple.airpods-max",
          "com.apple.airpods-gen3", "com.apple.airpods-gen4", "com.apple.beats-studio-buds",
          "com.apple.beats-fit-pro", "com.apple.power-beats-pro", "com.apple.beats-solo-buds",
          "com.apple.beats-headphones"})
        declare(family);
    struct Model {
        const char* code;
        const char* type;
        const char* family;
    };
    for (const Model& m : {
             Model{"AirPods1,1", "com.apple.airpods-1", "com.apple.airpods"},
             Model{"AirPods1,2", "com.apple.airpods-2", "com.apple.airpods"},
             Model{"AirPodsPro1,1", "com.apple.airpods-pro-1", "com.apple.airpods-pro"},
             Model{"Device1,8212", "com.apple.airpods-pro-2", "com.apple.airpods-pro"},
             Model{"Device1,8211", "com.apple.airpods-3", "com.apple.airpods-gen3"},
             Model{"Device1,8217", "com.apple.airpods-4", "com.apple.airpods-gen4"},
             Model{"Device1,8202", "com.apple.airpods-max-1", "com.apple.airpods-max"},
         }) {
        // So the code "AirPodsPro1,1" resolves to "com.apple.airpods-pro-1", which conforms to
        // "com.apple.airpods-pro".
        declare(m.type, {m.family});
        tag(modelCodeClass, m.code, m.type);
    }
}

// Declaring a type again replaces its parents instead of adding to them.
void SimUniformTypes::declare(const std::string& identifier, std::vector<std::string> conformsTo) {
    types_[identifier] = std::move(conformsTo);
}

// Tags that name the type are kept, so they answer again once it is declared anew.
void SimUniformTypes::forget(const std::string& identifier) {
    types_.erase(identifier);
}

void SimUniformTypes::tag(const std::string& tagClass, const std::string& tag,
                          const std::string& identifier) {
    tags_[{tagClass, tag}] = identifier;
}

void SimUniformTypes::tagDynamic(const std::string& tagClass, const std::string& tag) {
    // An entry without a type replaces any earlier one for the same tag.
    tags_[{tagClass, tag}] = std::nullopt;
}

std::optional<std::string> SimUniformTypes::declaredType(std::string_view tagClass,
                                                         std::string_view tag) const {
    // Recorded before the lookup, so tags without an answer are listed too.
    asked_.emplace_back(tag);
    auto it = tags_.find({std::string(tagClass), std::string(tag)});
    if (it == tags_.end() || !it->second || !isKnown(*it->second)) return std::nullopt;
    return it->second;
}

bool SimUniformTypes::isKnown(std::string_view identifier) const {
    return types_.find(identifier) != types_.end();
}

// Undeclared types conform to nothing, not even themselves, so a parent must be declared to count.
// Parent links must not form a circle, since the climb keeps no note of types it has visited.
bool SimUniformTypes::conforms(std::string_view type, std::string_view to) const {
    auto it = types_.find(type);
    if (it == types_.end()) return false;
    if (type == to) return true;
    for (const auto& parent : it->second)
        if (conforms(parent, to)) return true;
    return false;
}

}  // namespace platform
