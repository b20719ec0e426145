#pragma once
// The device views observe their monitors through the shared helper.
#include "ui/core/Observing.h"

namespace devices {

using ui::observing;

}  // namespace devices
