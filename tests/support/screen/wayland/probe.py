#!/usr/bin/python3
"""A native GTK 3 window (Wayland) that writes what reaches it as JSON lines
to LOG: "shown", "configure" (its size), "press" (button, window and root
coordinates), "key" (the key's name), "paste" (the clipboard's text on
Ctrl+V), "focus", "enter"/"leave" and "fullscreen" (on or off). F11 makes
it fullscreen and back, as players do.
Usage: probe.py LOG [--maximize|--fullscreen] [--title T]"""
import json
import sys
import time

import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

log = open(sys.argv[1], "a", buffering=1)
title = sys.argv[sys.argv.index("--title") + 1] if "--title" in sys.argv else "probe"


def put(kind, **fields):
    fields.update(kind=kind, t=round(time.time(), 3))
    log.write(json.dumps(fields) + "\n")
    return False


window = Gtk.Window(title=title)
window.set_default_size(800, 600)
# A colour no desktop uses, so a screenshot shows where the window is.
css = Gtk.CssProvider()
css.load_from_data(b"window { background-color: #d95a1a; background-image: none; }")
Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
last = {}


def pressed(_w, e):
    # One press, once: GTK can hand the same event to the handler twice.
    if last.get("press") == (e.time, e.button):
        return False
    last["press"] = (e.time, e.button)
    return put("press", button=e.button, x=round(e.x), y=round(e.y), rx=round(e.x_root), ry=round(e.y_root))


window.add_events(Gdk.EventMask.BUTTON_PRESS_MASK | Gdk.EventMask.KEY_PRESS_MASK | Gdk.EventMask.SCROLL_MASK |
                  Gdk.EventMask.ENTER_NOTIFY_MASK | Gdk.EventMask.LEAVE_NOTIFY_MASK)
window.connect("button-press-event", pressed)


def keyed(_w, e):
    put("key", name=Gdk.keyval_name(e.keyval), state=int(e.state))
    # Ctrl+V pastes, as a text field would: what the clipboard gives then.
    if Gdk.keyval_to_lower(e.keyval) == Gdk.KEY_v and e.state & Gdk.ModifierType.CONTROL_MASK:
        Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).request_text(lambda _c, text: put("paste", text=text))
    if e.keyval == Gdk.KEY_F11:
        if last.get("fullscreen"):
            window.unfullscreen()
        else:
            window.fullscreen()
    return False


def state(_w, e):
    on = bool(e.new_window_state & Gdk.WindowState.FULLSCREEN)
    if last.get("fullscreen", False) != on:
        last["fullscreen"] = on
        put("fullscreen", on=on)
    return False


window.connect("key-press-event", keyed)
window.connect("window-state-event", state)
window.connect("scroll-event", lambda _w, e: put("scroll", direction=int(e.direction)))
window.connect("enter-notify-event", lambda *_: put("enter"))
window.connect("leave-notify-event", lambda *_: put("leave"))
window.connect("focus-in-event", lambda *_: put("focus", on=True))
window.connect("focus-out-event", lambda *_: put("focus", on=False))
window.connect("configure-event", lambda _w, e: put("configure", w=e.width, h=e.height))
window.connect("map-event", lambda *_: put("mapped"))
window.connect("destroy", Gtk.main_quit)
if "--maximize" in sys.argv:
    window.maximize()
if "--fullscreen" in sys.argv:
    window.fullscreen()
window.show_all()
put("shown", backend=type(window.get_display()).__name__)
Gtk.main()
