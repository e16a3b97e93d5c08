#!/usr/bin/python3
"""Peak memory of one `heartwell-widget photo` run on a large JPEG, minus the same run on a
16 x 16 JPEG (the baseline of the linked libraries), downloading from a loopback server and
then again from the HTTP disk cache.

usage: photo_rss.py HEARTWELL_WIDGET DATA_DIR [LARGE_FILE]"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from loopback_server import LoopbackServer  # noqa: E402


def peak(widget, url, cache):
    """Peak resident set of one run, in KiB, with the caches in `cache`. Runs it in a child of
    its own so that RUSAGE_CHILDREN holds this run only."""
    script = ("import os, resource, subprocess, sys\n"
              "widget, url, cache = sys.argv[1:4]\n"
              "env = dict(os.environ, XDG_CACHE_HOME=cache)\n"
              "subprocess.run([widget, 'photo', url, '--out', os.path.join(cache, 'out.png')],\n"
              "               env=env, check=True, stdout=subprocess.DEVNULL)\n"
              "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run(["/usr/bin/python3", "-c", script, widget, url, cache], check=True,
                         capture_output=True, text=True).stdout
    return int(out.strip())


def main():
    widget, data = sys.argv[1], sys.argv[2]
    large = sys.argv[3] if len(sys.argv) > 3 else "48mp.jpg"
    server = LoopbackServer(data)
    try:
        with tempfile.TemporaryDirectory() as work:
            small_cache, large_cache = os.path.join(work, "small"), os.path.join(work, "large")
            os.makedirs(small_cache)
            os.makedirs(large_cache)
            for run in ("download", "disk-cache"):
                small = peak(widget, server.url("16px.jpg"), small_cache)
                big = peak(widget, server.url(large), large_cache)
                print(f"{run}: 16px.jpg {small} KiB, {large} {big} KiB, "
                      f"difference {(big - small) // 1024} MiB")
    finally:
        server.close()


if __name__ == "__main__":
    main()
