#pragma once
// The interface-language setting. Stored by raw value in the settings record.
#include <array>
#include <string_view>
#include <utility>

#include "app/RawValue.h"

namespace app {

enum class AppLanguage { system, english, turkish };

template <>
struct RawValues<AppLanguage> {
    static constexpr std::array<std::pair<AppLanguage, std::string_view>, 3> cases{{
        {AppLanguage::system, "system"},
        {AppLanguage::english, "english"},
        {AppLanguage::turkish, "turkish"},
    }};
};

}  // namespace app
