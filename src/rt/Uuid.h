#pragma once
// Fresh random UUIDs (version 4) in their canonical upper-case form.
// Safe from any thread.
#include <string>

namespace rt {

std::string newUUID();

}  // namespace rt
