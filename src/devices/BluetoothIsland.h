#pragma once
// The Bluetooth activity of the island, shown when a device connects or
// disconnects: the device's symbol and a battery ring (or a status word) in
// the compact island; in the expanded island a large symbol whose charging
// case opens or closes, the name and status, and one ring per battery.
//
// The views show the monitor's live record of the device (falling back to
// the record they were given) and redraw on every publication of the
// monitor, so batteries that arrive with a later read reach an activity
// already on screen. The monitor, the types and the workspace must outlive
// the activity. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "devices/BluetoothMonitor.h"
#include "devices/DeviceGlyphs.h"
#include "island/IslandActivity.h"
#include "platform/UniformTypes.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace devices {

// The lid the expanded glyph shows. A moving lid goes to its target once,
// when its glyph is first shown; a fixed lid never moves.
class CaseLid : public std::enable_shared_from_this<CaseLid> {
public:
    static std::shared_ptr<CaseLid> moving(rt::MainLoop& loop, bool from, bool to);
    static std::shared_ptr<CaseLid> fixed(rt::MainLoop& loop, bool open);

    rt::Published<bool> open;
    std::optional<bool> target() const { return target_; }

    // Opens 0.35 s later, or closes 0.15 s later, inside the default
    // animation; the target is used up at once.
    void play();

private:
    CaseLid(rt::MainLoop& loop, bool open, std::optional<bool> target);

    rt::MainLoop& loop_;
    std::optional<bool> target_;
    rt::WorkItem pending_;
};

// A circle filled clockwise from the top to `level` per cent: red up to 10,
// orange up to 20, green above. The fill grows in once per appearance.
struct LevelRing {
    // Set while previews are exported: rings are drawn filled at once.
    static inline bool previewFlat = false;

    int level = 0;
    double lineWidth = 3;

    static ui::Color color(int level);
    ui::View body() const;
};

struct BatteryRing {
    int level = 0;
    std::optional<std::string> glyph;
    std::string label;  // shown in place of a missing glyph

    ui::View body() const;
};

struct DeviceGlyph {
    DeviceGlyphs glyphs;
    std::shared_ptr<CaseLid> lid;

    // The symbol for a lid state: the case while closed, where there is one.
    static std::string symbol(const DeviceGlyphs& glyphs, bool open);
    ui::View body() const;
};

struct BluetoothTrailing {
    const BluetoothMonitor& monitor;
    BluetoothMonitor::Device device;
    bool connected = true;

    ui::View body() const;
};

struct BluetoothExpanded {
    const BluetoothMonitor& monitor;
    BluetoothMonitor::Device device;
    bool connected = true;
    DeviceGlyphs glyphs;
    std::shared_ptr<CaseLid> lid;

    ui::View body() const;
};

struct BluetoothIsland {
    BluetoothIsland() = delete;

    // Without `caseOpen` the lid moves from the opposite of `connected` to
    // `connected`; with it, the lid stays in that state.
    static island::IslandActivity activity(const BluetoothMonitor& monitor,
                                           const BluetoothMonitor::Device& device, bool connected,
                                           std::optional<bool> caseOpen,
                                           const platform::UniformTypes& types,
                                           platform::Workspace& workspace);
};

}  // namespace devices
