#!/usr/bin/python3
"""heartwell-desktop under headless sway (wlroots, the headless backend with the pixman
renderer): a layer-shell surface of the bottom layer, at output scales 1 and 2, its pixels
taken with grim. Sway refuses to run as root, so the compositor, the bus and the program run
as the unprivileged user `nobody` in a home of their own.

Skipped, with the reason, when sway or grim is not installed, there is no `nobody`, or sway
cannot start here. Run: sway_test.py [unittest arguments]; exits 77 when all were skipped.
"""

import os
import pwd
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import desktop_session as ds  # noqa: E402
from desktop_session import wait_until  # noqa: E402

USER = "nobody"
BACKGROUND = "#336699"
CORNER = 20  # points of rounded corner, left out of the pixel comparison

SWAY_CONFIG = """output HEADLESS-1 resolution 1280x800 position 0 0 scale {scale}
output * bg {background} solid_color
default_border none
"""


class SwayCase(unittest.TestCase):

    def setUp(self):
        missing = ds.missing_tools("sway", "swaymsg", "grim", "setpriv", "dbus-daemon",
                                   "convert", "compare")
        if missing:
            self.skipTest("not installed: " + ", ".join(missing))
        try:
            self.user = pwd.getpwnam(USER)
        except KeyError:
            self.skipTest(f"no user {USER} to run sway as")
        self.home = ds.Home(prefix="heartwell-sway-")
        self.addCleanup(self.home.remove)
        self.home.chown(USER)
        os.chmod(self.home.dir, 0o755)
        self.processes = []
        self.addCleanup(self.stop_all)

    def as_user(self, command):
        return ["setpriv", f"--reuid={self.user.pw_uid}", f"--regid={self.user.pw_gid}",
                "--clear-groups", "--"] + command

    def spawn(self, command, env, name):
        with open(os.path.join(self.home.dir, name + ".out"), "w") as out, \
                open(os.path.join(self.home.dir, name + ".err"), "w") as err:
            process = subprocess.Popen(self.as_user(command), env=env, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err, cwd=self.home.dir)
        self.processes.append(process)
        return process

    def read(self, name):
        with open(os.path.join(self.home.dir, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop_all(self):
        for process in reversed(self.processes):
            ds.stop_process(process)

    def env(self):
        env = self.home.env()
        env["PATH"] = "/usr/bin:/bin"
        return env

    def start_sway(self, scale):
        config = os.path.join(self.home.dir, "sway.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(SWAY_CONFIG.format(scale=scale, background=BACKGROUND))
        env = self.env()
        env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        sway = self.spawn(["sway", "-c", config], env, "sway")

        def socket():
            if sway.poll() is not None:
                return "exited"
            names = os.listdir(self.home.runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (ipc[0], wayland[0]) if ipc and wayland else None
        try:
            found = wait_until(socket, timeout=20, what="sway's sockets")
        except TimeoutError:
            found = "timed out"
        if isinstance(found, str):
            self.skipTest(f"sway cannot run here ({found}): {self.read('sway.err')[-400:]}")
        self.swaysock = os.path.join(self.home.runtime, found[0])
        self.wayland = found[1]

    def client_env(self):
        env = self.env()
        env.update(WAYLAND_DISPLAY=self.wayland, SWAYSOCK=self.swaysock)
        return env

    def tool(self, *command):
        return subprocess.run(self.as_user(list(command)), env=self.client_env(),
                              capture_output=True, text=True, timeout=30,
                              stdin=subprocess.DEVNULL, check=True)

    def start_bus(self):
        # The bus runs as the user too: a client may only talk to a bus of its own user.
        config = os.path.join(self.home.dir, "bus.conf")
        services = os.path.join(self.home.dir, "dbus-services")
        os.makedirs(services, exist_ok=True)
        with open(config, "w", encoding="utf-8") as f:
            f.write(ds.BUS_CONFIG.format(dir=self.home.runtime, services=services))
        bus = subprocess.Popen(
            self.as_user(["dbus-daemon", "--config-file", config, "--nofork",
                          "--print-address=1"]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        bus.stdout.close()
        return address

    def screenshot(self, name):
        path = os.path.join(self.home.dir, name)
        self.tool("grim", path)
        return path

    def assert_window_shows_frame(self, x, y, width, height, scale):
        frame = os.path.join(self.home.frames, "frame.png")
        radius = CORNER * scale

        def compare():
            if ds.image_size(frame) != (width, height):
                return False
            shot = self.screenshot("screen.png")
            shown = ds.crop(shot, x, y, width, height, os.path.join(self.home.dir, "shown.png"))
            # All but the rounded corners: the middle band across, then the one down.
            for (cx, cy, cw, ch) in ((radius, 0, width - 2 * radius, height),
                                     (0, radius, width, height - 2 * radius)):
                a = ds.crop(shown, cx, cy, cw, ch, os.path.join(self.home.dir, "a.png"))
                b = ds.crop(frame, cx, cy, cw, ch, os.path.join(self.home.dir, "b.png"))
                if ds.differing_pixels(a, b) != 0:
                    return False
            return shot
        try:
            shot = wait_until(compare, timeout=15, interval=0.3, what="the frame on screen")
        except TimeoutError:
            self.fail(f"the screen does not show the {width}x{height} frame at {x},{y}; "
                      f"frame {ds.image_size(frame)}")
        # The corners are cut round: the desktop shows through.
        corner = ds.run(["convert", shot, "-crop", f"1x1+{x}+{y}", "-format",
                         "#%[hex:p{0,0}]", "info:"]).stdout.strip()
        self.assertEqual(corner.upper()[:7], BACKGROUND.upper())


class LayerSurfaceTest(SwayCase):

    def test_a_bottom_layer_surface_drawn_at_the_outputs_scale(self):
        self.start_sway(scale=1)
        env = self.client_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus()
        env["HEARTWELL_SERVICE_CONFIG"] = os.path.join(self.home.dir, "no-service.plist")
        env["WAYLAND_DEBUG"] = "1"  # the protocol requests, to see the surface asked for
        program = self.spawn([ds.DESKTOP_BIN], env, "desktop")
        wait_until(lambda: '"kind":"timeline"' in self.read("desktop.out"),
                   timeout=60, what="the first answer")
        requests = self.read("desktop.err")
        # zwlr_layer_shell_v1.get_layer_surface(surface, output, layer 1 = bottom, namespace)
        self.assertRegex(requests, r'get_layer_surface\(.*, 1, "desktop"\)')
        self.assertNotIn("XWayland", requests)

        # Medium, near the top-right corner, at scale 1 ...
        self.assert_window_shows_frame(1280 - 364 - 24, 24, 364, 170, scale=1)
        # ... and at scale 2 when the output's scale changes.
        self.tool("swaymsg", "output", "HEADLESS-1", "scale", "2")
        self.assert_window_shows_frame((640 - 364 - 24) * 2, 48, 728, 340, scale=2)
        self.assertIsNone(program.poll())


class TwoOutputsTest(SwayCase):
    """Two outputs of the same model ("headless"), told apart by their connector names."""

    APP = "com.lanternfold.vela.HeartwellDesktop"

    def action(self, name, *parameters):
        # The widget's actions on the session bus, as the menu starts them.
        env = self.client_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        subprocess.run(self.as_user([
            "gdbus", "call", "--session", "--dest", self.APP, "--object-path",
            "/" + self.APP.replace(".", "/"), "--method", "org.gtk.Actions.Activate",
            name, "[" + ", ".join(parameters) + "]", "{}"]),
            env=env, capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL,
            check=True)

    def remembered(self):
        with open(self.home.settings_file, encoding="utf-8") as f:
            return dict(line.strip().split("=", 1) for line in f if "=" in line)

    def add_output(self):
        self.tool("swaymsg", "create_output")
        self.tool("swaymsg", "output", "HEADLESS-2", "resolution", "1024x768", "position",
                  "1280", "0")

    def start_widget(self, settings):
        os.makedirs(os.path.dirname(self.home.settings_file), exist_ok=True)
        with open(self.home.settings_file, "w", encoding="utf-8") as f:
            f.write(settings)
        self.home.chown(USER)
        env = self.client_env()
        self.bus = env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus()
        env["HEARTWELL_SERVICE_CONFIG"] = os.path.join(self.home.dir, "no-service.plist")
        program = self.spawn([ds.DESKTOP_BIN], env, "desktop")
        wait_until(lambda: '"kind":"timeline"' in self.read("desktop.out"),
                   timeout=60, what="the first answer")
        return program

    def test_the_remembered_connector_wins_and_move_to_monitor_moves_it(self):
        self.start_sway(scale=1)
        self.add_output()
        program = self.start_widget("[widget]\nfamily=medium\nmonitor=HEADLESS-2\nx=100\ny=50\n")
        # The remembered output, not the first one listed nor the other of its model.
        self.assert_window_shows_frame(1280 + 100, 50, 364, 170, scale=1)

        # Move to Monitor: there, at the same offset, and remembered.
        self.action("move-to-monitor", "<'HEADLESS-1'>")
        self.assert_window_shows_frame(100, 50, 364, 170, scale=1)
        wait_until(lambda: self.remembered().get("monitor") == "HEADLESS-1",
                   what="the new monitor remembered")
        self.action("move-to-monitor", "<'HEADLESS-9'>")  # no such output: nothing happens
        self.action("move-to-monitor", "<'HEADLESS-2'>")
        self.assert_window_shows_frame(1280 + 100, 50, 364, 170, scale=1)
        wait_until(lambda: self.remembered().get("monitor") == "HEADLESS-2",
                   what="the monitor remembered again")

        # Unplugged (sway 1.8 and later can unplug a headless output): on the one left,
        # whole, the setting kept.
        unplug = subprocess.run(self.as_user(["swaymsg", "output", "HEADLESS-2", "unplug"]),
                                env=self.client_env(), capture_output=True, text=True,
                                timeout=30, stdin=subprocess.DEVNULL)
        if unplug.returncode == 0:
            self.assert_window_shows_frame(100, 50, 364, 170, scale=1)
            self.assertEqual(self.remembered().get("monitor"), "HEADLESS-2")
        self.assertIsNone(program.poll(), self.read("desktop.err")[-2000:])

    def test_the_widget_goes_back_when_its_output_returns(self):
        self.start_sway(scale=1)
        program = self.start_widget("[widget]\nfamily=small\nmonitor=HEADLESS-2\nx=100\ny=50\n")
        # Its output is not there: on the primary one, whole, the setting kept ...
        self.assert_window_shows_frame(100, 50, 170, 170, scale=1)
        # ... and there when it comes.
        self.add_output()
        self.assert_window_shows_frame(1280 + 100, 50, 170, 170, scale=1)
        self.assertEqual(self.remembered().get("monitor"), "HEADLESS-2")
        self.assertIsNone(program.poll(), self.read("desktop.err")[-2000:])


    def test_opacity_with_layer_shell_blends_the_widget_with_the_desktop(self):
        self.start_sway(scale=1)
        self.start_widget("[widget]\nfamily=small\nmonitor=HEADLESS-1\nx=100\ny=50\n"
                          "opacity=50\n")
        frame = os.path.join(self.home.frames, "frame.png")
        background = [int(BACKGROUND[i:i + 2], 16) for i in (1, 3, 5)]

        def pixel(image, x, y):
            text = ds.run(["convert", image, "-crop", f"1x1+{x}+{y}", "-format",
                           "%[fx:int(255*r+.5)] %[fx:int(255*g+.5)] %[fx:int(255*b+.5)]",
                           "info:"]).stdout
            return [int(v) for v in text.split()]

        def blended():
            if not os.path.exists(frame):
                return False
            drawn = pixel(frame, 85, 120)
            shown = pixel(self.screenshot("screen.png"), 100 + 85, 50 + 120)
            expected = [(d + b) / 2 for d, b in zip(drawn, background)]
            return all(abs(s - e) <= 2 for s, e in zip(shown, expected)) or None
        try:
            wait_until(blended, timeout=15, interval=0.3, what="the widget at half opacity")
        except TimeoutError:
            self.fail(f"frame {pixel(frame, 85, 120)}, on screen "
                      f"{pixel(os.path.join(self.home.dir, 'screen.png'), 185, 170)}")


@unittest.skipUnless(os.environ.get("FIREBASE_AUTH_EMULATOR_HOST"),
                     "needs the authentication emulator (run inside scripts/with-services)")
class MemoryOnSwayTest(SwayCase):
    """The demo journal's memory on sway: the user's own keyring on its own bus holds the
    demo credentials, the emulator signs in, a loopback server has the photos."""

    def start_keyring(self, env):
        if ds.missing_tools("gnome-keyring-daemon", "secret-tool", "gdbus"):
            self.skipTest("the keyring is not installed")
        keyring = subprocess.Popen(
            self.as_user(["gnome-keyring-daemon", "--foreground", "--unlock",
                          "--components=secrets"]),
            env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, text=True)
        self.processes.append(keyring)
        keyring.stdin.write(secrets_password())
        keyring.stdin.close()

        def unlocked():
            result = subprocess.run(
                self.as_user(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                              "--object-path", "/org/freedesktop/secrets/collection/login",
                              "--method", "org.freedesktop.DBus.Properties.Get",
                              "org.freedesktop.Secret.Collection", "Locked"]),
                env=env, capture_output=True, text=True, stdin=subprocess.DEVNULL)
            return "false" in result.stdout
        wait_until(unlocked, timeout=20, what="the keyring's login collection")

    def test_the_demo_memory_sharp_at_scale_2(self):
        import demo_journal
        self.start_sway(scale=2)
        env = self.client_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.start_bus()
        self.start_keyring(env)
        journal = demo_journal.DemoJournal(self.home, as_user=self.as_user, keyring_env=env)
        self.addCleanup(journal.stop)
        self.spawn([ds.DESKTOP_BIN], journal.env(env), "desktop")
        wait_until(lambda: '"kind":"timeline"' in self.read("desktop.out"), timeout=120,
                   what="the first answer")
        answer = [line[line.find('{"kind"'):] for line in self.read("desktop.out").splitlines()
                  if '{"kind"' in line][-1]
        self.assertIn('"state":"photo"', answer, self.read("desktop.out"))
        self.assertIn('"image":{"width":728,"height":340}', answer)  # its pixels: sharp
        self.assert_window_shows_frame((640 - 364 - 24) * 2, 48, 728, 340, scale=2)
        shutil.copy(os.path.join(self.home.dir, "screen.png"),
                    os.path.join(os.getcwd(), "sway-memory-scale2.png"))


def secrets_password():
    import secrets
    return secrets.token_urlsafe(18)


if __name__ == "__main__":
    ds.run_tests()
