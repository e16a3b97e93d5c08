"""Real display servers for the desktop widget's tests: an X server (Xvfb) with a window
manager (openbox), or headless sway; a private D-Bus session; a throwaway home with its own
XDG folders; and the program running in it, driven and inspected with xdotool, xprop,
xwininfo, xwd and ImageMagick (X11) or swaymsg and grim (sway).

Nothing here touches the machine's own user: every folder lives in a temporary directory
that goes away with the session.
"""

import json
import os
import pwd
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DESKTOP_BIN = os.environ.get("HEARTWELL_DESKTOP_BIN", "")
WIDGET_BIN = os.environ.get("HEARTWELL_WIDGET_BIN", "")
SOURCE_DIR = os.environ.get("HEARTWELL_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))

# A session bus of our own: no service is started on demand (no keyring, no dconf), so a
# test sees only what it starts. `activation` lists service files that may be started.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def missing_tools(*tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def wait_until(check, timeout=15.0, interval=0.05, what="a condition"):
    """Calls check() until it returns something true; returns that, or raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def run(command, env=None, timeout=30, check=True, input=None):
    result = subprocess.run(command, env=env, timeout=timeout, capture_output=True,
                            stdin=None if input is not None else subprocess.DEVNULL,
                            input=input, text=True)
    if check and result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()}")
    return result


class Home:
    """A throwaway home: HOME and the XDG folders, and the environment that points at them."""

    def __init__(self, prefix="heartwell-desktop-"):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.dir, "home")
        self.config = os.path.join(self.dir, "config")
        self.data = os.path.join(self.dir, "data")
        self.cache = os.path.join(self.dir, "cache")
        self.runtime = os.path.join(self.dir, "run")
        self.frames = os.path.join(self.dir, "frames")
        for path in (self.home, self.config, self.data, self.cache, self.runtime, self.frames):
            os.makedirs(path, exist_ok=True)
        os.chmod(self.runtime, 0o700)

    @property
    def settings_file(self):
        return os.path.join(self.config, "heartwell", "desktop.ini")

    def env(self, base=None):
        env = dict(base if base is not None else os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "GDK_SCALE", "XAUTHORITY",
                     "SWAYSOCK", "I3SOCK", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE"):
            env.pop(name, None)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                   XDG_CACHE_HOME=self.cache, XDG_RUNTIME_DIR=self.runtime,
                   # The widget's diagnostics (its answers among them) on its standard
                   # output, as --verbose shows them; a case about the quiet default drops it.
                   G_MESSAGES_DEBUG="heartwell",
                   GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", LANG="C.UTF-8",
                   LANGUAGE="", TZ="UTC", HEARTWELL_DESKTOP_FRAMES=self.frames,
                   HEARTWELL_RESOURCES=os.path.join(SOURCE_DIR, "resources"))
        return env

    def chown(self, user):
        entry = pwd.getpwnam(user)
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.lchown(os.path.join(root, name), entry.pw_uid, entry.pw_gid)
        os.chown(self.dir, entry.pw_uid, entry.pw_gid)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def register_handler(self, recorder):
        """A fake journal app that handles vela-heartwell: addresses by writing its
        arguments, one per line, to `recorder` (and a line GDK_GL=... when its environment
        has that); registered with xdg-mime as the default."""
        applications = os.path.join(self.data, "applications")
        os.makedirs(applications, exist_ok=True)
        script = os.path.join(self.dir, "fake-journal")
        with open(script, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    f"out='{recorder}'\n"
                    'printf "launched %s\\n" "$#" >"$out.tmp"\n'
                    'for a in "$@"; do printf "%s\\n" "$a" >>"$out.tmp"; done\n'
                    # GTK's OpenGL setting is the widget's own: it must not reach the app.
                    'if [ -n "${GDK_GL+set}" ]; then\n'
                    '  printf "GDK_GL=%s\\n" "$GDK_GL" >>"$out.tmp"\n'
                    'fi\n'
                    'mv "$out.tmp" "$out"\n')
        os.chmod(script, 0o755)
        with open(os.path.join(applications, "fake-journal.desktop"), "w",
                  encoding="utf-8") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake journal\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/vela-heartwell;\n"
                    "NoDisplay=true\n")
        run(["xdg-mime", "default", "fake-journal.desktop", "x-scheme-handler/vela-heartwell"],
            env=self.env())


class Bus:
    """A private D-Bus session daemon."""

    def __init__(self, home, activation=()):
        services = os.path.join(home.dir, "dbus-services")
        os.makedirs(services, exist_ok=True)
        for service in activation:
            shutil.copy(service, services)
        config = os.path.join(home.dir, "bus.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(BUS_CONFIG.format(dir=home.runtime, services=services))
        self.process = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True)
        self.address = self.process.stdout.readline().strip()
        self.process.stdout.close()
        if not self.address:
            raise RuntimeError("dbus-daemon gave no address")

    def stop(self):
        stop_process(self.process)


# A notification service of the freedesktop kind that writes each notification it gets as
# one JSON line ({"summary": ..., "body": ...}) to the file named by argv[2].
NOTIFICATION_SERVER = r"""
import json, sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
XML = ('<node><interface name="org.freedesktop.Notifications">'
       '<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>'
       '<arg type="s" direction="in"/><arg type="s" direction="in"/>'
       '<arg type="s" direction="in"/><arg type="as" direction="in"/>'
       '<arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>'
       '<arg type="u" direction="out"/></method>'
       '<method name="GetCapabilities"><arg type="as" direction="out"/></method>'
       '<method name="GetServerInformation"><arg type="s" direction="out"/>'
       '<arg type="s" direction="out"/><arg type="s" direction="out"/>'
       '<arg type="s" direction="out"/></method>'
       '<method name="CloseNotification"><arg type="u" direction="in"/></method>'
       '</interface></node>')
log = open(sys.argv[2], "a", encoding="utf-8")
def call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Notify":
        args = parameters.unpack()
        log.write(json.dumps({"summary": args[3], "body": args[4]}) + "\n")
        log.flush()
        invocation.return_value(GLib.Variant("(u)", (1,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test", "heartwell", "1", "1.2")))
    else:
        invocation.return_value(None)
bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
    Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
bus.register_object("/org/freedesktop/Notifications",
                    Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                               Gio.BusNameOwnerFlags.NONE,
                               lambda *a: print("ready", flush=True), None)
GLib.MainLoop().run()
"""


class NotificationServer:
    """The notification service on `bus`; `notifications()` lists what it was sent."""

    def __init__(self, bus, home):
        self.path = os.path.join(home.dir, "notifications.jsonl")
        open(self.path, "w").close()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-c", NOTIFICATION_SERVER, bus.address, self.path],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True)
        # "ready" once it owns the name.
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("the notification service did not start")
        self.process.stdout.close()

    def notifications(self):
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        stop_process(self.process)


def stop_process(process, timeout=5):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Program:
    """heartwell-desktop running with its output in files; stdin is closed."""

    def __init__(self, args, env, workdir, name="desktop"):
        self.stdout_path = os.path.join(workdir, f"{name}.out")
        self.stderr_path = os.path.join(workdir, f"{name}.err")
        self._out = open(self.stdout_path, "w", encoding="utf-8")
        self._err = open(self.stderr_path, "w", encoding="utf-8")
        self.process = subprocess.Popen([DESKTOP_BIN] + list(args), env=env,
                                        stdin=subprocess.DEVNULL, stdout=self._out,
                                        stderr=self._err, cwd=workdir)

    def stdout(self):
        with open(self.stdout_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def answers(self):
        """The answers the program logged (one JSON object a line, after GLib's prefix of the
        debug message), in order."""
        lines = []
        for line in self.stdout().splitlines():
            at = line.find('{"kind"')
            if at >= 0:
                lines.append(json.loads(line[at:]))
        return lines

    def wait_for_answers(self, count, timeout=60):
        return wait_until(lambda: len(self.answers()) >= count and self.answers(), timeout,
                          what=f"{count} answer line(s); stderr: {self.stderr()[-500:]}")

    def signal(self, number):
        self.process.send_signal(number)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._out.close()
        self._err.close()
        return self.process.returncode


# Xorg's dummy driver: an X server without hardware whose outputs can be switched on and
# off and resized with xrandr, as monitors are plugged in and out.
DUMMY_CONFIG = """Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 23.53 1920 1952 2040 2072 1080 1106 1108 1135
  Modeline "1024x768" 63.50 1024 1072 1176 1328 768 771 775 798
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080" "1024x768"
  EndSubSection
EndSection
"""


class XServer:
    """An X server on a display of its own, with openbox: Xvfb, or Xorg with its dummy
    driver (`dummy=True`) where monitors can come and go."""

    def __init__(self, home, width=1280, height=800, window_manager=True, dummy=False):
        self.home = home
        read_end, write_end = os.pipe()
        if dummy:
            config = os.path.join(home.dir, "xorg-dummy.conf")
            with open(config, "w", encoding="utf-8") as f:
                f.write(DUMMY_CONFIG)
            command = ["Xorg", "-displayfd", str(write_end), "-config", config, "-noreset",
                       "-nolisten", "tcp", "-novtswitch", "-sharevts",
                       "-logfile", os.path.join(home.dir, "xorg.log")]
        else:
            command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                       f"{width}x{height}x24", "-nolisten", "tcp", "-noreset",
                       "+extension", "RANDR"]
        with open(os.path.join(home.dir, "xserver.log"), "w") as log:
            self.xvfb = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=log)
        os.close(write_end)
        # The number comes as digits and a newline, maybe in two writes: read to the newline
        # (closing the pipe early makes the server fail on its second write).
        number = ""
        deadline = time.monotonic() + 20
        while not number.endswith("\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.5)
            if ready:
                chunk = os.read(read_end, 64).decode()
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        number = number.strip()
        if not number:
            stop_process(self.xvfb)
            raise RuntimeError(f"{command[0]} did not start")
        self.display = ":" + number
        self.wm = None
        if window_manager:
            with open(os.path.join(home.dir, "openbox.log"), "w") as log:
                self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=log)
            wait_until(self._wm_ready, what="openbox to manage the screen")

    def env(self, base=None):
        env = self.home.env(base)
        env["DISPLAY"] = self.display
        return env

    def _wm_ready(self):
        result = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(), check=False)
        return "window id" in result.stdout

    def tool(self, *command, check=True):
        return run(list(command), env=self.env(), check=check)

    def find_window(self, name="heartwell-desktop", timeout=30):
        """The X window id of the program's widget window (not one of its dialogs) once it
        is mapped."""
        def find():
            result = self.tool("xdotool", "search", "--onlyvisible", "--classname", name,
                               check=False)
            for window in [line for line in result.stdout.split() if line.isdigit()]:
                if '"Moments"' in self.prop(window, "WM_NAME"):
                    return window
            return None
        return int(wait_until(find, timeout, what=f"a visible {name} window"))

    def find_titled(self, title, timeout=15):
        def find():
            result = self.tool("xdotool", "search", "--onlyvisible", "--name", title, check=False)
            ids = [line for line in result.stdout.split() if line.isdigit()]
            return ids[0] if ids else None
        return int(wait_until(find, timeout, what=f"a visible window titled {title}"))

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen, in pixels."""
        out = self.tool("xwininfo", "-id", str(window)).stdout
        value = lambda label: int(re.search(label + r":\s+(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                value("Height"))

    def prop(self, window, name):
        return self.tool("xprop", "-id", str(window), name).stdout

    def screenshot(self, path):
        """The whole screen as a PNG at `path`."""
        shot = path + ".xwd"
        self.tool("xwd", "-root", "-silent", "-out", shot)
        self.tool("convert", "xwd:" + shot, "-alpha", "off", "png24:" + path)
        os.remove(shot)
        return path

    def click(self, window, x, y, button=1):
        self.tool("xdotool", "mousemove", "--window", str(window), str(x), str(y))
        self.tool("xdotool", "click", str(button))

    def key(self, *keys):
        self.tool("xdotool", "key", "--delay", "80", *keys)

    def stop(self):
        stop_process(self.wm)
        stop_process(self.xvfb)


def crop(image, x, y, width, height, out):
    run(["convert", image, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-alpha", "off",
         "png24:" + out])
    return out


def differing_pixels(a, b):
    """ImageMagick's absolute error count between two pictures of the same size (0: equal);
    None when they differ in size."""
    result = run(["compare", "-metric", "AE", "-alpha", "off", a, b, "null:"], check=False)
    text = result.stderr.strip()
    if result.returncode == 2 or not re.match(r"^[0-9.e+]+", text):
        return None
    return int(float(text.split()[0]))


def image_size(path):
    out = run(["identify", "-format", "%w %h", path]).stdout.split()
    return int(out[0]), int(out[1])


def run_tests():
    """Runs the script's unittest cases; exits 1 when one fails and 77 (CTest's skip) when
    every case that ran was skipped, as when its display server cannot run here."""
    import unittest
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
