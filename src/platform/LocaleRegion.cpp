/*
 * Takes the region from the letters that follow the first underscore in the locale variable that
 * applies.
 */
#include "platform/LocaleRegion.h"

#include <cctype>

#include "platform/SystemInfo.h"

namespace platform {

std::string localeRegion(const SystemInfo& system) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = system.environment(name);
        if (!value || value->empty()) continue;
        const auto underscore = value->find('_');
        // The first variable with a value decides: LC_ALL "C" gives no region even when LANG is
        // "tr_TR.UTF-8".
        if (underscore == std::string::npos) return {};
        std::string region;
        for (size_t i = underscore + 1;
             i < value->size() && std::isalpha(static_cast<unsigned char>((*value)[i])); ++i)
            region += static_cast<char>(std::toupper(static_cast<unsigned char>((*value)[i])));
        return region;
    }
    return {};
}

}  // namespace platform
