#pragma once
// The one way the battery views follow a monitor: a view made afresh from
// the current snapshot whenever it is drawn, asking its host for a frame at
// each publication while it is shown.
#include <functional>

#include "devices/BatteryMonitor.h"
#include "ui/core/View.h"

namespace devices {

ui::View observingBattery(const BatteryMonitor& monitor,
                          std::function<ui::View(const BatterySnapshot&)> body);

}  // namespace devices
