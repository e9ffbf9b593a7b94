#!/usr/bin/python3
"""The desktop's notification service for the road: owns org.freedesktop.Notifications on
the session bus and writes each notice it is given as one line, "pid<TAB>summary<TAB>body",
to the file it is started with, the pid being the sending process's. It prints "ready" once
it owns the name."""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def main():
    out = open(sys.argv[1], "a", buffering=1)
    loop = GLib.MainLoop()
    counter = [0]

    def sender_pid(connection, sender):
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                     GLib.Variant("(s)", (sender,)), GLib.VariantType("(u)"),
                                     Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def called(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            args = parameters.unpack()
            summary, body = args[3], args[4]
            out.write("%d\t%s\t%s\n" % (sender_pid(connection, sender),
                                        summary.replace("\n", " "), body.replace("\n", " ")))
            counter[0] += 1
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("road", "quillora", "1", "1.2")))
        else:
            invocation.return_value(None)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)

    def acquired_bus(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0],
                                   called, None, None)

    def acquired_name(connection, name):
        print("ready", flush=True)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                     Gio.BusNameOwnerFlags.NONE, acquired_bus, acquired_name,
                     lambda connection, name: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
