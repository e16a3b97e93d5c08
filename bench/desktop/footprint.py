#!/usr/bin/python3
"""heartwell-desktop's start against the smallest comparable GTK 3 window.

usage: scripts/with-services /usr/bin/python3 bench/desktop/footprint.py BUILD RUNS OUT_JSON
       [DESKTOP_BIN]

Runs inside scripts/with-services (the test keyring and the authentication emulator), on one
Xvfb display with openbox. The baseline is bench/desktop/bare_window (undecorated, kept
below, sticky, one Cairo paint). heartwell-desktop runs on the demo journal, signed in with
the photo cached and a kept frame (one untimed run first). The two programs run alternately,
RUNS times each; each figure is the median:

- first frame: from just before the process is started to its first frame on screen (both
  say when with HEARTWELL_DESKTOP_TIMING=1);
- at the first frame: the resident set, RssAnon and RssFile as each program reads them from
  /proc/self/status while it draws that frame, and the shared libraries mapped (distinct
  .so files in /proc/PID/maps), read as soon as the frame is reported;
- settled: the same one second after the first frame (for heartwell-desktop, after its photo
  was decoded and drawn).

DESKTOP_BIN, when given, is the heartwell-desktop measured (an older build to compare).
Writes OUT_JSON and prints a Markdown table."""

import json
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

import demo_journal  # noqa: E402
import desktop_session as ds  # noqa: E402

FRAME = re.compile(r"frame (\d+) \((\w+)\) on screen at ([0-9.]+)")
# What the program says it holds as it draws that frame.
RESIDENT = re.compile(r"resident (\d+) KiB \(anonymous (\d+), files (\d+)\)")


def status(pid):
    figures = {}
    with open(f"/proc/{pid}/status", encoding="utf-8") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("RssAnon", "RssFile", "VmRSS"):
                figures[name] = int(value.split()[0])
    libraries = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 6 and ".so" in os.path.basename(fields[5]):
                libraries.add(fields[5])
    figures["libraries"] = len(libraries)
    figures["libraryNames"] = sorted(os.path.basename(name) for name in libraries)
    return figures


def one_run(command, env, workdir, name):
    err_path = os.path.join(workdir, name + ".err")
    with open(err_path, "w", encoding="utf-8") as err:
        started = time.time()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err, cwd=workdir)
    try:
        def first():
            with open(err_path, encoding="utf-8", errors="replace") as f:
                found = FRAME.search(f.read())
            return float(found.group(3)) if found else None
        at = ds.wait_until(first, timeout=60, interval=0.003, what=name + "'s first frame")
        early = status(process.pid)
        # The memory as the program drew the frame (this script reads /proc a few
        # milliseconds later, when the program may have gone on to its next work).
        with open(err_path, encoding="utf-8", errors="replace") as f:
            said = RESIDENT.search(f.read())
        if said:
            early.update(VmRSS=int(said.group(1)), RssAnon=int(said.group(2)),
                         RssFile=int(said.group(3)))
        time.sleep(1.0)
        settled = status(process.pid)
        with open(err_path, encoding="utf-8", errors="replace") as f:
            frames = [state for _, state, _ in FRAME.findall(f.read())]
        return {"firstFrameMs": (at - started) * 1000, "atFirstFrame": early, "settled": settled,
                "frames": frames}
    finally:
        ds.stop_process(process)


def median_of(runs):
    def med(key, part):
        return statistics.median(r[part][key] for r in runs)
    out = {"firstFrameMs": statistics.median(r["firstFrameMs"] for r in runs), "runs": len(runs),
           "frames": runs[-1]["frames"]}
    for part in ("atFirstFrame", "settled"):
        out[part] = {key: med(key, part) for key in ("RssAnon", "RssFile", "VmRSS", "libraries")}
        out[part]["libraryNames"] = runs[-1][part]["libraryNames"]
    return out


def measure(build, runs, desktop_bin):
    bare = [os.path.join(build, "bench", "desktop", "bare_window")]
    desktop = [desktop_bin]
    home = ds.Home(prefix="heartwell-footprint-")
    x = ds.XServer(home)
    journal = demo_journal.DemoJournal(home)
    results = {"bare": [], "desktop": []}
    try:
        env = journal.env(x.env())
        env["HEARTWELL_DESKTOP_TIMING"] = "1"
        env.pop("HEARTWELL_DESKTOP_FRAMES", None)
        env["XDG_CACHE_HOME"] = os.path.join(home.dir, "cache")
        # Signed in, the photo cached and its frame kept: one run that gets that far.
        one_run(desktop, env, home.dir, "warm-up")
        time.sleep(1.0)
        one_run(bare, env, home.dir, "warm-up-bare")
        for _ in range(runs):
            results["bare"].append(one_run(bare, env, home.dir, "bare"))
            results["desktop"].append(one_run(desktop, env, home.dir, "desktop"))
    finally:
        journal.stop()
        x.stop()
        home.remove()
    return {name: median_of(r) for name, r in results.items()}


def markdown(figures):
    bare, desk = figures["bare"], figures["desktop"]

    def mib(kib):
        return f"{kib / 1024:.1f}"

    def row(label, key, part, fmt):
        b, d = bare[part][key], desk[part][key]
        return f"| {label} | {fmt(d)} | {fmt(b)} | {d / b:.2f}× |"

    lines = [f"Medians of {desk['runs']} alternating runs.", "",
             "| | heartwell-desktop | bare GTK 3 window | ratio |", "|---|---:|---:|---:|",
             f"| First frame (ms) | {desk['firstFrameMs']:.0f} | {bare['firstFrameMs']:.0f} | "
             f"{desk['firstFrameMs'] / bare['firstFrameMs']:.2f}× |"]
    for part, label in (("atFirstFrame", "at the first frame"), ("settled", "1 s later")):
        lines += [row(f"Resident (MiB), {label}", "VmRSS", part, mib),
                  row(f"RssAnon (MiB), {label}", "RssAnon", part, mib),
                  row(f"RssFile (MiB), {label}", "RssFile", part, mib),
                  row(f"Libraries mapped, {label}", "libraries", part, lambda v: f"{v:.0f}")]
    return "\n".join(lines) + "\n"


def main():
    build, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    desktop_bin = sys.argv[4] if len(sys.argv) > 4 else os.path.join(
        build, "src", "desktop", "heartwell-desktop")
    figures = measure(build, runs, desktop_bin)
    with open(out, "w", encoding="utf-8") as f:
        json.dump(figures, f, indent=1)
    print(markdown(figures))


if __name__ == "__main__":
    main()
