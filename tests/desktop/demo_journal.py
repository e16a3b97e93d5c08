"""The demo journal for a test: its user in the local authentication emulator, its
credentials in the test keyring, its photos on a loopback HTTP server, and the environment
that points the widget at all three. Needs scripts/with-services around the test."""

import json
import os
import secrets
import subprocess
import urllib.request

import desktop_session as ds

DEMO = os.path.join(ds.SOURCE_DIR, "resources", "demo")
EMAIL = "demo@heartwell.invalid"
SCHEMA = "com.lanternfold.vela.Credential"
KEPT_USER_SCHEMA = "com.lanternfold.vela.HeartwellWidget.SignedInUser"


def read(name):
    with open(os.path.join(DEMO, name), encoding="utf-8") as f:
        return f.read().strip()


class DemoJournal:
    def __init__(self, home):
        self.uid = read("demo-uid")
        self.emulator = os.environ["FIREBASE_AUTH_EMULATOR_HOST"]
        self.project = os.environ.get("HW_EMULATOR_PROJECT", "demo-heartwell")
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
            ds.run(["secret-tool", "store", f"--label=com.lanternfold.vela {key}",
                    "xdg:schema", SCHEMA, "service", "com.lanternfold.vela", "account", key,
                    "scope", "shared", "accessGroup", "K7TZ4MP2XD.com.lanternfold.vela"],
                   input=value)

    def _serve_photos(self, home):
        base = read("photo-url-base")  # http://127.0.0.1:PORT/PREFIX
        port = int(base.split(":")[2].split("/")[0])
        prefix = base.split("/", 3)[3]
        www = os.path.join(home.dir, "www")
        os.makedirs(os.path.dirname(os.path.join(www, prefix)), exist_ok=True)
        os.symlink(os.path.join(DEMO, "photos"), os.path.join(www, prefix))
        server = subprocess.Popen(
            ["python3", "-m", "http.server", str(port), "--bind", "127.0.0.1", "--directory",
             www], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        url = f"http://127.0.0.1:{port}/{prefix}/"

        def answers():
            try:
                with urllib.request.urlopen(url, timeout=1):
                    return True
            except OSError:
                return server.poll() is not None and RuntimeError(f"port {port} is taken")
        if ds.wait_until(answers, timeout=10, what="the photo server") is not True:
            raise RuntimeError(f"the photo server could not listen on {port}")
        return server

    def env(self, base):
        """`base` with the demo container and the services' own bus (the keyring's)."""
        env = dict(base)
        env["HEARTWELL_GROUP_CONTAINER"] = os.path.join(DEMO, "group-container")
        env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        env["FIREBASE_AUTH_EMULATOR_HOST"] = self.emulator
        if os.environ.get("HEARTWELL_SERVICE_CONFIG"):
            env["HEARTWELL_SERVICE_CONFIG"] = os.environ["HEARTWELL_SERVICE_CONFIG"]
        return env

    def stop(self):
        ds.stop_process(self.server)
        for key in ("KeychainEmailKey", "KeychainPasswordKey"):
            ds.run(["secret-tool", "clear", "xdg:schema", SCHEMA, "account", key], check=False)
        ds.run(["secret-tool", "clear", "xdg:schema", KEPT_USER_SCHEMA], check=False)
