#pragma once
// The region of the user's locale, as the POSIX locale environment names it.
#include <string>

namespace platform {

class SystemInfo;

// Upper case ("tr_TR.UTF-8" gives "TR"), from the first of LC_ALL,
// LC_MESSAGES and LANG that is set; empty when that locale names no region.
std::string localeRegion(const SystemInfo& system);

}  // namespace platform
