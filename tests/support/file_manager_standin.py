#!/usr/bin/python3
"""A stand-in for the desktop file manager's session bus service, for tests.

Usage (inside a private bus): dbus-run-session -- file_manager_standin.py MODE CALLS_FILE
MODE "answer" answers every call; "fail" answers every call with an error; "silent" never answers; "absent" leaves
the bus without a file manager (the service's name is not taken). Each call is appended to
CALLS_FILE as "Method<TAB>uri[,uri...]<TAB>startup-id". Once the name is owned (at once when absent), the bus address is written
to standard output; the service ends when its standard input closes.
"""
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""

mode, calls_file = sys.argv[1], sys.argv[2]
loop = GLib.MainLoop()
pending = []


def on_call(connection, sender, path, interface, method, params, invocation):
    uris, startup = params.unpack()
    with open(calls_file, "a", encoding="utf-8") as out:
        out.write(f"{method}\t{','.join(uris)}\t{startup}\n")
    if mode == "fail":
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "the stand-in refuses")
    elif mode == "silent":
        pending.append(invocation)  # kept unanswered, so the caller's wait runs out
    else:
        invocation.return_value(None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/freedesktop/FileManager1", node.interfaces[0], on_call, None, None)


def on_name(connection, name):
    print(os.environ["DBUS_SESSION_BUS_ADDRESS"], flush=True)


def on_stdin(channel, condition):
    if channel.read() == "" or condition & GLib.IO_HUP:
        loop.quit()
        return False
    return True


if mode == "absent":
    on_name(None, None)
else:
    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.FileManager1", Gio.BusNameOwnerFlags.NONE,
                     on_bus, on_name, lambda *a: loop.quit())
stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_stdin)
loop.run()
