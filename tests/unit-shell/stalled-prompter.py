#!/usr/bin/python3
# Stands in for the desktop's password dialog (the system prompter that
# gnome-keyring asks to show its create and unlock prompts) and plays a user
# who takes their time: prompts stay open until a signal.
#   SIGUSR1  the user closes the dialog without typing anything;
#   SIGUSR2  the user unlocks the default keyring with its password (one
#            newline, as credentials.sh created it), and the dialog closes.
# Each prompt that opens is written as one line to the file named by $1, so a
# test can wait for it.
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PROMPTER = 'org.gnome.keyring.internal.Prompter'
CALLBACK = 'org.gnome.keyring.internal.Prompter.Callback'
log_path = sys.argv[1]


class Prompter(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, '/org/gnome/keyring/Prompter')
        self.open = []  # (caller, callback path) of each dialog on screen

    @dbus.service.method(PROMPTER, in_signature='o', out_signature='', sender_keyword='caller')
    def BeginPrompting(self, callback, caller):
        # Ready for the caller's first prompt, as the real dialog reports.
        GLib.idle_add(self.send_ready, caller, callback, '')

    @dbus.service.method(PROMPTER, in_signature='osa{sv}s', out_signature='', sender_keyword='caller')
    def PerformPrompt(self, callback, kind, properties, exchange, caller):
        self.open.append((caller, callback))
        with open(log_path, 'a') as log:
            log.write(f'{kind}\n')

    @dbus.service.method(PROMPTER, in_signature='o', out_signature='', sender_keyword='caller')
    def StopPrompting(self, callback, caller):
        self.open = [p for p in self.open if p != (caller, callback)]
        GLib.idle_add(self.send_done, caller, callback)

    def send_ready(self, caller, callback, reply):
        bus.get_object(caller, callback).PromptReady(reply, dbus.Dictionary({}, signature='sv'), '',
                                                      dbus_interface=CALLBACK, ignore_reply=True)
        return False

    def send_done(self, caller, callback):
        bus.get_object(caller, callback).PromptDone(dbus_interface=CALLBACK, ignore_reply=True)
        return False

    def unlock_default_keyring(self):
        service = bus.get_object('org.freedesktop.secrets', '/org/freedesktop/secrets')
        _, session = service.OpenSession('plain', dbus.String('', variant_level=1),
                                         dbus_interface='org.freedesktop.Secret.Service')
        collection = service.ReadAlias('default', dbus_interface='org.freedesktop.Secret.Service')
        password = (session, dbus.ByteArray(b''), dbus.ByteArray(b'\n'), 'text/plain')
        service.UnlockWithMasterPassword(collection, password,
                                         dbus_interface='org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface')
        return self.dismiss_all()

    def dismiss_all(self):
        open_prompts, self.open = self.open, []
        for caller, callback in open_prompts:
            self.send_ready(caller, callback, 'no')
        return True


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
prompter = Prompter(bus)
name = dbus.service.BusName('org.gnome.keyring.SystemPrompter', bus)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, prompter.dismiss_all)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, prompter.unlock_default_keyring)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit())
open(log_path, 'a').close()
loop = GLib.MainLoop()
loop.run()
