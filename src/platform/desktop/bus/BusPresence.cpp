/*
 * Settles whether a bus is connected or counts as out of reach. Changes of `connected` and a 100
 * ms timer both end in look(), which works out the new pair and reports it only when it differs.
 */
#include "platform/desktop/bus/BusPresence.h"

namespace platform {

BusPresence::BusPresence(rt::MainLoop& loop, dbus::Bus& bus, std::function<void()> onChange)
    : loop_(loop), bus_(bus), onChange_(std::move(onChange)), started_(loop.now()) {
    known_ = bus_.connected().value();
    up_ = known_;
    // Published values deliver before they store: look once it is stored.
    connected_ = bus_.connected().publisher().sink(
        [this](const bool&) { loop_.post(lifetime_.guard([this] { look(); })); });
    if (!known_)
        timer_ = loop_.every(std::chrono::milliseconds(100), lifetime_.guard([this] { look(); }));
}

void BusPresence::look() {
    const bool up = bus_.connected().value();
    // Once set, this stays set: a later disconnect changes `up_` alone.
    bool known = known_ || up;
    if (!known) {
        const bool failed = !bus_.lastError().empty();
        const bool late =
            loop_.now() - started_ > dbus::Bus::kConnectTimeout + std::chrono::milliseconds(500);
        known = failed || late;
    }
    if (known) timer_.invalidate();
    if (known == known_ && up == up_) return;
    known_ = known;
    up_ = up;
    if (onChange_) onChange_();
}

}  // namespace platform
