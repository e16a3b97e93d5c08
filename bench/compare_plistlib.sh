#!/usr/bin/env bash
# Times first access to the generated ten-year store (bench/store) against Python's
# plistlib.load on the same file, in the same run. Needs the release build:
#   ./scripts/build release && bench/compare_plistlib.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bench="$root/build/release/bench/store"
[ -x "$bench" ] || { echo "compare_plistlib: build the release preset first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

file=$("$bench" --write-store="$work/container")
HEARTWELL_BENCH_CONTAINER="$work/container" "$bench" --benchmark_filter='BM_FirstAccess|BM_ParseOnly|BM_WarmReferences' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$work/bench.json" --benchmark_out_format=json >/dev/null
/usr/bin/python3 - "$file" "$work/bench.json" <<'PY'
import json, plistlib, sys, time
path, report = sys.argv[1], sys.argv[2]
wall, cpu = [], []
for _ in range(5):
    start, start_cpu = time.perf_counter(), time.process_time()
    with open(path, "rb") as f:
        tree = plistlib.load(f)
    wall.append((time.perf_counter() - start) * 1000)
    cpu.append((time.process_time() - start_cpu) * 1000)
    del tree  # freeing is not timed, on either side
median = lambda xs: sorted(xs)[len(xs) // 2]
py_ms, py_cpu = median(wall), median(cpu)
bench = {b["name"]: b for b in json.load(open(report))["benchmarks"]}
def ms(name, key="real_time"):
    b = bench[name + "_median"]
    scale = {"ms": 1, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
    return b[key] * scale
first, first_cpu = ms("BM_FirstAccess"), ms("BM_FirstAccess", "cpu_time")
print(f"store file: {path} ({__import__('os').path.getsize(path)} bytes)")
print("medians of 5 runs            wall ms   cpu ms")
print(f"first access                {first:8.2f} {first_cpu:8.2f}   (read, parse, both count tables)")
print(f"  parsing alone             {ms('BM_ParseOnly'):8.2f} {ms('BM_ParseOnly', 'cpu_time'):8.2f}")
print(f"python plistlib.load        {py_ms:8.2f} {py_cpu:8.2f}")
print(f"warm references(for:)       {ms('BM_WarmReferences') * 1000:8.2f} us (no re-parse)")
print(f"first access is {py_ms / first:.1f}x faster than plistlib.load in wall time, "
      f"{py_cpu / first_cpu:.1f}x in CPU time")
PY
