#!/usr/bin/python3
"""The desktop widget's figures: start to first drawn frame, and memory over a day.

usage: scripts/with-services /usr/bin/python3 bench/desktop/desktop_bench.py BUILD RUNS OUT_JSON

Runs inside scripts/with-services (the test keyring and the authentication emulator), each
program under Xvfb with openbox (tests/desktop/desktop_session.py).

- First frames: heartwell-desktop on the demo journal with HEARTWELL_DESKTOP_TIMING=1, which
  says on standard error when each frame reached the screen. From just before the process is
  started to the placeholder's frame and to the first memory's frame. Cold: an empty HTTP
  cache and no kept user (sign-in and download); warm: the cache and the kept user of the
  run before. Median of RUNS runs each, at scale 1 and medium.
- A day: bench/desktop/desktop_day (48 reloads under a fake clock, the demo photos from a
  loopback server): resident set after the first memory, after the warm-up, at the end, the
  peak, and the growth after the warm-up.

Writes OUT_JSON and prints the page's section in Markdown."""

import json
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

import demo_journal  # noqa: E402
import desktop_session as ds  # noqa: E402
from loopback_server import LoopbackServer  # noqa: E402

FRAME = re.compile(r"frame (\d+) \((\w+)\) on screen at ([0-9.]+)")


def first_frames(program, env, home):
    """(placeholder ms, memory ms) of one run, from just before the process started."""
    started = time.time()
    process = ds.Program([], env, home.dir, name="bench")
    try:
        def frames():
            found = {}
            for number, state, at in FRAME.findall(process.stderr()):
                found.setdefault(state, float(at))
            return found if "photo" in found else None
        found = ds.wait_until(frames, timeout=120, interval=0.02, what="the memory's frame")
        placeholder = min(at for state, at in found.items() if state != "photo")
        return (placeholder - started) * 1000, (found["photo"] - started) * 1000
    finally:
        process.stop()


def measure_first_frames(build, runs):
    home = ds.Home(prefix="heartwell-bench-")
    x = ds.XServer(home)
    journal = demo_journal.DemoJournal(home)
    results = {"cold": [], "warm": []}
    try:
        env = journal.env(x.env())
        env["HEARTWELL_DESKTOP_TIMING"] = "1"
        env.pop("HEARTWELL_DESKTOP_FRAMES", None)
        os.environ["HEARTWELL_DESKTOP_BIN"] = os.path.join(build, "src", "desktop",
                                                           "heartwell-desktop")
        ds.DESKTOP_BIN = os.environ["HEARTWELL_DESKTOP_BIN"]
        for _ in range(runs):
            # Cold: nothing cached, nobody kept: sign in, download.
            cache = os.path.join(home.dir, "cache-%d" % len(results["cold"]))
            env["XDG_CACHE_HOME"] = cache
            ds.run(["secret-tool", "clear", "xdg:schema", demo_journal.KEPT_USER_SCHEMA],
                   check=False)
            results["cold"].append(first_frames(ds.DESKTOP_BIN, env, home))
            # Warm: the same cache and the user kept by the cold run.
            results["warm"].append(first_frames(ds.DESKTOP_BIN, env, home))
    finally:
        journal.stop()
        x.stop()
        home.remove()
    return {kind: {"placeholderMs": statistics.median(r[0] for r in runs_),
                   "memoryMs": statistics.median(r[1] for r in runs_),
                   "runs": len(runs_)}
            for kind, runs_ in results.items()}


def measure_day(build):
    home = ds.Home(prefix="heartwell-bench-day-")
    x = ds.XServer(home)
    server = LoopbackServer(os.path.join(demo_journal.DEMO, "photos"))
    try:
        photos = sorted(os.listdir(os.path.join(demo_journal.DEMO, "photos")))
        result = ds.run([os.path.join(build, "bench", "desktop", "desktop_day")] +
                        [server.url(name) for name in photos], env=x.env(), timeout=600)
        return json.loads(result.stdout)
    finally:
        server.close()
        x.stop()
        home.remove()


def mib(kib):
    return f"{kib / 1024:.1f}"


def markdown(figures):
    cold, warm, day = figures["firstFrame"]["cold"], figures["firstFrame"]["warm"], figures["day"]
    return "\n".join([
        "## Desktop widget",
        "",
        "`bench/desktop/desktop_bench.py` (inside `scripts/with-services`, under Xvfb with "
        "openbox). First frames: `heartwell-desktop` on the demo journal, medium, scale 1, "
        "from just before the process starts to each frame reaching the screen "
        f"(median of {cold['runs']} runs). Cold: an empty HTTP cache and no kept user, so "
        "it signs in against the local emulator and downloads the photo from loopback; warm: "
        "the cache and the kept user of the run before.",
        "",
        "| Start | Placeholder on screen | First memory on screen |",
        "|---|---:|---:|",
        f"| Cold | {cold['placeholderMs']:.0f} ms | {cold['memoryMs']:.0f} ms |",
        f"| Warm | {warm['placeholderMs']:.0f} ms | {warm['memoryMs']:.0f} ms |",
        "",
        f"A simulated day (`bench/desktop/desktop_day`): {day['reloads']} reloads 30 "
        "minutes apart under a fake clock, each drawing one of the demo memories with its "
        f"photo fitted to the {day['family']} window's pixels.",
        "",
        "| Resident set | MiB |",
        "|---|---:|",
        f"| After the first memory | {mib(day['rssFirstKib'])} |",
        f"| After the warm-up ({day['reloads'] // 4} reloads) | {mib(day['rssWarmKib'])} |",
        f"| At the end | {mib(day['rssEndKib'])} |",
        f"| Peak | {mib(day['peakKib'])} |",
        f"| Growth after the warm-up | {day['growthKib'] / 1024:+.2f} |",
        f"| At the end: the process's own pages (RssAnon) | {mib(day['rssAnonEndKib'])} |",
        f"| At the end: pages of shared libraries and fonts (RssFile) | "
        f"{mib(day['rssFilesEndKib'])} |",
        "",
    ])


def main():
    build, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    figures = {"firstFrame": measure_first_frames(build, runs), "day": measure_day(build)}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(figures, f, indent=1)
    print(markdown(figures))


if __name__ == "__main__":
    main()
