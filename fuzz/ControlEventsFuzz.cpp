// Arbitrary lines on the control socket, handled by the events whose
// numbers come from the peer (download, network, battery) and those that
// read a choice of names (the location and calendar permissions): every line gets
// one reply and nothing may crash or do anything undefined (byte counts out
// of range included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimControl.h"
#include "platform/sim/SimFileProgress.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimPower.h"
#include "rt/VirtualLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rt::VirtualLoop loop;
    static platform::SimNetwork network;
    static platform::SimFileProgress progress;
    static platform::SimPower power;
    static platform::SimLocation location(loop);
    static platform::SimCalendar calendar(loop);
    static platform::SimControl* control = [] {
        auto* c = new platform::SimControl(loop);
        network.addControlEvents(*c);
        progress.addControlEvents(*c, "/nonexistent");
        power.addControlEvents(*c);
        platform::addControlEvents(*c, location.controlEvents());
        calendar.addControlEvents(*c);
        return c;
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Each line is one request, as the socket splits them.
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        const std::string reply = control->handle(text.substr(0, nl));
        if (reply.empty() || reply.find('\n') != std::string::npos) std::abort();
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return 0;
}
