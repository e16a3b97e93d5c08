#!/usr/bin/python3
"""Peak memory of one `heartwell-widget timeline` process per photo.

usage: scripts/with-services /usr/bin/python3 bench/timeline/timeline_rss.py \
           WIDGET DATA_DIR RUNS OUT_JSON BASELINE_PHOTO PHOTO...

Runs inside scripts/with-services (the throwaway keyring and the authentication emulator).
Seeds a bench user in the emulator and its credentials in the keyring, as scripts/demo does,
serves DATA_DIR from a loopback HTTP server, and for each photo writes a group container whose
one day with photos has one entry pointing at that photo. Each run is one `timeline` process
for every family with an empty HTTP cache, so it downloads the photo; one untimed run first
signs in, so that every measured run starts from the kept user. Writes to OUT_JSON the median
peak resident set (KiB, `/usr/bin/time -f %M`) per photo, null where a run failed or did not
show the photo."""

import json
import os
import plistlib
import secrets
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from loopback_server import LoopbackServer  # noqa: E402
SERVICES = os.path.join(ROOT, "scripts", "lib", "services.sh")
UID = "bench-rss-user"
DAY = "day_7.3_2021"


def seed_user(email):
    """The user in the emulator and its credentials in the keyring; the password goes through
    the environment, never a command line, and lives only for this run."""
    password = secrets.token_urlsafe(18)
    subprocess.run(
        ["/bin/bash", "-c",
         'source "$SERVICES" && hw_emulator_seed_user "$SEED_UID" "$SEED_EMAIL" "$SEED_PASSWORD" '
         '&& hw_keychain_store_credentials "$SEED_EMAIL" "$SEED_PASSWORD"'],
        env=dict(os.environ, SERVICES=SERVICES, SEED_UID=UID, SEED_EMAIL=email,
                 SEED_PASSWORD=password), check=True)


def write_container(directory, url):
    root = {
        f"{UID}.numberOfImagesByDay": {DAY: 1},
        f"{UID}.{DAY}": [{"day": DAY, "uid": "entry-bench", "texts": 1, "urls": [url]}],
    }
    preferences = os.path.join(directory, "Library", "Preferences")
    os.makedirs(preferences, exist_ok=True)
    with open(os.path.join(preferences, "group.brightpaper.app.plist"), "wb") as f:
        plistlib.dump(root, f, fmt=plistlib.FMT_BINARY)


def run_once(widget, container, work):
    """Peak KiB of one timeline process, or None when it failed or showed no photo."""
    run_dir = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, HEARTWELL_GROUP_CONTAINER=container,
               XDG_CACHE_HOME=os.path.join(run_dir, "cache"), LANG="C.UTF-8", TZ="UTC")
    env.pop("LANGUAGE", None)
    result = subprocess.run(
        ["/usr/bin/time", "-f", "%M", widget, "timeline", "--out", os.path.join(run_dir, "out")],
        env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    answers = [line for line in result.stdout.splitlines() if line.startswith('{"kind"')]
    if result.returncode != 0 or not answers or json.loads(answers[-1]).get("state") != "photo":
        print(f"timeline_rss: run failed ({result.returncode}): {result.stdout[-300:]} "
              f"{result.stderr[-300:]}", file=sys.stderr)
        return None
    return int(result.stderr.strip().splitlines()[-1])


def main():
    widget, data, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    photos = sys.argv[5:]
    work = tempfile.mkdtemp(prefix="hw-timeline-rss-")
    seed_user(f"{UID}@heartwell.invalid")
    server = LoopbackServer(data)
    peaks = {}
    try:
        containers = {}
        for photo in photos:
            containers[photo] = os.path.join(work, "container-" + photo)
            write_container(containers[photo], server.url(photo))
        run_once(widget, containers[photos[0]], work)  # signs in; the user is kept from here on
        for photo in photos:
            measured = [run_once(widget, containers[photo], work) for _ in range(runs)]
            peaks[photo] = None if None in measured else statistics.median(measured)
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    with open(out, "w") as f:
        json.dump(peaks, f)


if __name__ == "__main__":
    main()
