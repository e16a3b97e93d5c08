#!/usr/bin/env bash
# Peak memory of one `heartwell-widget photo` run on a large JPEG, minus the same run on a
# 16 × 16 JPEG (the baseline of the linked libraries), downloading from a loopback server
# and then again from the HTTP disk cache.
# usage: photo_rss.sh HEARTWELL_WIDGET DATA_DIR [LARGE_FILE]
set -euo pipefail
widget=$1
data=$2
large=${3:-48mp.jpg}
work=$(mktemp -d)
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$data" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill $server; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port)).close()" 2>/dev/null && break
  sleep 0.1
done

# Peak resident set of one run, in KiB, with the caches in $2.
peak() {
  /usr/bin/python3 - "$widget" "http://127.0.0.1:$port/$1" "$2" <<'PY'
import os, resource, subprocess, sys
widget, url, cache = sys.argv[1:4]
env = dict(os.environ, XDG_CACHE_HOME=cache)
subprocess.run([widget, "photo", url, "--out", os.path.join(cache, "out.png")], env=env,
               check=True, stdout=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
}

for run in download disk-cache; do
  mkdir -p "$work/small" "$work/large"
  small=$(peak 16px.jpg "$work/small")
  big=$(peak "$large" "$work/large")
  echo "$run: 16px.jpg ${small} KiB, $large ${big} KiB, difference $(( (big - small) / 1024 )) MiB"
done
