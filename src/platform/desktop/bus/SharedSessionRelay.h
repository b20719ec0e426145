#pragma once
// GIO keeps one shared session connection in a process (`g_bus_get`), which
// libraries open for themselves with the bus's own address: the calendar
// server's client library and GSettings' dconf writer speak over it. No
// stream of ours can be put under a connection GIO makes, so that one is
// made through a relay inside the process instead:
//
// - `capSharedSessionConnection` (once, before anything has asked GIO for
//   the session bus) listens on a socket in a folder of mode 0700 and makes
//   GIO's shared session connection to it; every later `g_bus_get` of the
//   session bus answers that connection. The process's environment names
//   the relay only while GIO reads it, so programs started later see the
//   real bus; it is called before other threads may read the bus's address.
// - The relay accepts connections of this process only (by the peer's pid),
//   and connects each to the real bus. What the client writes goes to the
//   bus byte for byte, with its descriptors. What the bus writes goes to
//   the client as the capped stream reads it (CappedBusStream.h): each
//   message within `Caps::messageBytes` unchanged with its descriptors, a
//   larger one cut before GIO parses it, a larger one still dropped unread;
//   each cut or drop is told to `log` on the main loop.
// - The shared connection is kept for the life of the process, and does not
//   end the process when the bus goes away.
// False (with nothing changed) when there is no session bus to relay or the
// relay could not listen; GIO then connects on its own.
#include <functional>
#include <string>

#include "platform/desktop/bus/CappedBusStream.h"
#include "rt/MainLoop.h"

namespace platform::dbus {

bool capSharedSessionConnection(rt::MainLoop& loop, const Caps& caps, std::function<void(std::string line)> log);

}  // namespace platform::dbus
