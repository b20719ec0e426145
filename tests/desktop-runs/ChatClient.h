#pragma once
// A chat client, a Python script run with a file's path: sends "Ada:
// Lunch?" with an in-place reply action, writes the id it was given to the
// file, then the first reply to it, and ends.
inline constexpr const char* kReplyingClient = R"(
import sys, dbus, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
out = open(sys.argv[1], 'w', buffering=1)
bus = dbus.SessionBus()
server = dbus.Interface(bus.get_object('org.freedesktop.Notifications', '/org/freedesktop/Notifications'),
                        'org.freedesktop.Notifications')
loop = GLib.MainLoop()
sent = []
def replied(id, text):
    if sent and id == sent[0]:
        out.write('replied:' + text + '\n')
        loop.quit()
bus.add_signal_receiver(replied, 'NotificationReplied', 'org.freedesktop.Notifications')
hints = {'x-kde-reply-placeholder-text': dbus.String('Answer Ada'),
         'x-kde-reply-submit-button-text': dbus.String('Send')}
sent.append(server.Notify('Chat', 0, '', 'Ada', 'Lunch?', ['inline-reply', 'Reply'], hints, -1))
out.write('id:%d\n' % sent[0])
GLib.timeout_add_seconds(60, loop.quit)
loop.run()
)";

