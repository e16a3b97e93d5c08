"""The demo journal for a test: its user in the local authentication emulator, its
credentials in the test keyring, its photos on a loopback HTTP server, and the environment
that points the widget at all three. Needs scripts/with-services around the test."""

import json
import os
import plistlib
import secrets
import socket
import subprocess
import urllib.request

import desktop_session as ds

DEMO = os.path.join(ds.SOURCE_DIR, "resources", "demo")
EMAIL = "demo@heartwell.invalid"
SCHEMA = "com.lanternfold.vela.Credential"
KEPT_USER_SCHEMA = "com.lanternfold.vela.HeartwellWidget.SignedInUser"


# The photo server: python's own file server, each answer held back for the seconds written
# in the delay file (none when it is absent), so that a test can make the network slow.
PHOTO_SERVER = r"""
import functools, http.server, sys, time
port, root, delay_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        try:
            with open(delay_file, encoding="utf-8") as f:
                time.sleep(float(f.read().strip() or 0))
        except (OSError, ValueError):
            pass
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                functools.partial(Handler, directory=root)).serve_forever()
"""


def read(name):
    with open(os.path.join(DEMO, name), encoding="utf-8") as f:
        return f.read().strip()


SERVICE_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
	<key>API_KEY</key>
	<string>emulator-api-key</string>
	<key>PROJECT_ID</key>
	<string>{project}</string>
</dict>
</plist>
"""


def copy_container(old_base, new_base, container):
    """The demo's group container at `container`, with every address that starts with
    `old_base` starting with `new_base` instead. Every day of the demo shows a photo
    (tests/host checks that), so whichever day the widget draws, it draws a memory."""
    def rebased(value):
        if isinstance(value, str) and value.startswith(old_base):
            return new_base + value[len(old_base):]
        if isinstance(value, list):
            return [rebased(v) for v in value]
        if isinstance(value, dict):
            return {k: rebased(v) for k, v in value.items()}
        return value
    relative = os.path.join("Library", "Preferences", "group.brightpaper.app.plist")
    with open(os.path.join(DEMO, "group-container", relative), "rb") as f:
        suite = plistlib.load(f)
    os.makedirs(os.path.dirname(os.path.join(container, relative)), exist_ok=True)
    with open(os.path.join(container, relative), "wb") as f:
        plistlib.dump(rebased(suite), f, fmt=plistlib.FMT_BINARY)
    for root, dirs, files in os.walk(container):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755)
        for name in files:
            os.chmod(os.path.join(root, name), 0o644)


class DemoJournal:
    """`as_user` wraps a command to run it as the user whose keyring gets the credentials;
    `keyring_env` is the environment that reaches that keyring (default: this process's)."""

    def __init__(self, home, as_user=lambda command: command, keyring_env=None):
        self.uid = read("demo-uid")
        self.emulator = os.environ["FIREBASE_AUTH_EMULATOR_HOST"]
        self.project = os.environ.get("HW_EMULATOR_PROJECT", "demo-heartwell")
        self.as_user = as_user
        self.keyring_env = keyring_env
        self.service_config = os.path.join(home.dir, "service.plist")
        with open(self.service_config, "w", encoding="utf-8") as f:
            f.write(SERVICE_CONFIG.format(project=self.project))
        os.chmod(self.service_config, 0o644)
        password = secrets.token_urlsafe(18)
        self._seed_user(password)
        self._store_credentials(password)
        self.server = self._serve_photos(home)

    def _seed_user(self, password):
        body = json.dumps({"users": [{"localId": self.uid, "email": EMAIL,
                                      "rawPassword": password, "displayName": "Demo"}],
                           "allowOverwrite": True}).encode()
        request = urllib.request.Request(
            f"http://{self.emulator}/identitytoolkit.googleapis.com/v1/projects/"
            f"{self.project}/accounts:batchCreate", data=body, method="POST",
            headers={"Authorization": "Bearer owner", "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            if json.load(answer).get("error"):
                raise RuntimeError("the emulator refused the demo user")

    def _store_credentials(self, password):
        for key, value in (("KeychainEmailKey", EMAIL), ("KeychainPasswordKey", password)):
            ds.run(self.as_user(["secret-tool", "store", f"--label=com.lanternfold.vela {key}",
                                 "xdg:schema", SCHEMA, "service", "com.lanternfold.vela",
                                 "account", key, "scope", "shared", "accessGroup",
                                 "K7TZ4MP2XD.com.lanternfold.vela"]),
                   env=self.keyring_env, input=value)

    def _serve_photos(self, home):
        """The demo photos on a free loopback port, and a copy of the demo container whose
        addresses name that port (the demo's own port may be taken on a shared machine)."""
        base = read("photo-url-base")  # http://127.0.0.1:PORT/PREFIX
        prefix = base.split("/", 3)[3]
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        self.container = os.path.join(home.dir, "group-container")
        copy_container(base, f"http://127.0.0.1:{port}/{prefix}", self.container)
        www = os.path.join(home.dir, "www")
        os.makedirs(os.path.dirname(os.path.join(www, prefix)), exist_ok=True)
        os.symlink(os.path.join(DEMO, "photos"), os.path.join(www, prefix))
        self.delay_file = os.path.join(home.dir, "photo-delay")
        server = subprocess.Popen(
            ["python3", "-c", PHOTO_SERVER, str(port), www, self.delay_file],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        url = f"http://127.0.0.1:{port}/{prefix}/"

        def answers():
            if server.poll() is not None:
                raise RuntimeError(f"the photo server could not listen on {port}")
            try:
                with urllib.request.urlopen(url, timeout=1):
                    return True
            except OSError:
                return False
        ds.wait_until(answers, timeout=10, what="the photo server")
        return server

    def delay_photos(self, seconds):
        """Every photo answer from now on comes `seconds` late."""
        with open(self.delay_file, "w", encoding="utf-8") as f:
            f.write(str(seconds))

    def env(self, base):
        """`base` with the demo container, the emulator, and the bus of the keyring."""
        env = dict(base)
        env["HEARTWELL_GROUP_CONTAINER"] = self.container
        env["DBUS_SESSION_BUS_ADDRESS"] = (self.keyring_env or os.environ)[
            "DBUS_SESSION_BUS_ADDRESS"]
        env["FIREBASE_AUTH_EMULATOR_HOST"] = self.emulator
        env["HEARTWELL_SERVICE_CONFIG"] = self.service_config
        return env

    def stop(self):
        ds.stop_process(self.server)
        for schema, key in ((SCHEMA, "KeychainEmailKey"), (SCHEMA, "KeychainPasswordKey"),
                            (KEPT_USER_SCHEMA, None)):
            command = ["secret-tool", "clear", "xdg:schema", schema]
            if key:
                command += ["account", key]
            ds.run(self.as_user(command), env=self.keyring_env, check=False)
