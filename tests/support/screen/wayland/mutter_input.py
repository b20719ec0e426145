#!/usr/bin/python3
"""A person's pointer and keyboard on a headless mutter, and what its monitor
shows, through mutter's own D-Bus interfaces: a RemoteDesktop session with a
ScreenCast stream of the monitor (absolute motion needs the stream; frames
come over PipeWire, which must be running). Lines on stdin, as the native
input tool takes them:
  abs X Y | press B | release B | scroll DX DY | key CODE... | shot FILE.png
each answered "ok" (or "error ...") once mutter has it."""
import os
import subprocess
import sys
import time

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
PROPS = "org.freedesktop.DBus.Properties"
rd = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
                    "org.gnome.Mutter.RemoteDesktop")
rpath = rd.CreateSession()
robj = bus.get_object("org.gnome.Mutter.RemoteDesktop", rpath)
session = dbus.Interface(robj, "org.gnome.Mutter.RemoteDesktop.Session")
sid = robj.Get("org.gnome.Mutter.RemoteDesktop.Session", "SessionId", dbus_interface=PROPS)
sc = dbus.Interface(bus.get_object("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast"),
                    "org.gnome.Mutter.ScreenCast")
spath = sc.CreateSession({"remote-desktop-session-id": sid})
cast = dbus.Interface(bus.get_object("org.gnome.Mutter.ScreenCast", spath), "org.gnome.Mutter.ScreenCast.Session")
stream = cast.RecordMonitor("", {"cursor-mode": dbus.UInt32(0)})
node = {}
bus.add_signal_receiver(lambda n: node.update(id=int(n)), "PipeWireStreamAdded",
                        "org.gnome.Mutter.ScreenCast.Stream", path=stream)
session.Start()
loop = GLib.MainLoop()


def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def handle(fields):
    c = fields[0]
    if c == "abs":
        session.NotifyPointerMotionAbsolute(stream, float(fields[1]), float(fields[2]))
    elif c in ("press", "release"):
        session.NotifyPointerButton(int(fields[1]), c == "press")
    elif c == "scroll":
        dx, dy = int(fields[1]), int(fields[2])
        if dy:
            session.NotifyPointerAxisDiscrete(dbus.UInt32(0), dbus.Int32(dy))
        if dx:
            session.NotifyPointerAxisDiscrete(dbus.UInt32(1), dbus.Int32(dx))
    elif c == "key":
        codes = [int(x) for x in fields[1:]]
        for k in codes:
            session.NotifyKeyboardKeycode(dbus.UInt32(k), True)
            time.sleep(0.03)
        for k in reversed(codes):
            session.NotifyKeyboardKeycode(dbus.UInt32(k), False)
            time.sleep(0.03)
    elif c == "shot":
        if "id" not in node:
            raise RuntimeError("no PipeWire stream yet")
        r = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node['id']}", "num-buffers=3", "!",
                            "videoconvert", "!", "pngenc", "snapshot=true", "!", "filesink",
                            f"location={fields[1]}"], capture_output=True, text=True, timeout=40)
        if r.returncode != 0 or not os.path.exists(fields[1]):
            raise RuntimeError("gst-launch: " + r.stderr[-300:].replace("\n", " "))
    else:
        raise RuntimeError("unknown command")


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    fields = line.split()
    if fields:
        try:
            handle(fields)
            answer("ok")
        except Exception as e:  # the test reads the reason
            answer("error " + str(e).replace("\n", " "))
    return True


def ready():
    if "id" not in node and time.time() < deadline:
        return True
    # mutter makes the session's keyboard with its first key, and gives the
    # focused window the keyboard only then: a Shift press while no window
    # is there yet makes it now.
    session.NotifyKeyboardKeycode(dbus.UInt32(42), True)
    session.NotifyKeyboardKeycode(dbus.UInt32(42), False)
    answer("ready" if "id" in node else "ready without a stream")
    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    return False


deadline = time.time() + 20
GLib.timeout_add(100, ready)
loop.run()
