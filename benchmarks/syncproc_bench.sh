#!/usr/bin/env bash
# Whole-pass figures of the sync process against the stand-in service on loopback:
#   first upload and first download of 1,000 files of 4 KiB and of one 1 GiB file;
#   a no-change pass over 100,000 files in 10,000 folders (warm), with its peak memory;
#   rclone bisync of two local copies of that tree, no changes, as the peer figure.
# Usage: bash benchmarks/syncproc_bench.sh [work folder]   (BUILD_DIR as for the build; SKIP_BIG=1
# leaves out the 1 GiB file, SKIP_RCLONE=1 the peer figure)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bin=$build/bin
work=${1:-$(mktemp -d /tmp/syncproc-bench-XXXXXX)}
mkdir -p "$work"
echo "work folder: $work"

if [ -z "${SKIP_RCLONE:-}" ] && ! command -v rclone >/dev/null; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get install -y -q rclone >/dev/null
fi

service_pid=""
stop_service() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null; service_pid=""; }
trap stop_service EXIT

# start_service <name> [seed file]: a fresh service; sets $url
start_service() {
  local dir=$work/$1-service; rm -rf "$dir"; mkdir -p "$dir"
  local args=(--port 0 --data "$dir")
  [ -n "${2:-}" ] && args+=(--seed "$2")
  "$bin/standin-service" "${args[@]}" >"$dir/out" 2>&1 &
  service_pid=$!
  for _ in $(seq 600); do grep -q "listening on" "$dir/out" 2>/dev/null && break; sleep 0.1; done
  url="http://$(grep -o 'listening on [^ ]*' "$dir/out" | cut -d' ' -f3)"
}

# use_home <name>: a fresh home for one device; sets $syncroot
use_home() {
  local home=$work/$1-home; rm -rf "$home"
  mkdir -p "$home/.config" "$home/.cache" "$home/.local/share"
  mkdir -p "$home/runtime"; chmod 700 "$home/runtime"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
         XDG_RUNTIME_DIR=$home/runtime
  syncroot=$home/Root
}

add_user() { curl -sf -X POST "$url/standin/users" -H 'Content-Type: application/json' \
  -d '{"login":"bench","password":"bench-pw","quota":1099511627776}' >/dev/null; }

# timed_pass <label>: one pass; prints wall time and peak RSS
timed_pass() {
  local out; out=$(mktemp)
  local start end status
  start=$(date +%s.%N)
  set +e; /usr/bin/time -v "$bin/deskapp-sync" --refresh 2>"$out"; status=$?; set -e
  end=$(date +%s.%N)
  local rss; rss=$(grep "Maximum resident set size" "$out" | awk '{print $NF}')
  printf '%-48s %8.2f s   peak RSS %7.1f MiB   status %d\n' "$1" "$(echo "$end - $start" | bc)" "$(echo "$rss / 1024" | bc -l)" "$status"
  rm -f "$out"
}

login() { "$bin/demo-login" "$url" bench bench-pw "$syncroot"; }

# --- 1,000 files of 4 KiB ---------------------------------------------------------------------
start_service small
add_user
use_home small-up; login
mkdir -p "$syncroot/small"
python3 - "$syncroot/small" <<'PY'
import os, sys
for i in range(1000):
    with open(os.path.join(sys.argv[1], f"f{i:04d}.bin"), "wb") as f:
        f.write(os.urandom(4096))
PY
timed_pass "first upload, 1,000 x 4 KiB"
use_home small-down; login
timed_pass "first download, 1,000 x 4 KiB"
stop_service

# --- one 1 GiB file -----------------------------------------------------------------------------
if [ -z "${SKIP_BIG:-}" ]; then
  start_service big
  add_user
  use_home big-up; login
  head -c 1073741824 /dev/urandom >"$syncroot/big.bin"
  timed_pass "first upload, 1 x 1 GiB"
  use_home big-down; login
  timed_pass "first download, 1 x 1 GiB"
  cmp "$work/big-up-home/Root/big.bin" "$syncroot/big.bin" && echo "  1 GiB file byte-identical"
  stop_service
  rm -rf "$work/big-up-home" "$work/big-down-home" "$work/big-service"
fi

# --- 100,000 files in 10,000 folders ------------------------------------------------------------
seed=$work/tree-seed.json
use_home tree
# The same tree on both sides: the first pass pairs the local files with the remote ones by content
# instead of downloading 100,000 files one request at a time.
python3 - "$seed" "$syncroot" <<'PY'
import json, os, sys
tree = []
for a in range(100):
    subs = []
    for b in range(100):
        subs.append({"folder": f"d{b:02d}", "children": [{"file": f"f{c}.txt", "content": f"{a}/{b}/{c}\n"} for c in range(10)]})
    tree.append({"folder": f"top{a:02d}", "children": subs})
for top in tree:  # 100 top folders + 10,000 folders below them, 100,000 files
    for sub in top["children"]:
        folder = os.path.join(sys.argv[2], top["folder"], sub["folder"])
        os.makedirs(folder, exist_ok=True)
        for f in sub["children"]:
            with open(os.path.join(folder, f["file"]), "w") as out:
                out.write(f["content"])
json.dump({"users": [{"login": "bench", "password": "bench-pw", "userid": "200001", "quota": 1099511627776,
                      "tree": tree}]}, open(sys.argv[1], "w"))
PY
start_service tree "$seed"
login
timed_pass "first pass, 100,000 files present on both sides"
for i in 1 2 3; do timed_pass "no-change pass $i, 100,000 files (warm)"; done
stop_service

if [ -z "${SKIP_RCLONE:-}" ]; then
  a=$syncroot; b=$work/rclone-copy
  rm -rf "$b"; cp -a "$a" "$b"
  find "$a" "$b" -name .syncmetadata -delete
  export RCLONE_CONFIG=$work/rclone.conf; : >"$RCLONE_CONFIG"
  rclone bisync "$a" "$b" --resync --workdir "$work/rclone-work" -q
  for i in 1 2 3; do
    start=$(date +%s.%N)
    /usr/bin/time -v rclone bisync "$a" "$b" --workdir "$work/rclone-work" -q 2>"$work/rclone.time"
    end=$(date +%s.%N)
    rss=$(grep "Maximum resident set size" "$work/rclone.time" | awk '{print $NF}')
    printf '%-48s %8.2f s   peak RSS %7.1f MiB\n' "rclone bisync no-change $i, same tree" "$(echo "$end - $start" | bc)" "$(echo "$rss / 1024" | bc -l)"
  done
fi
