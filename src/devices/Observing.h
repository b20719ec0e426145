#pragma once
// The device views observe their monitors through the island's helper.
#include "island/Observing.h"

namespace devices {

using island::observing;

}  // namespace devices
