#!/usr/bin/python3
"""Runs the benchmarks of scripts/bench and writes docs/PERFORMANCE.md.

usage: report.py ROOT RUNS

Photo fitting: our decode-and-fit in process (bench/photos, bytes already in memory) against
whole-process peers on files. Each run of a peer on a photo follows one of it on a 16 x 16
JPEG (its process start: loading, linking, initialising); the median of the differences is
its net figure, which compares with the in-process one. Warm timeline request: bench/timeline in
process, per widget family. Peak memory: one `heartwell-widget photo` process and one
`heartwell-widget timeline` process (inside scripts/with-services) per photo, served from
loopback, each minus the same process on the 16 x 16 JPEG. Store: the output of
bench/compare_plistlib.sh."""

import datetime
import json
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

from loopback_server import LoopbackServer

ROOT = sys.argv[1]
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
BUILD = os.path.join(ROOT, "build", "release")
WIDGET = os.path.join(BUILD, "src", "host", "heartwell-widget")
PHOTOS_BENCH = os.path.join(BUILD, "bench", "photos", "photos")
TIMELINE_BENCH = os.path.join(BUILD, "bench", "timeline", "timeline")
TIMELINE_RSS = os.path.join(ROOT, "bench", "timeline", "timeline_rss.py")
WITH_SERVICES = os.path.join(ROOT, "scripts", "with-services")
MAKE_HEIC = os.path.join(BUILD, "tests", "support", "make-heic")
BUDGET_MIB = 30

# (file, label, name of our benchmark case)
PHOTOS = [
    ("12mp.jpg", "JPEG 12 MP baseline", "jpeg_12mp_baseline"),
    ("48mp.jpg", "JPEG 48 MP baseline", "jpeg_48mp_baseline"),
    ("12mp-progressive.jpg", "JPEG 12 MP progressive", "jpeg_12mp_progressive"),
    ("12mp-rotated.jpg", "JPEG 12 MP EXIF-rotated", "jpeg_12mp_exif_rotated"),
    ("12mp.png", "PNG 12 MP", "png_12mp"),
    ("12mp.heic", "HEIC 12 MP", "heic_12mp"),
    ("12mp-thumbnail.heic", "HEIC 12 MP with thumbnail", "heic_12mp_thumbnail"),
    ("12mp.webp", "WebP 12 MP", "webp_12mp"),
]

FAMILIES = ["small", "medium", "large"]
# (name of the photo in bench/timeline, label)
TIMELINE_PHOTOS = [("demo_jpeg", "Demo photo (1600 × 1200 progressive JPEG)"),
                   ("jpeg_12mp", "12 MP baseline JPEG")]

PILLOW = ("from PIL import Image; import sys\n"
          "im = Image.open(sys.argv[1]); im.draft('RGB', (300, 300))\n"
          "im.thumbnail((300, 300)); im.save(sys.argv[2])\n")


def peers(out):
    """Name -> function(input path) -> argv, or None where the tool cannot take the format."""
    def djpeg(path):
        return ["/usr/bin/djpeg", "-scale", "1/8", "-outfile", os.devnull, path] \
            if path.endswith(".jpg") else None
    return {
        "vipsthumbnail": lambda p: ["/usr/bin/vipsthumbnail", p, "--size", "300x300",
                                    "-o", os.path.join(out, "%s-vips.png")],
        "convert": lambda p: ["/usr/bin/convert", p, "-thumbnail", "300x300",
                              os.path.join(out, "im.png")],
        "Pillow": lambda p: ["/usr/bin/python3", "-c", PILLOW, p, os.path.join(out, "pil.png")],
        "djpeg 1/8": djpeg,
    }


def run(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def timed_pair(tiny, argv, runs, environment=lambda: None):
    """The process-start case (`tiny`, the 16 x 16 JPEG) and a photo case run alternately,
    after one untimed warm-up of each, so that both meet the machine in the same state (a
    start measured apart drifts with it by tens of milliseconds). Returns the median wall
    milliseconds of each and the median of their differences (the photo's net), or None on
    failure."""
    for argv_ in (tiny, argv):
        if run(argv_, env=environment()).returncode != 0:
            return None
    starts, totals = [], []
    for _ in range(runs):
        for argv_, times in ((tiny, starts), (argv, totals)):
            env = environment()
            begin = time.perf_counter()
            if run(argv_, env=env).returncode != 0:
                return None
            times.append((time.perf_counter() - begin) * 1000)
    nets = [total - start for start, total in zip(starts, totals)]
    return statistics.median(starts), statistics.median(totals), max(0.0, statistics.median(nets))


def draw_photos(data):
    if os.path.exists(os.path.join(data, "done")):
        return
    script = os.path.join(ROOT, "tests", "decoding", "make_photos.py")
    subprocess.run(["/usr/bin/python3", script, data, "bench", MAKE_HEIC], check=True)


def medians_of(program, data):
    """Median real milliseconds per case of a Google Benchmark program (none when it is not
    built), by run name (e.g. fit/jpeg_12mp_baseline)."""
    if not os.path.exists(program):
        return {}
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run([program, f"--benchmark_repetitions={RUNS}",
                        "--benchmark_report_aggregates_only=true",
                        f"--benchmark_out={report.name}", "--benchmark_out_format=json"],
                       env=dict(os.environ, HEARTWELL_BENCH_PHOTOS=data, LANG="C.UTF-8",
                                TZ="UTC"), check=True, stdout=subprocess.DEVNULL)
        results = json.load(open(report.name))["benchmarks"]
    scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}
    medians = {}
    for b in results:
        if b.get("error_occurred"):
            continue
        # With one repetition there are no aggregates: the one run is the figure.
        if b.get("aggregate_name") == "median" or (RUNS == 1 and b.get("run_type") == "iteration"):
            medians[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
    return medians


def ours(data):
    """Median real milliseconds per case of bench/photos."""
    return medians_of(PHOTOS_BENCH, data)


def peak_kib(url, work):
    """Median peak RSS (KiB) of one `heartwell-widget photo` process, each with a fresh cache."""
    peaks = []
    if not os.path.exists(WIDGET):
        return None
    for i in range(3):
        cache = os.path.join(work, f"cache-{len(os.listdir(work))}-{i}")
        os.makedirs(cache)
        result = subprocess.run(
            ["/usr/bin/time", "-f", "%M", WIDGET, "photo", url, "--out",
             os.path.join(cache, "out.png")],
            env=dict(os.environ, XDG_CACHE_HOME=cache), stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            return None
        peaks.append(int(result.stderr.strip().splitlines()[-1]))
    return statistics.median(peaks)


def photo_process_ms(tiny_url, url, work, runs):
    """timed_pair of whole `heartwell-widget photo` processes fetching `tiny_url` and `url`
    from the loopback server, each with an empty HTTP cache; None on failure."""
    if not os.path.exists(WIDGET):
        return None

    def photo(address):
        return [WIDGET, "photo", address, "--out", os.path.join(work, "out.png")]
    return timed_pair(photo(tiny_url), photo(url), runs,
                      lambda: dict(os.environ, XDG_CACHE_HOME=tempfile.mkdtemp(prefix="cache-",
                                                                               dir=work)))


def timeline_peaks(data, files):
    """Median peak RSS (KiB) of one `heartwell-widget timeline` process per photo, run inside
    scripts/with-services by bench/timeline/timeline_rss.py; None where it failed."""
    if not os.path.exists(WIDGET):
        return {}
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        result = subprocess.run([WITH_SERVICES, "/usr/bin/python3", TIMELINE_RSS, WIDGET, data,
                                 "3", out.name] + files,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            print("bench: timeline peak memory failed:\n" + result.stderr[-2000:], flush=True)
            return {}
        return json.load(open(out.name))


def share(peak, base):
    """Peak and its share above the baseline, in MiB, and whether that is within budget."""
    if peak is None or base is None:
        return ["—", "—", "failed"]
    extra = (peak - base) / 1024
    return [f"{peak / 1024:.1f}", f"{extra:.1f}", "yes" if extra <= BUDGET_MIB else "**no**"]


def quiet_or_caution(load_before, load_after, cores):
    """The run's one-minute load against the core count: the benchmark itself keeps about
    one core busy, so more than that means other work shared the machine."""
    busy = max(float(load_before.split()[0]), float(load_after.split()[0])) > 1 + 0.25 * int(cores)
    if not busy:
        return ["Nothing else ran on the machine during the run: the load average above is",
                "the benchmark's own processes."]
    return ["**Caution:** this machine was shared with other builds during the run (see the load",
            "average against the core count), so every figure is noisy and the whole-process peers",
            "suffer more from it than the in-process figures. Treat ratios as rough, and run",
            "`scripts/bench` on an idle machine before drawing fine conclusions."]


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem_kib = int(f.readline().split()[1])
    return model, os.cpu_count(), mem_kib / 1024 / 1024


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def fmt(ms):
    return "—" if ms is None else (f"{ms:.1f}" if ms < 100 else f"{ms:.0f}")


def ratio(theirs, mine):
    return "—" if theirs is None or mine is None or mine <= 0 else f"{theirs / mine:.1f}×"


def main():
    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = load()
    data = os.path.join(BUILD, "bench", "inputs")
    os.makedirs(data, exist_ok=True)
    draw_photos(data)
    work = tempfile.mkdtemp(prefix="hw-bench-")
    tools = peers(work)

    print("bench: our decode and fit, in process", flush=True)
    mine = ours(data)

    print("bench: warm timeline requests, in process", flush=True)
    timeline = medians_of(TIMELINE_BENCH, data)

    print("bench: peers on each photo, each run beside one on a 16 x 16 JPEG", flush=True)
    tiny = os.path.join(data, "16px.jpg")
    paired = {}
    for file, _, _ in PHOTOS:
        path = os.path.join(data, file)
        for name, make in tools.items():
            argv = make(path)
            paired[(file, name)] = timed_pair(make(tiny), argv, RUNS) if argv else None
    whole = {key: pair and pair[1] for key, pair in paired.items()}
    # A tool's process start: the median of its start runs beside every photo.
    start = {}
    for name in tools:
        starts = [pair[0] for (_, n), pair in paired.items() if n == name and pair]
        start[name] = statistics.median(starts) if starts else None

    def net(file, name):
        pair = paired[(file, name)]
        return pair and pair[2]

    print("bench: peak memory of heartwell-widget photo", flush=True)
    server = LoopbackServer(data)
    try:
        rss_work = tempfile.mkdtemp(prefix="hw-rss-")
        base = peak_kib(server.url("16px.jpg"), rss_work)
        peaks = {file: peak_kib(server.url(file), rss_work) for file, _, _ in PHOTOS}
        print("bench: whole heartwell-widget photo processes from loopback", flush=True)
        process = {file: photo_process_ms(server.url("16px.jpg"), server.url(file), rss_work,
                                          RUNS)
                   for file, _, _ in PHOTOS}
        starts = [pair[0] for pair in process.values() if pair]
        process_start = statistics.median(starts) if starts else None
    finally:
        server.close()

    print("bench: peak memory of heartwell-widget timeline (with the test services)", flush=True)
    timeline_rss = timeline_peaks(data, ["16px.jpg"] + [file for file, _, _ in PHOTOS])
    timeline_base = timeline_rss.get("16px.jpg")

    print("bench: store against plistlib", flush=True)
    store = subprocess.run([os.path.join(ROOT, "bench", "compare_plistlib.sh")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    load_after = load()
    model, cores, mem_gib = machine()

    lines = [
        "# Performance",
        "",
        "Written by `scripts/bench` (release build); run it again to refresh this page. The",
        "inputs are drawn at bench time by `tests/decoding/make_photos.py` (photo-like gradients",
        "with noise; nothing large is checked in).",
        "",
        "## Machine and run",
        "",
        f"- Date: {started:%Y-%m-%d %H:%M} UTC",
        f"- CPU: {model}, {cores} cores (nproc); memory {mem_gib:.1f} GiB; "
        f"{platform.system()} {platform.release()}",
        f"- Load average (1, 5, 15 min): {load_before} before, {load_after} after",
        f"- Runs: median of {RUNS} per figure (after one untimed warm-up for the peers).",
        "",
        *quiet_or_caution(load_before, load_after, cores),
        "",
        "## Photo fitted into 300 × 300",
        "",
        "Milliseconds, median wall time. *Ours* is `bench/photos` in process: decode from bytes",
        "already in memory (scaled decode where the format offers it, EXIF orientation applied)",
        "and fit, no encoding. The peers are whole processes reading a file and writing a small",
        "PNG (djpeg writes to /dev/null). Each run on a photo follows a run of the same tool on",
        "a 16 × 16 JPEG (its process start); *net* is the median of the differences, so it",
        "compares with ours. Ratios are peer net ÷ ours (above 1× means",
        "ours is faster). `convert` is run as `convert FILE -thumbnail 300x300 OUT` exactly,",
        "which neither uses a scaled JPEG decode nor applies EXIF orientation; vipsthumbnail",
        "does both. Pillow here has no HEIC support (—).",
        "",
        "| Photo | Ours | vipsthumbnail net | convert net | Pillow net | djpeg 1/8 net "
        "| vips ÷ ours | convert ÷ ours | Pillow ÷ ours | djpeg ÷ ours |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for file, label, case in PHOTOS:
        m = mine.get(f"fit/{case}")
        cells = [fmt(m)] + [fmt(net(file, n)) for n in tools] + \
            [ratio(net(file, n), m) for n in tools]
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    lines += [
        "| *Process start (16 × 16 JPEG, median)* | — | " +
        " | ".join(fmt(start[n]) for n in tools) + " | | | | |",
        "",
        "Whole-process totals before the start was taken off (ms):",
        "",
        "| Photo | " + " | ".join(tools) + " |",
        "|---|" + "---:|" * len(tools),
    ]
    for file, label, _ in PHOTOS:
        lines.append(f"| {label} | " + " | ".join(fmt(whole[(file, n)]) for n in tools) + " |")

    def process_net(file):
        pair = process.get(file)
        return pair and pair[2]

    lines += [
        "",
        "Ours as a whole process: `heartwell-widget photo URL --out OUT` fetching the photo from",
        "a loopback HTTP server with an empty HTTP cache (download, the cache's write, decode,",
        "fit and the PNG write), net of the same command on the 16 × 16 JPEG run just before",
        f"each (median {fmt(process_start)} ms). The ratio is vipsthumbnail's net ÷ ours, as above.",
        "",
        "| Photo | Ours, whole process net | vipsthumbnail net | vips ÷ ours |",
        "|---|---:|---:|---:|",
    ]
    vips = next((n for n in tools if n.startswith("vips")), None)
    for file, label, _ in PHOTOS:
        theirs = net(file, vips) if vips else None
        mine_net = process_net(file)
        vs_ours = "—" if theirs is None or not mine_net else f"{theirs / mine_net:.2f}×"
        lines.append(f"| {label} | {fmt(mine_net)} | {fmt(theirs)} | {vs_ours} |")
    eighth = [(label, mine.get(f"bareEighth/{case}")) for _, label, case in PHOTOS
              if f"bareEighth/{case}" in mine]
    if eighth:
        lines += ["", "In process, libjpeg-turbo's bare 1/8 decode of the same bytes (the floor for "
                  "our JPEG path): " + "; ".join(
                      f"{label} {fmt(ms)} ms (ours {ratio(mine.get('fit/' + case), ms)} of it)"
                      for (label, ms), case in zip(eighth, [c for _, _, c in PHOTOS
                                                            if f"bareEighth/{c}" in mine])) + "."]

    lines += [
        "",
        "## Warm timeline request, end to end",
        "",
        "Milliseconds, median wall time, from `bench/timeline` in process. One request is what",
        "the host runs for one `timeline` answer of one family: the provider's `getTimeline`",
        "(today's items already held, so no sign-in and no store read; the photo's bytes",
        "already in the in-memory cache, so no download, but decoded and fitted again as every",
        "request does), then the entry's view, layout, Cairo/Pango drawing at scale 2 and the",
        "PNG encoded into memory. The first request of each case (sign-in, store read,",
        "download) is not timed. Real parts: the production provider and daily memory",
        "provider, a suite file in a generated group container (one day, one entry), the",
        "image loader over the curl client and a loopback HTTP server. The sign-in is a fake",
        "that answers with a kept user at once (a kept user needs no network); it is asked",
        "only by the untimed first request. *Drawing alone* is view, layout, drawing and",
        "encoding of an entry already held; *writing* is the host's atomic PNG write (temporary",
        "file, fsync, rename) of the drawn widget, timed apart.",
        "",
        "| Family | " + " | ".join(label for _, label in TIMELINE_PHOTOS) +
        " | Drawing alone | Writing the PNG file |",
        "|---|" + "---:|" * (len(TIMELINE_PHOTOS) + 2),
    ]
    for family in FAMILIES:
        cells = [fmt(timeline.get(f"timeline/{family}/{photo}")) for photo, _ in TIMELINE_PHOTOS]
        cells += [fmt(timeline.get(f"draw/{family}")), fmt(timeline.get(f"write/{family}"))]
        lines.append(f"| {family} | " + " | ".join(cells) + " |")

    lines += [
        "",
        "## Peak memory of one widget process",
        "",
        "Peak resident set (`/usr/bin/time -f %M`, median of 3) of one process per photo, each",
        "with an empty HTTP cache so that it downloads the photo from a loopback server, minus",
        "the same process on the 16 × 16 JPEG (the linked libraries and the runtime). Budget:",
        f"{BUDGET_MIB} MiB for the photo's share.",
        "",
        "- `heartwell-widget timeline` (the widget's own request): run inside",
        "  `scripts/with-services` by `bench/timeline/timeline_rss.py`, with a bench user seeded",
        "  in the authentication emulator and its credentials in the throwaway keyring (as",
        "  `scripts/demo` does), a group container whose one day with photos points at the",
        "  photo, and every family drawn and written (the program's default). One untimed run",
        "  signs in first; the measured runs start from the kept user. Baseline: "
        f"{fmt(timeline_base / 1024 if timeline_base else None)} MiB.",
        "- `heartwell-widget photo URL` (download, fit and PNG of the photo alone, no sign-in,",
        f"  no store): baseline {fmt(base / 1024 if base else None)} MiB.",
        "",
        "| Photo | `timeline` peak (MiB) | `timeline` minus baseline | Within 30 MiB "
        "| `photo` peak (MiB) | `photo` minus baseline | Within 30 MiB |",
        "|---|---:|---:|:---:|---:|---:|:---:|",
    ]
    for file, label, _ in PHOTOS:
        cells = share(timeline_rss.get(file), timeline_base) + share(peaks[file], base)
        lines.append(f"| {label} | " + " | ".join(cells) + " |")

    lines += [
        "",
        "## Store: first access against Python's plistlib",
        "",
        "Output of `bench/compare_plistlib.sh` in the same run (the generated ten-year store):",
        "",
        "```",
        store.stdout.strip() or f"(failed with status {store.returncode})",
        "```",
        "",
    ]
    out = os.path.join(ROOT, "docs", "PERFORMANCE.md")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    lines += kept_sections(out)
    with open(out, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))
    print(f"bench: wrote {out}")


def kept_sections(path):
    """The sections of the page that other benchmarks or measurements by hand wrote (each
    says "Not written by `scripts/bench`"), kept as they are below this run's tables."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return []
    kept = []
    for section in re.split(r"(?m)^(?=## )", text):
        if section.startswith("## ") and "Not written by `scripts/bench`" in section:
            kept += section.rstrip("\n").split("\n") + [""]
    return kept


if __name__ == "__main__":
    main()
