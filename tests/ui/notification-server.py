#!/usr/bin/python3
"""Reads and drives python3-dbusmock's notification_daemon on the session bus.

  notification-server.py notifications   one line a Notify call, oldest first:
                                         "<unix time>\t<summary>\t<body with \\n>"
  notification-server.py closed          the ids of the CloseNotification calls, a line each
  notification-server.py invoke ID KEY   the server says the person picked action
                                         KEY of notification ID (ActionInvoked)

The server numbers notifications 1, 2, ... in the order they came.
"""
import sys

import dbus

sys.stdout.reconfigure(encoding="utf-8")
bus = dbus.SessionBus()
mock = dbus.Interface(bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                      "org.freedesktop.DBus.Mock")

if sys.argv[1:] == ["notifications"]:
    for when, method, args in mock.GetCalls():
        if method == "Notify":
            print(f"{int(when)}\t{args[3]}\t{args[4]}".replace("\n", "\\n"))
elif sys.argv[1:] == ["closed"]:
    for when, method, args in mock.GetCalls():
        if method == "CloseNotification":
            print(int(args[0]))
elif len(sys.argv) == 4 and sys.argv[1] == "invoke":
    mock.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                    [dbus.UInt32(int(sys.argv[2])), sys.argv[3]])
else:
    sys.exit(__doc__)
