#!/usr/bin/env bash
# Whole passes of the sync process against the stand-in service on loopback, beside their peers in
# the same run, and the table of both with ratios and peak memory.
#
# For each tree size (10 files per folder, 100 folders per top folder: 100,000 files lie in
# 10,100 folders):
#   - the first pass with the tree on both sides (it pairs the local files with the seeded ones);
#   - no-change passes; a walk of the tree that stats every entry (find, one fstatat per entry);
#     rclone bisync and unison between two local copies of the tree (first run and no-change runs);
#   - with --cold the same once more after dropping the page cache before each run.
# Then, against a fresh service each, first upload and first download of many 4 KiB files by the
# sync process, and curl making the same requests on one kept-alive connection:
#   upload: save-metadata then the data, per file; download: the GET of each file's address into a
#   file of its own, and also with the record request (the client asks for a fresh address) before
#   each GET. curl reads and writes the bytes only; ours also checks, places and records each file.
# The stand-in's CPU time is read from /proc for each transfer, so its share stays visible.
#
# Usage: bash benchmarks/syncproc_bench.sh [options]
#   --sizes N,N     tree sizes in files (default 10000,100000; "" for none); --with-300k adds 300000
#   --cold          also the cold figures (drops the page cache: root only; the whole machine feels it)
#   --reps N        repetitions of each no-change figure, the median is shown (default 3)
#   --transfer N    files of 4 KiB for the transfer figures (default 10000; 0 leaves them out)
#   --work DIR      work folder (default a new one below /tmp, removed at the end unless --keep)
#   --keep          keep the work folder
# BIN_DIR names the programs' folder (default $BUILD_DIR/bin, BUILD_DIR default build/).
# rclone and unison are installed from Debian when missing (apt-get, as root or with sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN_DIR:-${BUILD_DIR:-$root/build}/bin}
sizes=10000,100000 cold="" reps=3 transfer=10000 work="" keep=""
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift ;;
    --with-300k) sizes=$sizes,300000 ;;
    --cold) cold=1 ;;
    --reps) reps=$2; shift ;;
    --transfer) transfer=$2; shift ;;
    --work) work=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [ -z "$work" ]; then work=$(mktemp -d /tmp/syncproc-bench-XXXXXX); else mkdir -p "$work"; fi
work=$(cd "$work" && pwd)
[ -n "$cold" ] && [ "$(id -u)" -ne 0 ] && { echo "--cold needs root (it writes /proc/sys/vm/drop_caches)" >&2; exit 2; }

# --- set-up: the peers come from Debian ---------------------------------------------------------
missing=()
for tool in rclone unison curl bc; do command -v $tool >/dev/null || missing+=("$tool"); done
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get install -y -q "${missing[@]}" >/dev/null
fi

service_pid=""
stop_service() { if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi; service_pid=""; }
finish() { stop_service; [ -n "$keep" ] || rm -rf "$work"; }
trap finish EXIT

results=$work/results; : >"$results"
record() { echo "$*" >>"$results"; } # key value...
echo "work folder: $work; programs: $bin"
echo "load at start: $(uptime)"

# start_service <name> [seed file]: a fresh service; sets $url
start_service() {
  local dir=$work/$1-service; rm -rf "$dir"; mkdir -p "$dir"
  local args=(--port 0 --data "$dir/data")
  [ -n "${2:-}" ] && args+=(--seed "$2")
  "$bin/standin-service" "${args[@]}" >"$dir/out" 2>&1 &
  service_pid=$!
  for _ in $(seq 3000); do grep -q "listening on" "$dir/out" 2>/dev/null && break; sleep 0.1; done
  url="http://$(grep -o 'listening on [^ ]*' "$dir/out" | cut -d' ' -f3)"
}
service_cpu_ms() { awk '{print ($14 + $15) * 1000 / '"$(getconf CLK_TCK)"'}' "/proc/$service_pid/stat"; }

# use_home <name>: a fresh home for one device; sets $syncroot
use_home() {
  local home=$work/$1-home; rm -rf "$home"
  mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/runtime"; chmod 700 "$home/runtime"
  export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
         XDG_RUNTIME_DIR=$home/runtime
  syncroot=$home/Root
}
login() { "$bin/demo-login" "$url" bench bench-pw "$syncroot" >/dev/null; }
add_user() { curl -sf -X POST "$url/standin/users" -H 'Content-Type: application/json' \
  -d '{"login":"bench","password":"bench-pw","quota":1099511627776}' >/dev/null; }

drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# timed <key> <command...>: runs it once under /usr/bin/time; records "key seconds peak-KiB
# cpu-seconds" (the peak is that of the largest process the command ran, the CPU time user + system)
timed() {
  local label=$1; shift  # not "key": the curl steps read that one
  local out=$work/time.out status
  set +e; /usr/bin/time -f "%e %M %U %S" -o "$out" bash -c '"$@"' _ "$@" >/dev/null 2>"$work/last.err"; status=$?; set -e
  [ $status -le 1 ] || { echo "$label: exit status $status" >&2; tail -5 "$work/last.err" >&2; }
  read -r wall peak user system < <(tail -1 "$out")  # a non-zero exit adds a line before
  record "$label $wall $peak $(echo "$user + $system" | bc)"
  printf '  %-40s %8s s  %9s KiB  CPU %6s s\n' "$label" "$wall" "$peak" "$(echo "$user + $system" | bc)"
}
# repeat <key> <cold?> <command...>: reps runs of timed
repeat() {
  local label=$1 isCold=$2; shift 2
  for i in $(seq "$reps"); do
    [ "$isCold" = cold ] && drop_caches
    timed "$label" "$@"
  done
}

pass() { "$bin/deskapp-sync" --refresh; }
walk() { find "$1" -printf '%s %T@\n'; }
bisync() { rclone bisync "$1" "$2" --workdir "$work/rclone-work" -q "${@:3}"; }
unison_run() { UNISON=$work/unison-archive unison "$1" "$2" -batch -auto -silent -times -perms 0 "${@:3}"; }
export -f pass walk bisync unison_run
export bin work

# make_tree <files> <folder>: the tree, the same bytes wherever it is made
make_tree() {
  python3 - "$1" "$2" <<'PY'
import os, sys
n, top = int(sys.argv[1]), sys.argv[2]
for i in range(n // 10):
    folder = os.path.join(top, f"top{i // 100:03d}", f"d{i % 100:02d}")
    os.makedirs(folder, exist_ok=True)
    for c in range(10):
        with open(os.path.join(folder, f"f{c}.txt"), "w") as out:
            out.write(f"{i}/{c}\n")
PY
}
# seed_file <files> <path>: the same tree as the stand-in's seed
seed_file() {
  python3 - "$1" "$2" <<'PY'
import json, sys
n = int(sys.argv[1])
tops = {}
for i in range(n // 10):
    tops.setdefault(i // 100, []).append({"folder": f"d{i % 100:02d}",
        "children": [{"file": f"f{c}.txt", "content": f"{i}/{c}\n"} for c in range(10)]})
tree = [{"folder": f"top{t:03d}", "children": subs} for t, subs in sorted(tops.items())]
json.dump({"users": [{"login": "bench", "password": "bench-pw", "userid": "200001", "quota": 1099511627776,
                      "tree": tree}]}, open(sys.argv[2], "w"))
PY
}

# --- trees: our pass, the walk, rclone bisync, unison -------------------------------------------
IFS=, read -ra size_list <<<"$sizes"
for n in "${size_list[@]}"; do
  echo "== tree of $n files, $((n / 10 + n / 1000)) folders"
  seed_file "$n" "$work/seed-$n.json"
  start_service "tree-$n" "$work/seed-$n.json"
  use_home "tree-$n"
  make_tree "$n" "$syncroot"
  login
  timed "$n.first.us" pass
  repeat "$n.warm.us" warm pass
  repeat "$n.warm.walk" warm walk "$syncroot"
  [ -n "$cold" ] && repeat "$n.cold.us" cold pass
  [ -n "$cold" ] && repeat "$n.cold.walk" cold walk "$syncroot"
  stop_service

  peers=$work/peers-$n; rm -rf "$peers" "$work/rclone-work" "$work/unison-archive"
  for copy in ra rb ua ub; do make_tree "$n" "$peers/$copy"; done
  export RCLONE_CONFIG=$work/rclone.conf; : >"$RCLONE_CONFIG"
  timed "$n.first.rclone" bisync "$peers/ra" "$peers/rb" --resync
  repeat "$n.warm.rclone" warm bisync "$peers/ra" "$peers/rb"
  [ -n "$cold" ] && repeat "$n.cold.rclone" cold bisync "$peers/ra" "$peers/rb"
  timed "$n.first.unison" unison_run "$peers/ua" "$peers/ub"
  repeat "$n.warm.unison" warm unison_run "$peers/ua" "$peers/ub"
  [ -n "$cold" ] && repeat "$n.cold.unison" cold unison_run "$peers/ua" "$peers/ub"
  rm -rf "$peers" "$work/tree-$n-home" "$work/tree-$n-service" "$work/seed-$n.json"
done

# --- transfers: first upload and first download, ours and curl's ------------------------------
# curl_config <file> <python that prints one block per request>: a config of blocks joined by "next"
if [ "$transfer" -gt 0 ]; then
  echo "== transfers of $transfer files of 4 KiB"
  start_service up
  add_user
  use_home up; login
  python3 - "$transfer" "$syncroot/small" <<'PY'
import os, sys
n, top = int(sys.argv[1]), sys.argv[2]
for i in range(n):
    folder = os.path.join(top, f"p{i // 1000:02d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(4096))
PY
  cpu=$(service_cpu_ms); timed "transfer.upload.us" pass; record "transfer.upload.us.service $(echo "$(service_cpu_ms) - $cpu" | bc)"
  use_home down; login
  cpu=$(service_cpu_ms); timed "transfer.download.us" pass; record "transfer.download.us.service $(echo "$(service_cpu_ms) - $cpu" | bc)"
  cmp <(cd "$work/up-home/Root" && find small -type f ! -name .syncmetadata -exec md5sum {} + | sort) \
      <(cd "$work/down-home/Root" && find small -type f ! -name .syncmetadata -exec md5sum {} + | sort) >/dev/null \
    && echo "  downloaded tree byte-identical" || echo "  DOWNLOADED TREE DIFFERS"

  # The session and the addresses of the uploaded files, for curl.
  curl_session() {
    curl -sf -X POST "$url/sapi/login?action=login&responsetime=true" -H 'Content-Type: application/x-www-form-urlencoded; charset=UTF-8' \
      --data 'login=bench&password=bench-pw' >"$work/login.json"
    session=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["data"]["jsessionid"])' "$work/login.json")
    key=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["data"]["validationkey"])' "$work/login.json")
  }
  curl_session
  python3 - "$url" "$session" "$key" "$work" <<'PY'
import json, sys, urllib.request
url, session, key, work = sys.argv[1:5]
def call(path, body=None):
    req = urllib.request.Request(url + path + "&validationkey=" + key, data=body and json.dumps(body).encode(),
                                 headers={"Cookie": "JSESSIONID=" + session, "Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req))
feed = call("/sapi/profile/changes?action=get&from=19700101T000000Z&type=file&responsetime=true")
ids = [int(i) for i in feed["data"]["file"]["N"]]
urls = {}
for at in range(0, len(ids), 1000):
    for m in call("/sapi/media?action=get", {"data": {"ids": ids[at:at + 1000]}})["data"]["media"]:
        urls[int(m["id"])] = m["url"]
cookie = f'header = "Cookie: JSESSIONID={session}"\n'
# Each file is written to a file of its own, as ours are.
gets = [f'{cookie}output = "{work}/curl-down/{i}"\nurl = "{urls[i]}"\n' for i in ids]
record = lambda i: (f'{cookie}header = "Content-Type: application/json"\nrequest = "POST"\noutput = "/dev/null"\n'
                    f'data-binary = "{{\\"data\\":{{\\"ids\\":[{i}]}}}}"\nurl = "{url}/sapi/media?action=get&validationkey={key}"\n')
open(f"{work}/get.curl", "w").write("next\n".join(gets))
open(f"{work}/record-get.curl", "w").write("next\n".join(record(i) + "next\n" + g for i, g in zip(ids, gets)))
PY
  mkdir -p "$work/curl-down"
  cpu=$(service_cpu_ms); timed "transfer.download.curl-get" curl -s -K "$work/get.curl"
  record "transfer.download.curl-get.service $(echo "$(service_cpu_ms) - $cpu" | bc)"
  rm -rf "$work/curl-down"; mkdir -p "$work/curl-down"
  cpu=$(service_cpu_ms); timed "transfer.download.curl-ours" curl -s -K "$work/record-get.curl"
  record "transfer.download.curl-ours.service $(echo "$(service_cpu_ms) - $cpu" | bc)"
  stop_service

  # curl's upload into a fresh service and account, as ours had: metadata requests, then data.
  start_service up-curl
  add_user
  curl_session
  rootid=$(curl -sf -H "Cookie: JSESSIONID=$session" "$url/sapi/media/folder/root?action=get&validationkey=$key" |
           python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["folders"][0]["id"])')
  head -c 4096 /dev/urandom >"$work/one.bin"
  python3 - "$transfer" "$url" "$session" "$key" "$rootid" "$work" <<'PY'
import sys
n, url, session, key, root, work = int(sys.argv[1]), *sys.argv[2:7]
cookie = f'header = "Cookie: JSESSIONID={session}"\nheader = "Content-Type: application/octet-stream"\n'
blocks = [f'{cookie}request = "POST"\ndata-binary = "{{\\"data\\":{{\\"name\\":\\"c{i:05d}.bin\\",\\"size\\":4096,'
          f'\\"folderid\\":{root}}}}}"\nurl = "{url}/sapi/upload/file?action=save-metadata&responsetime=true&lastupdate=true&validationkey={key}"\n'
          for i in range(n)]
open(f"{work}/metadata.curl", "w").write("next\n".join(blocks))
PY
  upload_curl() {
    curl -s -K "$work/metadata.curl" | grep -o '"id":"[0-9]*"' | cut -d'"' -f4 >"$work/ids"
    python3 - "$url" "$session" "$key" "$work" <<'PY'
import sys
url, session, key, work = sys.argv[1:5]
cookie = f'header = "Cookie: JSESSIONID={session}"\nheader = "Content-Type: application/octet-stream"\nheader = "Expect:"\n'
blocks = [f'{cookie}header = "X-nembrik-id: {i.strip()}"\nheader = "X-nembrik-file-size: 4096"\n'
          f'data-binary = "@{work}/one.bin"\noutput = "/dev/null"\n'
          f'url = "{url}/sapi/upload/file?action=save&lastupdate=true&acceptasynchronous=true&validationkey={key}"\n'
          for i in open(f"{work}/ids")]
open(f"{work}/data.curl", "w").write("next\n".join(blocks))
PY
    curl -s -K "$work/data.curl"
  }
  export -f upload_curl; export url session key
  cpu=$(service_cpu_ms); timed "transfer.upload.curl" upload_curl
  record "transfer.upload.curl.service $(echo "$(service_cpu_ms) - $cpu" | bc)"
  [ "$(wc -l <"$work/ids")" -eq "$transfer" ] || echo "  curl upload: $(wc -l <"$work/ids") ids of $transfer"
  stored=$(curl -sf -H "Cookie: JSESSIONID=$session" "$url/sapi/media?action=get-storage-space&softdeleted=true&validationkey=$key" |
           python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["used"])')
  [ "$stored" -eq $((transfer * 4096)) ] && echo "  curl upload: all files stored" || echo "  CURL UPLOAD STORED $stored BYTES"

  stop_service
fi
echo "load at end: $(uptime)"

# --- the table ----------------------------------------------------------------------------------
python3 - "$results" "$sizes" "$transfer" "$cold" <<'PY'
import statistics, sys
from collections import defaultdict
rows = defaultdict(list)
for line in open(sys.argv[1]):
    k, *v = line.split()
    rows[k].append([float(x) for x in v])
sizes = [int(s) for s in sys.argv[2].split(",") if s]
transfer, cold = int(sys.argv[3]), sys.argv[4]
def sec(k): return statistics.median(r[0] for r in rows[k]) if rows[k] else None
def mib(k): return statistics.median(r[1] for r in rows[k]) / 1024 if rows[k] else None
def cpu(k): return statistics.median(r[2] for r in rows[k]) if rows[k] and len(rows[k][0]) > 2 else None
def s(x): return "—" if x is None else f"{x:.2f} s"
def m(x): return "—" if x is None else f"{x:.0f} MiB"
def ratio(a, b): return "—" if a is None or b is None or b == 0 else f"{a / b:.2f}×"
print()
print("| what | files | us | peers | ratio | goal |")
print("|---|---|---|---|---|---|")
for n in sizes:
    entries = n + n // 10 + n // 1000
    p = lambda kind: {t: sec(f"{n}.{kind}.{t}") for t in ("us", "walk", "rclone", "unison")}
    w = p("warm")
    print(f"| no-change pass, warm | {n:,} | {s(w['us'])} (CPU {s(cpu(f'{n}.warm.us'))}) | walk {s(w['walk'])}; rclone bisync {s(w['rclone'])}; unison {s(w['unison'])} "
          f"| {ratio(w['us'], w['walk'])} the walk; rclone/us {ratio(w['rclone'], w['us'])}; unison/us {ratio(w['unison'], w['us'])} "
          f"| ≤ 3× the walk, ahead of unison |")
    if cold:
        c = p("cold")
        print(f"| no-change pass, cold | {n:,} | {s(c['us'])} | walk {s(c['walk'])}; rclone bisync {s(c['rclone'])}; unison {s(c['unison'])} "
              f"| {ratio(c['us'], c['walk'])} the walk; unison/us {ratio(c['unison'], c['us'])} | ≤ 1.3× the cold walk |")
    us = mib(f"{n}.warm.us")
    goal = 40 * 1e6 / 2**20 + 300 * entries / 2**20
    per = "" if us is None else f" ({us * 2**20 / entries:.0f} B per entry)"
    print(f"| peak memory, no-change pass | {n:,} | {m(us)}{per} | rclone {m(mib(f'{n}.warm.rclone'))}; unison {m(mib(f'{n}.warm.unison'))} "
          f"| {ratio(us, goal)} the goal | ≤ {goal:.0f} MiB |")
    first = mib(f"{n}.first.us")
    goal = 40 * 1e6 / 2**20 + 600 * entries / 2**20
    print(f"| peak memory, first pass (tree on both sides) | {n:,} | {m(first)}, {s(sec(f'{n}.first.us'))} "
          f"| rclone --resync {m(mib(f'{n}.first.rclone'))}, {s(sec(f'{n}.first.rclone'))}; unison {m(mib(f'{n}.first.unison'))}, {s(sec(f'{n}.first.unison'))} "
          f"| {ratio(first, goal)} the goal | ≤ {goal:.0f} MiB |")
if transfer:
    def rate(k): t = sec(k); return None if not t else transfer / t
    def r(x): return "—" if x is None else f"{x:,.0f} files/s"
    def svc(k): return rows[k + ".service"][0][0] / transfer if rows[k + ".service"] else None
    def c(x): return "—" if x is None else f"{x:.2f} ms"
    up, upc = rate("transfer.upload.us"), rate("transfer.upload.curl")
    print(f"| first upload, 4 KiB | {transfer:,} | {r(up)} (CPU {c(None if cpu('transfer.upload.us') is None else cpu('transfer.upload.us') * 1000 / transfer)} per file; stand-in {c(svc('transfer.upload.us'))} CPU per file) "
          f"| curl, the same requests kept alive, {r(upc)} (stand-in {c(svc('transfer.upload.curl'))}) | {ratio(up, upc)} | ≥ 0.5× curl |")
    dn, get, ours = rate("transfer.download.us"), rate("transfer.download.curl-get"), rate("transfer.download.curl-ours")
    print(f"| first download, 4 KiB | {transfer:,} | {r(dn)} (CPU {c(None if cpu('transfer.download.us') is None else cpu('transfer.download.us') * 1000 / transfer)} per file; stand-in {c(svc('transfer.download.us'))}) "
          f"| curl GETs {r(get)} (stand-in {c(svc('transfer.download.curl-get'))}); curl doing our two requests per file {r(ours)} "
          f"(stand-in {c(svc('transfer.download.curl-ours'))}) | {ratio(dn, get)} / {ratio(dn, ours)} | ≥ 0.5× curl doing the same requests |")
PY
