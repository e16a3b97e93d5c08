#!/usr/bin/python3
"""heartwell-desktop under a real X server with a real window manager (Xvfb or Xorg's dummy
driver, with openbox), driven with xdotool and inspected with xprop, xwininfo and xwd.

Without a sign-in configuration the widget shows its "Tap to Access" state, which needs no
network and no keyring: most cases use it. The case marked `services` shows the demo
journal's memory; it runs inside scripts/with-services (the test keyring and the local
authentication emulator) and is skipped outside it.

Run: x11_test.py [unittest arguments]; exits 77 when every case was skipped.
"""

import json
import re
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop_session as ds  # noqa: E402
from desktop_session import wait_until  # noqa: E402

X_TOOLS = ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "xwd", "convert", "compare",
           "dbus-daemon", "xdg-mime")


def family_size(family, scale):
    points = {"small": (170, 170), "medium": (364, 170), "large": (364, 382)}[family]
    return points[0] * scale, points[1] * scale


# The line HEARTWELL_DESKTOP_TIMING=1 prints for each frame that reached the screen.
FRAME = re.compile(r"frame (\d+) \((\w+)\) on screen at [0-9.]+(?:, photo (\d+x\d+))?")


def frames(program):
    """(number, state, photo size or None) of each frame on screen so far, in order."""
    return [(int(number), state, photo or None)
            for number, state, photo in FRAME.findall(program.stderr())]


class DesktopCase(unittest.TestCase):
    """One X server, one private bus and one throwaway home per case."""

    width, height = 1280, 800
    dummy = False

    def setUp(self):
        missing = ds.missing_tools(*X_TOOLS) + (ds.missing_tools("Xorg") if self.dummy else [])
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))
        if not os.access(ds.DESKTOP_BIN, os.X_OK):
            self.fail(f"no heartwell-desktop at {ds.DESKTOP_BIN!r}")
        self.home = ds.Home()
        self.addCleanup(self.home.remove)
        try:
            self.x = ds.XServer(self.home, self.width, self.height, dummy=self.dummy)
        except (RuntimeError, TimeoutError) as error:
            self.skipTest(f"the X server cannot run here: {error}")
        self.addCleanup(self.x.stop)
        self.bus = ds.Bus(self.home)
        self.addCleanup(self.bus.stop)
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.stop()
            if any(failure[0] is self for failure in self._outcome.result.failures):
                print(f"--- {program.stdout_path}\n{program.stdout()[-3000:]}\n"
                      f"--- {program.stderr_path}\n{program.stderr()[-3000:]}", file=sys.stderr)

    def env(self, scale=1, services=False):
        env = self.x.env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus.address
        env["GDK_SCALE"] = str(scale)
        if not services:
            # No configuration of the sign-in service: "Tap to Access", no network.
            env["HEARTWELL_SERVICE_CONFIG"] = os.path.join(self.home.dir, "no-service.plist")
            env.pop("FIREBASE_AUTH_EMULATOR_HOST", None)
        return env

    def start(self, *args, scale=1, env=None, name="desktop"):
        program = ds.Program(args, env or self.env(scale), self.home.dir, name)
        self.programs.append(program)
        return program

    def write_settings(self, text):
        os.makedirs(os.path.dirname(self.home.settings_file), exist_ok=True)
        with open(self.home.settings_file, "w", encoding="utf-8") as f:
            f.write(text)

    def settings(self):
        with open(self.home.settings_file, encoding="utf-8") as f:
            return f.read()

    def window_pixels(self, window, name="window.png"):
        shot = self.x.screenshot(os.path.join(self.home.dir, "screen.png"))
        return ds.crop(shot, *self.x.geometry(window), os.path.join(self.home.dir, name))

    def assert_shows(self, window, reference):
        """The window's pixels become exactly `reference` (a PNG of the same size)."""
        def same():
            return ds.differing_pixels(self.window_pixels(window), reference) == 0
        try:
            wait_until(same, timeout=10, interval=0.2, what="the window to show the frame")
        except TimeoutError:
            shown = self.window_pixels(window)
            self.fail(f"window {ds.image_size(shown)} differs from {reference} "
                      f"{ds.image_size(reference)} in "
                      f"{ds.differing_pixels(shown, reference)} pixels")

    def wait_for_size(self, window, size):
        return wait_until(lambda: self.x.geometry(window)[2:] == size, timeout=10,
                          what=f"the window to become {size}")


class WindowTest(DesktopCase):

    def test_first_start_places_the_widget_with_its_hints_and_the_renderers_pixels(self):
        frame = os.path.join(self.home.frames, "frame.png")
        for scale in (1, 2):
            with self.subTest(scale=scale):
                program = self.start(scale=scale, name=f"scale{scale}")
                window = self.x.find_window()
                answer = program.wait_for_answers(1)[0]
                self.assertEqual(answer["state"], "access")
                self.assertIsNone(answer["url"])

                # Medium, near the top-right corner of the screen.
                width, height = family_size("medium", scale)
                x, y, w, h = self.x.geometry(window)
                self.assertEqual((w, h), (width, height))
                self.assertEqual((x, y), (self.width - width - 24 * scale, 24 * scale))

                # Kept below, on every workspace, out of taskbar and pager, never focused.
                state = self.x.prop(window, "_NET_WM_STATE")
                for flag in ("_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"):
                    self.assertIn(flag, state)
                self.assertIn("4294967295", self.x.prop(window, "_NET_WM_DESKTOP"))
                self.assertIn("_NET_WM_WINDOW_TYPE_DESKTOP",
                              self.x.prop(window, "_NET_WM_WINDOW_TYPE"))
                self.assertIn("Client accepts input or input focus: False",
                              self.x.prop(window, "WM_HINTS"))

                # Exactly what the renderer drew at the window's scale: the frame the program
                # drew, and the PNG host's own picture of the same state.
                self.assertEqual(ds.image_size(frame), (width, height))
                self.assert_shows(window, frame)
                if ds.WIDGET_BIN:
                    reference = os.path.join(self.home.dir, f"reference{scale}.png")
                    ds.run([ds.WIDGET_BIN, "snapshot", "--family", "medium", "--scale",
                            str(scale), "--out", reference], env=self.env(scale), timeout=120)
                    self.assert_shows(window, reference)
                program.stop()
                wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible",
                                                   "--classname", "heartwell-desktop",
                                                   check=False).stdout.strip(),
                           what="the window to close")

    def test_remembered_family_place_and_window_type(self):
        self.write_settings("[widget]\nfamily=small\nmonitor=screen\nx=100\ny=200\n"
                            "window-type=normal\n")
        self.start()
        window = self.x.find_window()
        self.assertEqual(self.x.geometry(window), (100, 200, 170, 170))
        self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", self.x.prop(window, "_NET_WM_WINDOW_TYPE"))
        self.assertIn("_NET_WM_STATE_BELOW", self.x.prop(window, "_NET_WM_STATE"))

    def test_a_command_line_family_wins_and_a_second_launch_hands_over(self):
        self.start("--family", "large")
        window = self.x.find_window()
        self.wait_for_size(window, family_size("large", 1))
        second = ds.run([ds.DESKTOP_BIN, "--family", "small"], env=self.env(), timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.wait_for_size(window, family_size("small", 1))
        windows = self.x.tool("xdotool", "search", "--onlyvisible", "--classname",
                              "heartwell-desktop").stdout.split()
        self.assertEqual(len(windows), 1)
        self.assertIn("family=small", self.settings())

        bad = ds.run([ds.DESKTOP_BIN, "--family", "huge"], env=self.env(), check=False)
        self.assertEqual(bad.returncode, 2)
        self.assertIn("--family", bad.stderr)

    def test_drag_moves_the_widget_and_the_place_is_remembered(self):
        self.write_settings("[widget]\nfamily=small\nmonitor=screen\nx=300\ny=300\n")
        program = self.start()
        window = self.x.find_window()
        program.wait_for_answers(1)
        self.x.tool("xdotool", "mousemove", "--window", str(window), "80", "80", "mousedown",
                    "1", "mousemove_relative", "--", "30", "20", "mousemove_relative", "--",
                    "30", "20", "mouseup", "1")
        wait_until(lambda: self.x.geometry(window)[:2] == (360, 340), what="the move")
        wait_until(lambda: "x=360" in self.settings() and "y=340" in self.settings(),
                   what="the new place in the settings")
        self.assertFalse(os.path.exists(os.path.join(self.home.dir, "launched")))


class InputTest(DesktopCase):

    def test_click_opens_the_app_through_its_handler(self):
        recorder = os.path.join(self.home.dir, "launched")
        self.home.register_handler(recorder)
        program = self.start()
        window = self.x.find_window()
        program.wait_for_answers(1)
        self.x.click(window, 60, 60)
        # "Tap to Access" has no address: the app opens without one.
        launched = wait_until(lambda: os.path.exists(recorder) and open(recorder).read(),
                              what="the handler to run")
        self.assertEqual(launched, "launched 0\n")

    def test_no_handler_opens_the_sign_in_window(self):
        program = self.start()
        window = self.x.find_window()
        program.wait_for_answers(1)
        self.x.click(window, 60, 60)
        wait_until(lambda: "cannot open vela-heartwell:" in program.stderr(),
                   what="the message on standard error")
        # "Tap to Access" with no journal app: the widget's own Sign In window, which takes
        # the focus (the widget never does).
        dialog = self.x.find_titled("^Sign In$")
        wait_until(lambda: self.x.tool("xdotool", "getwindowfocus").stdout.strip()
                   == str(dialog), what="the Sign In window to have the focus")
        # A second click brings the same window back, never a second one.
        self.x.click(window, 60, 60)
        time.sleep(0.5)
        found = self.x.tool("xdotool", "search", "--onlyvisible", "--name", "^Sign In$")
        self.assertEqual(found.stdout.split(), [str(dialog)])
        # Without a configuration the window says where the file goes.
        self.x.tool("xdotool", "windowactivate", "--sync", str(dialog))
        self.x.tool("xdotool", "type", "--delay", "20", "someone@heartwell.invalid")
        self.x.key("Tab")
        self.x.tool("xdotool", "type", "--delay", "20", "secret")
        self.x.key("Return")
        wait_until(lambda: "Sign-in from the widget failed: no service configuration"
                   in program.stdout(), what="the failure in the log")
        self.assertNotIn("someone@heartwell.invalid", program.stdout() + program.stderr())
        self.x.find_titled("^Sign In$")

    def test_menu_size_changes_the_window_and_the_file_and_start_at_login(self):
        program = self.start()
        window = self.x.find_window()
        program.wait_for_answers(1)
        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("s", "l")  # Size > Large
        self.wait_for_size(window, family_size("large", 1))
        wait_until(lambda: "family=large" in self.settings(), what="the new size in the file")
        x, y, _, _ = self.x.geometry(window)
        self.assertLessEqual(y + 382, self.height)  # still whole on the screen

        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("l")  # Start at login
        entry = os.path.join(self.home.config, "autostart", "heartwell-desktop.desktop")
        wait_until(lambda: os.path.exists(entry), what="the autostart entry")
        with open(entry, encoding="utf-8") as f:
            text = f.read()
        self.assertIn("X-GNOME-Autostart-enabled=true", text)
        self.assertIn("Exec=" + ds.DESKTOP_BIN, text)
        if not ds.missing_tools("desktop-file-validate"):
            result = ds.run(["desktop-file-validate", entry], check=False)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("l")  # and off again: the entry stays, disabled
        wait_until(lambda: "X-GNOME-Autostart-enabled=false" in open(entry).read(),
                   what="the entry to be disabled")

        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("r")  # Refresh now
        program.wait_for_answers(2)

        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("q")  # Quit
        self.assertEqual(program.process.wait(timeout=10), 0)

    def test_broken_settings_give_the_defaults_a_report_and_stay_as_they_are(self):
        notifications = ds.NotificationServer(self.bus, self.home)
        self.addCleanup(notifications.stop)
        broken = "[widget\nfamily=medium\n"
        self.write_settings(broken)
        program = self.start()
        window = self.x.find_window()
        self.assertEqual(self.x.geometry(window), (self.width - 364 - 24, 24, 364, 170))
        wait_until(lambda: "is broken" in program.stderr(), what="the report")
        program.wait_for_answers(1)
        # Told as a notification, not with a dialog that waits at login.
        told = wait_until(notifications.notifications, what="the notification")
        self.assertEqual(told[0]["summary"], "The widget's settings file is broken")
        self.assertIn("desktop.ini", told[0]["body"])
        self.assertEqual(self.dialogs(), [])
        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("s", "s")  # Size > Small: the window follows, the file does not
        self.wait_for_size(window, family_size("small", 1))
        time.sleep(0.5)
        self.assertEqual(self.settings(), broken)
        self.assertEqual(program.stderr().count("is broken"), 1, program.stderr())
        self.assertEqual(len(notifications.notifications()), 1)  # once

    def test_a_settings_file_that_is_no_small_text_file_does_not_hold_up_the_start(self):
        settings = self.home.settings_file
        os.makedirs(os.path.dirname(settings), exist_ok=True)

        def fifo():
            os.mkfifo(settings)

        def zero():
            os.symlink("/dev/zero", settings)

        def latin1():
            with open(settings, "wb") as f:
                f.write(b"[widget]\nfamily=small\nmonitor=\xc9cran\nx=1\ny=2\n")

        for name, make in (("fifo", fifo), ("link to /dev/zero", zero), ("not UTF-8", latin1)):
            with self.subTest(name):
                make()
                try:
                    program = self.start(name=name.replace(" ", "-").replace("/", ""))
                    window = self.x.find_window(timeout=15)
                    # The defaults: medium, near the top-right corner.
                    self.assertEqual(self.x.geometry(window), (self.width - 364 - 24, 24, 364, 170))
                    program.wait_for_answers(1)
                    self.assertEqual(program.stderr().count("is broken"), 1, program.stderr())
                    self.assertEqual(self.dialogs(), [])
                    self.assertEqual(program.stop(), 0)
                    wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible",
                                                       "--classname", "heartwell-desktop",
                                                       check=False).stdout.strip(),
                               what="the window to close")
                finally:
                    os.remove(settings)  # never written over: still what the case made

    def dialogs(self):
        found = self.x.tool("xdotool", "search", "--onlyvisible", "--name", "^heartwell$",
                            check=False)
        return found.stdout.split()

    def test_sighup_reloads(self):
        program = self.start()
        self.x.find_window()
        program.wait_for_answers(1)
        program.signal(signal.SIGHUP)
        answers = program.wait_for_answers(2)
        self.assertEqual(len(answers), 2)
        time.sleep(0.5)
        self.assertEqual(len(program.answers()), 2)  # one reload, not a loop
        self.assertEqual(program.stop(), 0)  # SIGTERM ends it cleanly


ACCESSIBLE_PROBE = """
import json, sys, time
import pyatspi
found = None
for _ in range(100):
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != "heartwell-desktop":
            continue
        for node in pyatspi.findAllDescendants(app, lambda n: n.getRoleName() == "push button"):
            if node.name == "Moments":
                found = node
    if found:
        break
    time.sleep(0.1)
if not found:
    print(json.dumps(None)); sys.exit(0)
action = found.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
if "press" in names:
    action.doAction(names.index("press"))
print(json.dumps({"name": found.name, "description": found.description, "actions": names}))
"""


class PreferencesTest(DesktopCase):
    """Opacity, the lock, the window type and the Preferences dialog."""

    def opacity(self, window):
        match = re.search(r"= (\d+)", self.x.prop(window, "_NET_WM_WINDOW_OPACITY"))
        return int(match.group(1)) / 0xFFFFFFFF if match else None  # none: opaque

    def drag(self, window):
        self.x.tool("xdotool", "mousemove", "--window", str(window), "80", "80", "mousedown",
                    "1", "mousemove_relative", "--", "30", "20", "mousemove_relative", "--",
                    "30", "20", "mouseup", "1")

    def test_opacity_and_lock_from_the_file_and_the_dialog(self):
        recorder = os.path.join(self.home.dir, "launched")
        self.home.register_handler(recorder)
        self.write_settings("[widget]\nfamily=small\nmonitor=screen\nx=300\ny=300\n"
                            "opacity=60\nlocked=true\n")
        program = self.start()
        window = self.x.find_window()
        program.wait_for_answers(1)
        wait_until(lambda: self.opacity(window) is not None, what="the opacity property")
        self.assertAlmostEqual(self.opacity(window), 0.6, places=6)

        # Locked: a drag neither moves it nor counts as a click.
        self.drag(window)
        time.sleep(1)
        self.assertEqual(self.x.geometry(window)[:2], (300, 300))
        self.assertIn("x=300", self.settings())
        self.assertFalse(os.path.exists(recorder))

        # The menu shows the lock as a check item: unlocked there, it is written at once.
        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("p")
        wait_until(lambda: "locked=false" in self.settings(), what="the lock off in the file")
        self.drag(window)
        wait_until(lambda: self.x.geometry(window)[:2] == (360, 340), what="the move")
        wait_until(lambda: "x=360" in self.settings(), what="the new place in the file")

        # --preferences hands over to the running widget: its dialog opens, one window.
        second = ds.run([ds.DESKTOP_BIN, "--preferences"], env=self.env(), timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        dialog = self.x.find_titled("^Moments Preferences$")
        self.x.tool("xdotool", "windowactivate", "--sync", str(dialog), check=False)
        self.assertIn("_NET_WM_WINDOW_TYPE_DESKTOP",
                      self.x.prop(window, "_NET_WM_WINDOW_TYPE"))
        # Opacity to its end (100 %): applied and written at once.
        self.x.key("alt+o", "End")
        wait_until(lambda: self.opacity(window) is None, what="the window to become opaque")
        wait_until(lambda: "opacity=100" in self.settings(), what="the opacity in the file")
        # The window type, one down from Automatic: a normal window, mapped anew as one.
        self.x.key("alt+w", "Down")
        wait_until(lambda: "window-type=normal" in self.settings(),
                   what="the window type in the file")
        window = self.x.find_window()
        wait_until(lambda: "_NET_WM_WINDOW_TYPE_NORMAL" in
                   self.x.prop(window, "_NET_WM_WINDOW_TYPE"), what="the new window type")
        wait_until(lambda: self.x.geometry(window)[:2] == (360, 340), what="its place")
        # Lock Position in the dialog: locked again.
        self.x.key("alt+p")
        wait_until(lambda: "locked=true" in self.settings(), what="the lock on in the file")
        self.assertIsNone(program.process.poll())


class AccessibilityTest(DesktopCase):
    """What a screen reader sees, through the accessibility bus (AT-SPI)."""

    def setUp(self):
        if ds.missing_tools("/usr/libexec/at-spi-bus-launcher"):
            self.skipTest("the accessibility bus is not installed")
        super().setUp()
        # This case's bus may start the accessibility bus, and only that.
        self.bus.stop()
        self.bus = ds.Bus(self.home,
                          activation=["/usr/share/dbus-1/services/org.a11y.Bus.service"])
        self.addCleanup(self.bus.stop)

    def test_a_button_named_with_its_memory_that_can_be_pressed(self):
        recorder = os.path.join(self.home.dir, "launched")
        self.home.register_handler(recorder)
        env = self.env()
        env.pop("NO_AT_BRIDGE", None)
        program = self.start(env=env)
        self.x.find_window()
        program.wait_for_answers(1)
        probe = ds.run(["/usr/bin/python3", "-c", ACCESSIBLE_PROBE], env=env, timeout=60,
                       check=False)
        if "No module named 'pyatspi'" in probe.stderr:
            self.skipTest("pyatspi is not installed")
        seen = json.loads(probe.stdout.strip().splitlines()[-1]) if probe.stdout.strip() else None
        self.assertIsNotNone(seen, probe.stderr[-1000:])
        self.assertEqual(seen["name"], "Moments")
        self.assertEqual(seen["description"], "Tap to Access")
        self.assertIn("press", seen["actions"])
        launched = wait_until(lambda: os.path.exists(recorder) and open(recorder).read(),
                              what="the press to open the app")
        self.assertEqual(launched, "launched 0\n")


class MonitorTest(DesktopCase):
    """Xorg's dummy driver: a second monitor is switched on and off with xrandr."""

    dummy = True
    width, height = 1920, 1080

    def xrandr(self, *args):
        self.x.tool("xrandr", *args)
        # The server brings its list of monitors up to date when a client asks for it; GDK
        # reads the list without asking.
        self.x.tool("xrandr", "--listmonitors")

    def test_the_widget_stays_on_a_live_monitor(self):
        self.xrandr("--addmode", "DUMMY1", "1024x768")
        self.xrandr("--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0")
        self.write_settings("[widget]\nfamily=small\nmonitor=DUMMY1\nx=800\ny=500\n")
        program = self.start()
        window = self.x.find_window()
        self.assertEqual(self.x.geometry(window), (1920 + 800, 500, 170, 170))
        program.wait_for_answers(1)

        # Unplugged: onto the primary monitor, whole.
        self.xrandr("--output", "DUMMY1", "--off")
        wait_until(lambda: self.x.geometry(window)[:2] == (800, 500),
                   what="the window to come to the primary monitor")
        # Plugged in again: back where it was left.
        self.xrandr("--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0")
        wait_until(lambda: self.x.geometry(window)[:2] == (1920 + 800, 500),
                   what="the window to go back")
        # A lower resolution of its monitor: moved just enough to stay whole.
        self.xrandr("--addmode", "DUMMY1", "800x600")
        self.xrandr("--output", "DUMMY1", "--mode", "800x600")
        try:
            wait_until(lambda: self.x.geometry(window)[:2] == (1920 + 800 - 170, 600 - 170),
                       what="the window to stay on the smaller monitor")
        except TimeoutError:
            self.fail(f"the window is at {self.x.geometry(window)}; "
                      f"{self.x.tool('xrandr', '--listmonitors').stdout}")
        self.assertIn("x=800", self.settings())  # the program's own moves are not remembered
        self.assertIsNone(program.process.poll())

    def test_move_to_monitor_moves_it_there_and_remembers_the_connector(self):
        self.xrandr("--addmode", "DUMMY1", "1024x768")
        self.xrandr("--output", "DUMMY1", "--mode", "1024x768", "--right-of", "DUMMY0")
        self.write_settings("[widget]\nfamily=small\nmonitor=DUMMY0\nx=300\ny=200\n")
        program = self.start()
        window = self.x.find_window()
        program.wait_for_answers(1)
        self.assertEqual(self.x.geometry(window)[:2], (300, 200))

        def move_to(connector):
            # The menu's Move to Monitor item, as an action on the session bus.
            ds.run(["gdbus", "call", "--session", "--dest",
                    "com.lanternfold.vela.HeartwellDesktop", "--object-path",
                    "/com/lanternfold/vela/HeartwellDesktop", "--method",
                    "org.gtk.Actions.Activate", "move-to-monitor", f"[<'{connector}'>]", "{}"],
                   env=self.env())
        move_to("DUMMY1")
        wait_until(lambda: self.x.geometry(window)[:2] == (1920 + 300, 200),
                   what="the window on the other monitor")
        wait_until(lambda: "monitor=DUMMY1" in self.settings(), what="the connector remembered")
        move_to("DUMMY0")
        wait_until(lambda: self.x.geometry(window)[:2] == (300, 200), what="the window back")
        self.assertIsNone(program.process.poll())


@unittest.skipUnless(os.environ.get("HW_TEST_KEYRING") == "1" and
                     os.environ.get("FIREBASE_AUTH_EMULATOR_HOST"),
                     "needs the test keyring and the authentication emulator "
                     "(run inside scripts/with-services)")
class MemoryTest(DesktopCase):
    """The demo journal's memory: signed in against the emulator with credentials from the
    test keyring, its photo from a loopback server."""

    def test_the_demo_memory_is_drawn_sharp_and_a_click_opens_its_entry(self):
        import demo_journal
        journal = demo_journal.DemoJournal(self.home)
        self.addCleanup(journal.stop)
        recorder = os.path.join(self.home.dir, "launched")
        self.home.register_handler(recorder)
        for scale in (2, 1):
            with self.subTest(scale=scale):
                env = journal.env(self.env(scale, services=True))
                program = self.start(scale=scale, env=env, name=f"memory{scale}")
                try:
                    self.check_memory(program, scale, recorder)
                finally:
                    # Gone before the next scale starts, whatever happened: a second launch
                    # would hand its arguments to this one and open no window of its own.
                    program.stop()
                    wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible",
                                                       "--classname", "heartwell-desktop",
                                                       check=False).stdout.strip(),
                               what="the window to close")

    def test_a_size_change_draws_once_with_the_photo_fitted_anew(self):
        import demo_journal
        journal = demo_journal.DemoJournal(self.home)
        self.addCleanup(journal.stop)
        env = journal.env(self.env(2, services=True))
        env["HEARTWELL_DESKTOP_TIMING"] = "1"
        program = self.start(env=env, name="resize")
        window = self.x.find_window()
        answer = program.wait_for_answers(1, timeout=120)[-1]
        self.assertEqual(answer["state"], "photo", program.stdout())
        medium = "%dx%d" % family_size("medium", 2)
        wait_until(lambda: any(photo == medium for _, _, photo in frames(program)),
                   what=f"the memory on screen; stderr: {program.stderr()[-1000:]}")
        before = frames(program)
        told = len(program.stderr())

        ds.run([ds.DESKTOP_BIN, "--family", "large"], env=env, timeout=30)
        self.wait_for_size(window, family_size("large", 2))
        wait_until(lambda: len(frames(program)) > len(before), what="a frame at the new size")
        time.sleep(1.5)  # past the longest wait for the new fit: a second frame would be here
        after = frames(program)[len(before):]
        large = "%dx%d" % family_size("large", 2)
        # Never a frame with the photo fitted to the old size.
        self.assertEqual({photo for _, _, photo in after}, {large}, program.stderr()[-2000:])
        if "reloading" in program.stderr()[told:]:
            return  # a reload (a resume, a clock set) draws frames of its own
        # One frame: the one after the last before the change, none given but not shown.
        self.assertEqual(after, [(before[-1][0] + 1, "photo", large)], program.stderr()[-2000:])

    def check_memory(self, program, scale, recorder):
        window = self.x.find_window()
        answer = [a for a in program.wait_for_answers(1, timeout=120)][-1]
        self.assertEqual(answer["state"], "photo", program.stdout())
        self.assertTrue(answer["url"].startswith("vela-heartwell:/entry/"))
        # The photo is fitted to exactly the pixels it is shown at: drawn one to one, sharp.
        image = answer["image"]
        self.assertEqual((image["width"], image["height"]), family_size("medium", scale))
        self.assert_shows(window, os.path.join(self.home.frames, "frame.png"))
        # Kept in the build tree, to look at.
        shutil.copy(self.window_pixels(window),
                    os.path.join(os.getcwd(), f"x11-memory-scale{scale}.png"))

        self.x.click(window, 60, 60)
        launched = wait_until(lambda: os.path.exists(recorder) and open(recorder).read(),
                              what="the handler to run")
        self.assertEqual(launched, "launched 1\n" + answer["url"] + "\n")
        os.remove(recorder)


    def test_the_output_over_a_sign_in_names_no_account_and_verbose_shows_the_log(self):
        import demo_journal
        journal = demo_journal.DemoJournal(self.home)
        self.addCleanup(journal.stop)
        env = journal.env(self.env(2, services=True))
        env.pop("G_MESSAGES_DEBUG", None)
        env["HEARTWELL_DESKTOP_TIMING"] = "1"  # a line on standard error for each frame
        program = self.start(env=env, name="quiet")
        self.x.find_window()
        wait_until(lambda: "(photo) on screen" in program.stderr(), timeout=120,
                   what="the memory on screen; stderr: " + program.stderr()[-500:])
        program.stop()
        self.assertEqual(program.stdout(), "")
        for told in (demo_journal.EMAIL, "@", "Display name", "Days with images", journal.uid,
                     "127.0.0.1", "http"):
            self.assertNotIn(told, program.stderr())
        wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible",
                                           "--classname", "heartwell-desktop",
                                           check=False).stdout.strip(),
                   what="the window to close")

        # --verbose: the diagnostics, as the debug messages of the "heartwell" domain.
        program = self.start("--verbose", env=env, name="verbose")
        answer = program.wait_for_answers(1, timeout=120)[-1]
        self.assertEqual(answer["state"], "photo", program.stdout())
        self.assertIn("heartwell-DEBUG", program.stdout())
        self.assertIn("Days with images", program.stdout())


def frames_on_screen(program):
    """The frames the program reported on screen: (number, state, wall-clock time)."""
    found = []
    for line in program.stderr().splitlines():
        match = re.match(r"heartwell-desktop: frame (\d+) \((\w+)\) on screen at ([\d.]+)"
                         r"(?:, photo \d+x\d+)?(?:, resident \d+ KiB .*)?$", line)
        if match:
            found.append((int(match.group(1)), match.group(2), float(match.group(3))))
    return found


class KeptFrameTest(DesktopCase):
    """The first frame: the placeholder drawn redacted on a first run, the frame kept for
    these credentials on a restart, while the photo server holds every answer back; and a
    sign-out in the keyring that reaches the widget by itself."""

    photo_delay = 6
    shots = os.environ.get("HEARTWELL_KEPT_FRAME_SHOTS")

    def keep_shot(self, path, name):
        shutil.copy(path, os.path.join(os.getcwd(), name))
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            shutil.copy(path, os.path.join(self.shots, name))

    def kept_files(self):
        folder = os.path.join(self.home.cache, "heartwell", "frames")
        if not os.path.isdir(folder):
            return []
        return [os.path.join(folder, name) for name in os.listdir(folder)
                if name.endswith(".frame")]

    def test_redacted_then_kept_then_signed_out_and_in_again(self):
        import demo_journal
        journal = demo_journal.DemoJournal(self.home)
        self.addCleanup(journal.stop)
        journal.delay_photos(self.photo_delay)
        env = journal.env(self.env(1, services=True))
        env["HEARTWELL_DESKTOP_TIMING"] = "1"
        frame = os.path.join(self.home.frames, "frame.png")

        # A first run: nothing kept, so the placeholder with its texts as bars, never the
        # words "No Photo Entries", until the memory comes.
        redacted = os.path.join(self.home.dir, "redacted.png")
        self.x.tool(ds.WIDGET_BIN, "placeholder", "--family", "medium", "--scale", "1",
                    "--redacted", "--out", redacted)
        words = os.path.join(self.home.dir, "words.png")
        self.x.tool(ds.WIDGET_BIN, "placeholder", "--family", "medium", "--scale", "1",
                    "--out", words)
        self.assertGreater(ds.differing_pixels(redacted, words), 200)
        program = self.start(env=env, name="first")
        window = self.x.find_window()
        self.assert_shows(window, redacted)
        self.assertEqual(program.answers(), [], "the memory came before the photo server let it")
        self.assertEqual(frames_on_screen(program)[0][1], "redacted")
        self.keep_shot(self.window_pixels(window), "x11-first-run-redacted.png")
        answer = program.wait_for_answers(1, timeout=120)[-1]
        self.assertEqual(answer["state"], "photo", program.stdout())
        self.assert_shows(window, frame)
        kept = wait_until(self.kept_files, what="a kept frame")
        self.assertEqual(len(kept), 1)
        self.assertEqual(os.stat(kept[0]).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(os.path.dirname(kept[0])).st_mode & 0o777, 0o700)
        with open(kept[0], "rb") as f:
            self.assertNotIn(demo_journal.EMAIL.encode(), f.read())
        memory = os.path.join(self.home.dir, "memory.png")
        shutil.copy(frame, memory)
        program.stop()
        wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible", "--classname",
                                           "heartwell-desktop", check=False).stdout.strip(),
                   what="the window to close")

        # A restart with the photo server as slow: no HTTP cache, so the memory has to come
        # over the network again. The kept frame is on screen within the first second.
        shutil.rmtree(os.path.join(self.home.cache, "heartwell", "http"), ignore_errors=True)
        os.remove(frame)
        started = time.time()
        program = self.start(env=env, name="restart")
        window = self.x.find_window()
        wait_until(lambda: time.time() >= started + 1, what="one second")
        shown = self.window_pixels(window, "restart-1s.png")
        self.assertEqual(ds.differing_pixels(shown, memory), 0,
                         f"one second after the restart: {frames_on_screen(program)}")
        self.assertEqual(program.answers(), [])
        self.keep_shot(shown, "x11-restart-kept-frame.png")
        # The kept frame is the first the window shows: no placeholder flashes before it.
        self.assertEqual(frames_on_screen(program)[0][1], "kept")
        kept_at = frames_on_screen(program)[0][2]
        print(f"kept frame on screen {kept_at - started:.3f} s after the start; frames "
              f"{[(n, state) for n, state, _ in frames_on_screen(program)]}", file=sys.stderr)
        # The fresh answer replaces it when it comes.
        answer = program.wait_for_answers(1, timeout=120)[-1]
        self.assertEqual(answer["state"], "photo")
        self.assert_shows(window, frame)

        # A sign-out in the keyring, no reload asked: the sign-in state within seconds, and
        # the kept frames are gone.
        journal.delay_photos(0)
        signed_out = time.time()
        for key in ("KeychainEmailKey", "KeychainPasswordKey"):
            ds.run(["secret-tool", "clear", "xdg:schema", demo_journal.SCHEMA, "account", key])
        wait_until(lambda: any(a["state"] == "access" for a in program.answers()), timeout=20,
                   what="the sign-in state")
        access_at = [f for f in frames_on_screen(program) if f[1] == "access"][0][2]
        print(f"sign-in state on screen {access_at - signed_out:.3f} s after the sign-out",
              file=sys.stderr)
        self.assertLess(access_at - signed_out, 5)
        self.assert_shows(window, frame)
        self.assertEqual(self.kept_files(), [])
        states = [state for _, state, _ in frames_on_screen(program)]
        self.assertNotIn("photo", states[states.index("access"):])

        # Signing in again in the keyring brings the memory back, again with no reload asked.
        answers = len(program.answers())
        password = "another-" + str(os.getpid())
        journal._seed_user(password)
        signed_in = time.time()
        journal._store_credentials(password)
        answer = program.wait_for_answers(answers + 1, timeout=30)[-1]
        self.assertEqual(answer["state"], "photo")
        photo_at = [f for f in frames_on_screen(program) if f[1] == "photo"][-1][2]
        print(f"memory on screen {photo_at - signed_in:.3f} s after the sign-in",
              file=sys.stderr)
        self.assert_shows(window, frame)
        wait_until(self.kept_files, what="a frame kept for the new sign-in")


class SignInTest(DesktopCase):
    """Signing in from the widget: an empty keyring, no journal app, the Sign In window typed
    into with xdotool, checked against the emulator; the items it stores are the app's."""

    ATTRIBUTES = {"service": "com.lanternfold.vela", "scope": "shared",
                  "accessGroup": "K7TZ4MP2XD.com.lanternfold.vela"}

    def keyring(self, *args, check=False):
        return ds.run(["secret-tool", *args], check=check)

    def stored(self):
        """The accounts of the credential items of the app's service (secret-tool tells each
        item's attributes on one output stream and its secret on the other)."""
        found = self.keyring("search", "--all", "--unlock", "xdg:schema",
                             "com.lanternfold.vela.Credential", "service", "com.lanternfold.vela")
        return sorted(re.findall(r"^attribute\.account = (.*)$", found.stdout + found.stderr,
                                 re.M))

    def lookup(self, key):
        """The secret stored for `key` with exactly the app's shared-item attributes."""
        attributes = [part for name, value in self.ATTRIBUTES.items() for part in (name, value)]
        found = self.keyring("lookup", "xdg:schema", "com.lanternfold.vela.Credential",
                             "account", key, *attributes)
        return found.stdout if found.returncode == 0 else None

    def clear(self):
        for key in ("KeychainEmailKey", "KeychainPasswordKey"):
            self.keyring("clear", "xdg:schema", "com.lanternfold.vela.Credential", "account", key)
        self.keyring("clear", "xdg:schema", "com.lanternfold.vela.HeartwellWidget.SignedInUser")

    def type_into(self, dialog, email, password):
        self.x.tool("xdotool", "windowactivate", "--sync", str(dialog))
        if email is not None:
            self.x.tool("xdotool", "type", "--delay", "20", email)
            self.x.key("Tab")
        self.x.tool("xdotool", "type", "--delay", "20", password)
        self.x.key("Return")

    def test_sign_in_window_stores_the_apps_items_and_the_memory_comes_back(self):
        import demo_journal
        journal = demo_journal.DemoJournal(self.home)
        self.addCleanup(journal.stop)
        password = "widget-" + str(os.getpid())
        journal._seed_user(password)
        self.clear()
        self.assertEqual(self.stored(), [])
        env = journal.env(self.env(1, services=True))
        program = self.start(env=env)
        window = self.x.find_window()
        self.assertEqual(program.wait_for_answers(1)[-1]["state"], "access")
        self.x.click(window, 60, 60)
        dialog = self.x.find_titled("^Sign In$")

        # A wrong password: said in the window, which stays; nothing is stored.
        self.type_into(dialog, demo_journal.EMAIL, "not-" + password)
        wait_until(lambda: "Sign-in from the widget failed: wrong password" in program.stdout(),
                   timeout=30, what="the wrong password in the log")
        self.assertEqual(self.x.find_titled("^Sign In$"), dialog)
        self.assertEqual(self.stored(), [])

        # The right one (the password field is selected again): stored as the app stores it,
        # the window closes and the memory comes back.
        answers = len(program.answers())
        self.type_into(dialog, None, password)
        wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible", "--name",
                                           "^Sign In$", check=False).stdout.strip(),
                   timeout=30, what="the Sign In window to close")
        self.assertEqual(self.stored(), ["KeychainEmailKey", "KeychainPasswordKey"])
        self.assertEqual(self.lookup("KeychainEmailKey"), demo_journal.EMAIL)
        self.assertEqual(self.lookup("KeychainPasswordKey"), password)
        answer = program.wait_for_answers(answers + 1, timeout=60)[-1]
        self.assertEqual(answer["state"], "photo", program.stdout()[-2000:])
        # The password never reaches the output.
        self.assertNotIn(password, program.stdout() + program.stderr())

        # The menu's Sign Out asks first: Cancel (the default) keeps everything.
        answers = len(program.answers())
        for confirm, gone in (("Escape", False), ("alt+o", True)):
            self.x.click(window, 60, 60, button=3)
            time.sleep(0.3)
            self.x.key("u")  # Sign Out
            question = self.x.find_titled("^Sign Out$")
            self.x.tool("xdotool", "windowactivate", "--sync", str(question))
            self.x.key(confirm)
            wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible", "--name",
                                               "^Sign Out$", check=False).stdout.strip(),
                       what="the question to close")
            if not gone:
                time.sleep(1)
                self.assertEqual(self.stored(), ["KeychainEmailKey", "KeychainPasswordKey"])
        # Then the items and the kept user are gone, and the sign-in state is shown.
        wait_until(lambda: self.stored() == [], what="the items to go")
        kept_user = self.keyring("search", "--all", "xdg:schema",
                                 "com.lanternfold.vela.HeartwellWidget.SignedInUser")
        self.assertNotIn("attribute.", kept_user.stdout + kept_user.stderr)
        wait_until(lambda: len(program.answers()) > answers
                   and program.answers()[-1]["state"] == "access", timeout=30,
                   what="the sign-in state")


class JournalFolderTest(DesktopCase):
    """The menu's Journal Folder…: the chooser typed into with xdotool; the chosen folder's
    journal is shown at once and is kept in desktop.ini for the next start."""

    def chooser_open(self):
        return self.x.tool("xdotool", "search", "--onlyvisible", "--name", "^Journal Folder$",
                           check=False).stdout.split()

    def test_the_chosen_folder_is_shown_at_once_and_kept(self):
        import demo_journal
        journal = demo_journal.DemoJournal(self.home)
        self.addCleanup(journal.stop)
        env = journal.env(self.env(1, services=True))
        del env["HEARTWELL_GROUP_CONTAINER"]  # the default folder: an empty journal
        program = self.start(env=env)
        window = self.x.find_window()
        self.assertEqual(program.wait_for_answers(1)[-1]["state"], "noPhotos")

        self.x.click(window, 60, 60, button=3)
        time.sleep(0.3)
        self.x.key("j")  # Journal Folder…
        chooser = self.x.find_titled("^Journal Folder$")
        self.x.tool("xdotool", "windowactivate", "--sync", str(chooser))
        self.x.key("ctrl+l")
        # The whole path, no slash at its end (that would complete into a folder inside).
        self.x.tool("xdotool", "type", "--delay", "10", journal.container)
        time.sleep(0.5)
        self.x.key("Delete")  # what the entry's completion added after it
        self.x.key("Return")
        wait_until(lambda: not self.chooser_open(), what="the chooser to close")
        program.wait_for_answers(2, timeout=60)
        try:
            wait_until(lambda: program.answers()[-1]["state"] == "photo", timeout=60,
                       what="the memory of the chosen folder")
        except TimeoutError:
            self.fail(f"no memory after the choice; settings:\n{self.settings()}\n"
                      f"stderr: {program.stderr()[-2000:]}")
        self.assertIn("group-container=" + journal.container + "\n", self.settings())
        program.stop()
        wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible", "--classname",
                                           "heartwell-desktop", check=False).stdout.strip(),
                   what="the window to close")

        # The next start reads the chosen folder; the environment's folder still wins.
        again = self.start(env=env, name="again")
        self.x.find_window()
        self.assertEqual(again.wait_for_answers(1)[-1]["state"], "photo")
        again.stop()
        wait_until(lambda: not self.x.tool("xdotool", "search", "--onlyvisible", "--classname",
                                           "heartwell-desktop", check=False).stdout.strip(),
                   what="the window to close")
        env["HEARTWELL_GROUP_CONTAINER"] = os.path.join(self.home.dir, "empty-journal")
        named = self.start(env=env, name="named")
        self.x.find_window()
        self.assertEqual(named.wait_for_answers(1)[-1]["state"], "noPhotos")


if __name__ == "__main__":
    ds.run_tests()
