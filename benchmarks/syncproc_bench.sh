#!/usr/bin/env bash
# Whole passes of the sync process against the stand-in service on loopback, beside their peers in
# the same run, and the table of both with ratios, peak memory and the goals.
#
# First, against a fresh service each (its files on a tmpfs where one has room), first upload and
# first download of many 4 KiB files by ours, and curl making the same requests on one kept-alive
# connection:
#   upload: save-metadata then the data, per file; download: the GET of each file's address into a
#   file of its own, and also with the record request (ours asks for a fresh address) before each
#   GET. curl reads and writes the bytes only; ours also checks, places and records each file.
# The stand-in logs each request: each step prints the requests it made, and the table shows the
# requests per file and the stand-in's CPU time per request (read from /proc), so the service's
# share stays visible. They run before the trees, whose removal would slow the making of files.
# Then, for each tree size (10 files per folder, 100 folders per top folder: 100,000 files lie in
# 10,100 folders, 110,101 entries with the root), it compares:
#   - ours: one run of `deskapp-sync --refresh` against a stand-in seeded with the same tree. The
#     first run pairs the local files with the seeded ones, on a tree made for it as a user's tree
#     is before its first pass: no folder holds a metadata file yet (the pass writes one in each)
#     and no file was read since it was written. A tree kept from an earlier run is not a first
#     pass's: its metadata files are read instead of written. A no-change run stats the local tree,
#     compares it with its caches and asks the service for the changes since the last pass (the
#     no-change runs wait until the service's clock, which seeding puts ahead, is behind the wall
#     clock again, so that the service reports no change).
#   - the walk: find stats every entry (one fstatat each), the least a no-change pass can do.
#   - unison between two copies of the tree with the same bytes and times (cp -a), run as
#     `unison A B -batch -auto -silent -times -perms 0 -fastcheck true`, its archives in the work
#     folder: the first run fingerprints every file of both copies and writes the archives; a
#     no-change run stats every file and compares size, time and inode with the archive, hashing
#     nothing. (Copies made apart differ in their times by seconds: batch mode then skips every
#     file as a property conflict, leaves it out of the archive and fingerprints it on each run.)
#   - rclone bisync, first, between the same two copies, as `rclone bisync A B` (`--resync` the
#     first time): each run lists both copies with size, time and MD5 (Debian's 1.60 hashes every
#     file on every run and has no switch to skip that), compares them with the last run's listings
#     and checks that the new listings agree.
#   - with --cold, the no-change runs of each once more with the page cache dropped before each.
# Wall time, CPU time (user + system) and peak memory of each run come from /usr/bin/time. A run
# that ends with another status than success (ours 1, the sync status; the others 0) is flagged
# where it runs and below the table.
#
# Usage: bash benchmarks/syncproc_bench.sh [options]   (run it under nice on a shared machine)
#   --sizes N,N     tree sizes in files (default 10000,100000; "" for none); --with-300k adds 300000
#   --cold          also the cold figures (drops the page cache: root only; the whole machine feels it)
#   --reps N        repetitions of each no-change figure, the median is shown (default 3)
#   --transfer N    files of 4 KiB for the transfer figures (default 10000; 0 leaves them out)
#   --tls           the transfers over HTTPS: the stand-in shows a certificate of an authority made
#                   for the run, which ours (NEMBRIK_CA_CERTIFICATES), curl (CURL_CA_BUNDLE, as
#                   --cacert) and the set-up's Python (SSL_CERT_FILE) trust; the trees stay on HTTP
#   --work DIR      work folder (default a new one below /tmp, removed at the end unless --keep)
#   --keep          keep the work folder
# BIN_DIR names the programs' folder (default $BUILD_DIR/bin, BUILD_DIR default build/).
# rclone and unison are installed from Debian when missing (apt-get, as root or with sudo).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN_DIR:-${BUILD_DIR:-$root/build}/bin}
sizes=10000,100000 cold="" reps=3 transfer=10000 work="" keep="" tls=""
while [ $# -gt 0 ]; do
  case $1 in
    --sizes) sizes=$2; shift ;;
    --with-300k) sizes=$sizes,300000 ;;
    --cold) cold=1 ;;
    --reps) reps=$2; shift ;;
    --transfer) transfer=$2; shift ;;
    --tls) tls=1 ;;
    --work) work=$2; shift ;;
    --keep) keep=1 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
sizes=${sizes#,}
if [ -z "$work" ]; then work=$(mktemp -d /tmp/syncproc-bench-XXXXXX); else mkdir -p "$work"; fi
work=$(cd "$work" && pwd)
[ -n "$cold" ] && [ "$(id -u)" -ne 0 ] && { echo "--cold needs root (it writes /proc/sys/vm/drop_caches)" >&2; exit 2; }

# --- set-up: the peers come from Debian ---------------------------------------------------------
missing=()
for tool in rclone unison curl bc; do command -v $tool >/dev/null || missing+=("$tool"); done
[ -z "$tls" ] || command -v openssl >/dev/null || missing+=(openssl)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""; [ "$(id -u)" -eq 0 ] || sudo_cmd=sudo
  $sudo_cmd apt-get update -q >/dev/null
  $sudo_cmd apt-get install -y -q "${missing[@]}" >/dev/null
fi

service_pid=""
stop_service() { if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi; service_pid=""; }
# The transfer services keep their files in memory where a tmpfs has room: each save-metadata
# request makes a file there, and on a disk whose inodes were freed moments ago (the trees of a run,
# the builds and tests of others) that costs the service more than the request costs curl.
memdir=""
if [ "$transfer" -gt 0 ] && [ "$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 {print $4}' || true)" -gt $((transfer * 8 + 262144)) ]; then
  memdir=$(mktemp -d /dev/shm/syncproc-bench-XXXXXX)
fi
finish() { stop_service; [ -z "$memdir" ] || rm -rf "$memdir"; [ -n "$keep" ] || rm -rf "$work"; }
trap finish EXIT

results=$work/results failures=$work/failures; : >"$results"; : >"$failures"
record() { echo "$*" >>"$results"; } # key value...
echo "work folder: $work; programs: $bin"
echo "source: $(git -C "$root" log -1 --format='%h %cd' --date=iso-strict 2>/dev/null || echo unknown)"
echo "programs built: $(date -u -r "$bin/deskapp-sync" +%FT%TZ 2>/dev/null || echo missing)"
echo "rclone: $(rclone version 2>/dev/null | head -1); unison: $(unison -version 2>/dev/null)"
echo "load at start: $(uptime)"

# start_service <name> [seed file] [data folder]: a fresh service that logs its requests; sets $url,
# $service_log
start_service() {
  local dir=$work/$1-service; rm -rf "$dir"; mkdir -p "$dir"
  local data=${3:-$dir}/data; rm -rf "$data"; mkdir -p "$data"
  service_log=$dir/requests.log; : >"$service_log"
  local args=(--port 0 --data "$data" --log "$service_log") scheme=http
  [ -n "${2:-}" ] && args+=(--seed "$2")
  [ -n "$service_tls" ] && { args+=(--tls-cert "$service_tls/server.pem" --tls-key "$service_tls/server-key.pem"); scheme=https; }
  "$bin/standin-service" "${args[@]}" >"$dir/out" 2>&1 &
  service_pid=$!
  until grep -q "listening on" "$dir/out"; do
    kill -0 "$service_pid" 2>/dev/null || { echo "the stand-in did not start:" >&2; cat "$dir/out" >&2; exit 1; }
    sleep 0.1
  done
  url="$scheme://$(grep -o 'listening on [^ ]*' "$dir/out" | cut -d' ' -f3)"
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
# The stand-in stamps each item it makes at least a millisecond after the one before, so a seeded
# tree puts its clock ahead of the wall clock (about 11 s at 10k, 110 s at 100k). Until the wall
# clock has caught up, every pass asks for the changes since a second in which seeded items are
# stamped, is told of them and fetches their records: not a no-change pass. This waits until the
# service's clock is behind the wall clock again.
wait_for_service_clock() {
  local clock ahead
  clock=$(curl -sf -X POST "$url/standin/clock" -H 'Content-Type: application/json' -d '{"step":0}' |
          python3 -c 'import json,sys; print(json.load(sys.stdin)["clock"])')
  ahead=$((clock - $(date +%s%3N)))
  if [ "$ahead" -gt -1000 ]; then
    echo "  the stand-in's clock is $ahead ms ahead of the wall clock: waiting for it"
    sleep $(((ahead + 2000) / 1000))
  fi
}
add_user() { curl -sf -X POST "$url/standin/users" -H 'Content-Type: application/json' \
  -d '{"login":"bench","password":"bench-pw","quota":1099511627776}' >/dev/null; }

drop_caches() {
  sync; echo 3 >/proc/sys/vm/drop_caches
  echo "    page cache after the drop: $(awk '/^Cached:/ {printf "%d MiB", $2 / 1024}' /proc/meminfo)"
}

# timed <key> <command...>: runs it once under /usr/bin/time; records "key seconds peak-KiB
# cpu-seconds" (the peak is that of the largest process the command ran)
timed() {
  local label=$1; shift  # not "key": the curl steps read that one
  local out=$work/time.out status
  set +e; /usr/bin/time -f "%e %M %U %S" -o "$out" bash -c '"$@"' _ "$@" >/dev/null 2>"$work/last.err"; status=$?; set -e
  if [ $status -ne 0 ]; then
    echo "  $label: FAILED with exit status $status" >&2; tail -5 "$work/last.err" >&2
    echo "$label exit status $status" >>"$failures"
  fi
  read -r wall peak user system < <(tail -1 "$out")  # a non-zero exit adds a line before
  record "$label $wall $peak $(echo "$user + $system" | bc)"
  printf '  %-40s %8s s  %9s KiB  CPU %6s s\n' "$label" "$wall" "$peak" "$(echo "$user + $system" | bc)"
}
# served <key> <command...>: timed, and records "key.service cpu-ms requests connections not-2xx"
# for the requests that the service answered meanwhile, which it prints by kind
served() {
  local label=$1 before cpu; before=$(wc -l <"$service_log"); cpu=$(service_cpu_ms)
  timed "$@"
  local log=$work/$label.requests
  tail -n +$((before + 1)) "$service_log" >"$log"
  record "$label.service $(echo "$(service_cpu_ms) - $cpu" | bc) $(wc -l <"$log") \
$(awk '{print $5}' "$log" | sort -u | wc -l) $(awk '$6 !~ /^2/' "$log" | wc -l)"
  # "TIME METHOD PATH action=A conn=PORT STATUS", numbers in paths folded to N
  awk '{p = $3; gsub(/[0-9]+/, "N", p); n[$2 " " p " " $4]++}
       END {for (k in n) printf "%d %s\n", n[k], k}' "$log" | sort -rn | head -6 |
    awk '{printf "      %7d %s %s %s\n", $1, $2, $3, $4}'
}
# repeat <key> <cold?> <command...>: reps runs of served (with a service) or timed. The warm ones
# follow one run that is not measured: the run after a first one may still finish the first's work
# (unison reads every folder once more and rewrites its archives), which a user's runs do not.
repeat() {
  local label=$1 isCold=$2; shift 2
  [ "$isCold" = cold ] || bash -c '"$@"' _ "$@" >/dev/null 2>&1 || true
  for _ in $(seq "$reps"); do
    [ "$isCold" = cold ] && drop_caches
    if [ "$1" = pass ]; then served "$label" "$@"; else timed "$label" "$@"; fi
  done
}

# The sync status is the exit status of ours; 1 is success.
pass() { local s=0; "$bin/deskapp-sync" --refresh || s=$?; [ $s -eq 1 ] || { echo "sync status $s" >&2; return 3; }; }
walk() { find "$1" -printf '%s %T@\n'; }
bisync() { rclone bisync "$1" "$2" --workdir "$work/rclone-work" -q "${@:3}"; }
unison_run() { UNISON=$work/unison-archive unison "$1" "$2" -batch -auto -silent -times -perms 0 -fastcheck true "${@:3}"; }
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

# make_authority <folder>: an authority for the run and the stand-in's certificate from it
make_authority() {
  mkdir -p "$1"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=bench authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$1/ca-key.pem" -out "$1/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=stand-in" \
    -keyout "$1/server-key.pem" -out "$1/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n' >"$1/server.ext"
  openssl x509 -req -in "$1/server.csr" -CA "$1/ca.pem" -CAkey "$1/ca-key.pem" -CAcreateserial -days 2 \
    -extfile "$1/server.ext" -out "$1/server.pem" 2>/dev/null
}

# --- transfers: first upload and first download, ours and curl's ------------------------------
service_tls=""
if [ "$transfer" -gt 0 ]; then
  if [ -n "$tls" ]; then
    make_authority "$work/tls"; service_tls=$work/tls
    export NEMBRIK_CA_CERTIFICATES=$work/tls/ca.pem CURL_CA_BUNDLE=$work/tls/ca.pem SSL_CERT_FILE=$work/tls/ca.pem
  fi
  echo "== transfers of $transfer files of 4 KiB over $([ -n "$tls" ] && echo HTTPS || echo HTTP); load: $(uptime)"
  echo "  the stand-in's files: ${memdir:-on disk, no tmpfs with room}"
  start_service up "" "${memdir:+$memdir/up}"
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
  served "transfer.upload.us" pass
  use_home down; login
  served "transfer.download.us" pass
  cmp <(cd "$work/up-home/Root" && find small -type f ! -name .syncmetadata -exec md5sum {} + | sort) \
      <(cd "$work/down-home/Root" && find small -type f ! -name .syncmetadata -exec md5sum {} + | sort) >/dev/null \
    && echo "  downloaded tree byte-identical" || { echo "  DOWNLOADED TREE DIFFERS"; echo "our download differs" >>"$failures"; }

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
  # curl_download <key> <config>: into a fresh folder, then checks that each file arrived whole
  curl_download() {
    rm -rf "$work/curl-down"; mkdir -p "$work/curl-down"
    served "$1" curl -s -K "$2"
    local whole; whole=$(find "$work/curl-down" -type f -size 4096c | wc -l)
    [ "$whole" -eq "$transfer" ] || { echo "  $1: $whole whole files of $transfer"; echo "$1 fetched $whole files" >>"$failures"; }
  }
  curl_download transfer.download.curl-get "$work/get.curl"
  curl_download transfer.download.curl-ours "$work/record-get.curl"
  stop_service

  # curl's upload into a fresh service and account, as ours had: metadata requests, then data.
  start_service up-curl "" "${memdir:+$memdir/up-curl}"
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
  served "transfer.upload.curl" upload_curl
  [ "$(wc -l <"$work/ids")" -eq "$transfer" ] || echo "  curl upload: $(wc -l <"$work/ids") ids of $transfer"
  stored=$(curl -sf -H "Cookie: JSESSIONID=$session" "$url/sapi/media?action=get-storage-space&softdeleted=true&validationkey=$key" |
           python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["used"])')
  [ "$stored" -eq $((transfer * 4096)) ] && echo "  curl upload: all files stored" ||
    { echo "  CURL UPLOAD STORED $stored BYTES"; echo "curl's upload stored $stored bytes" >>"$failures"; }

  stop_service
  service_tls=""
  unset NEMBRIK_CA_CERTIFICATES CURL_CA_BUNDLE SSL_CERT_FILE
fi

# --- trees: our pass, the walk, rclone bisync, unison -------------------------------------------
IFS=, read -ra size_list <<<"$sizes"
for n in "${size_list[@]}"; do
  # Two copies of the tree at once (ours and the service's, then the peers'), about 5 KiB a file
  # each with the folders and caches, and room.
  need_kib=$((n * 2 * 5 * 12 / 10 + 1048576)) free_kib=$(df -Pk "$work" | awk 'NR == 2 {print $4}')
  if [ "$free_kib" -lt "$need_kib" ]; then
    echo "== tree of $n files left out: it needs $((need_kib / 1024)) MiB, $((free_kib / 1024)) MiB are free"
    echo "tree-$n left out for want of disk" >>"$failures"
    continue
  fi
  echo "== tree of $n files, $((n / 10 + n / 1000)) folders; load: $(uptime)"
  seed_file "$n" "$work/seed-$n.json"
  start_service "tree-$n" "$work/seed-$n.json"
  use_home "tree-$n"
  make_tree "$n" "$syncroot"
  login
  served "$n.first.us" pass
  wait_for_service_clock
  repeat "$n.warm.us" warm pass
  repeat "$n.warm.walk" warm walk "$syncroot"
  [ -n "$cold" ] && repeat "$n.cold.us" cold pass
  [ -n "$cold" ] && repeat "$n.cold.walk" cold walk "$syncroot"
  stop_service
  rm -rf "$work/tree-$n-home" "$work/tree-$n-service" "$work/seed-$n.json"

  # rclone's runs leave the copies as they were (bytes, times, inodes), so unison has them next.
  peers=$work/peers-$n; rm -rf "$peers" "$work/rclone-work" "$work/unison-archive"
  make_tree "$n" "$peers/a"; cp -a "$peers/a" "$peers/b"
  export RCLONE_CONFIG=$work/rclone.conf; : >"$RCLONE_CONFIG"
  timed "$n.first.rclone" bisync "$peers/a" "$peers/b" --resync
  repeat "$n.warm.rclone" warm bisync "$peers/a" "$peers/b"
  [ -n "$cold" ] && repeat "$n.cold.rclone" cold bisync "$peers/a" "$peers/b"
  timed "$n.first.unison" unison_run "$peers/a" "$peers/b"
  repeat "$n.warm.unison" warm unison_run "$peers/a" "$peers/b"
  [ -n "$cold" ] && repeat "$n.cold.unison" cold unison_run "$peers/a" "$peers/b"
  rm -rf "$peers"
done
echo "load at end: $(uptime)"

# --- the table ----------------------------------------------------------------------------------
python3 - "$results" "$failures" "$sizes" "$transfer" "$cold" "${tls:+ over HTTPS}" <<'PY'
import statistics, sys
from collections import defaultdict
rows = defaultdict(list)
for line in open(sys.argv[1]):
    k, *v = line.split()
    rows[k].append([float(x) for x in v])
failures = [line.strip() for line in open(sys.argv[2]) if line.strip()]
sizes = [int(s) for s in sys.argv[3].split(",") if s and any(k.startswith(s + ".") for k in rows)]
transfer, cold, over = int(sys.argv[4]), sys.argv[5], sys.argv[6]
def med(k, i): return statistics.median(r[i] for r in rows[k]) if rows.get(k) else None
def sec(k): return med(k, 0)
def mib(k): v = med(k, 1); return None if v is None else v / 1024
def cpu(k): return med(k, 2)
def s(x): return "—" if x is None else f"{x:.2f} s"
def sc(k): return s(sec(k)) if cpu(k) is None else f"{s(sec(k))} (CPU {s(cpu(k))})"
def m(x): return "—" if x is None else f"{x:.0f} MiB"
def ratio(a, b): return "—" if a is None or b is None or b == 0 else f"{a / b:.2f}×"
def met(*checks):
    if any(c is None for c in checks): return ""
    return ": met" if all(checks) else ": not met"
def le(a, b): return None if a is None or b is None else a <= b
def lt(a, b): return None if a is None or b is None else a < b
def requests(k):
    """requests per run (median), connections, stand-in CPU ms per request"""
    r = rows.get(k + ".service")
    if not r: return None, None, None
    n = statistics.median(x[1] for x in r)
    per = statistics.median(x[0] / x[1] for x in r if x[1]) if n else None
    return n, statistics.median(x[2] for x in r), per
def mem_row(what, n, kind, per_entry, peers):
    entries = n + n // 10 + n // 1000 + 1
    us = mib(f"{n}.{kind}.us")
    goal = (40e6 + per_entry * entries) / 2**20
    per = "" if us is None else f" ({us * 2**20 / entries:,.0f} B per entry)"
    table.append(f"| {what} | {n:,} | {m(us)}{per} | {peers} | {ratio(us, goal)} the goal "
                 f"| ≤ {goal:.0f} MiB (40 MB + {per_entry} B × {entries:,} entries){met(le(us, goal))} |")

table = []
for n in sizes:
    w = {t: sec(f"{n}.warm.{t}") for t in ("us", "walk", "rclone", "unison")}
    reqs = requests(f"{n}.warm.us")[0]
    bound = None if w["walk"] is None else 3 * w["walk"]
    table.append(f"| no-change pass, warm | {n:,} | {sc(f'{n}.warm.us')}, {'—' if reqs is None else f'{reqs:.0f}'} requests "
                 f"| walk {sc(f'{n}.warm.walk')}; rclone bisync {sc(f'{n}.warm.rclone')}; unison {sc(f'{n}.warm.unison')} "
                 f"| {ratio(w['us'], w['walk'])} the walk; rclone/us {ratio(w['rclone'], w['us'])}; unison/us {ratio(w['unison'], w['us'])} "
                 f"| ≤ 3× the walk ({s(bound)}), ahead of unison{met(le(w['us'], bound), lt(w['us'], w['unison']))} |")
if cold:
    for n in sizes:
        c = {t: sec(f"{n}.cold.{t}") for t in ("us", "walk", "rclone", "unison")}
        bound = None if c["walk"] is None else 1.3 * c["walk"]
        table.append(f"| no-change pass, cold (page cache dropped) | {n:,} | {sc(f'{n}.cold.us')} "
                     f"| cold walk {sc(f'{n}.cold.walk')}; rclone bisync {sc(f'{n}.cold.rclone')}; unison {sc(f'{n}.cold.unison')} "
                     f"| {ratio(c['us'], c['walk'])} the walk; unison/us {ratio(c['unison'], c['us'])} "
                     f"| ≤ 1.3× the cold walk ({s(bound)}){met(le(c['us'], bound))} |")
for n in sizes:
    mem_row("peak memory, no-change pass", n, "warm", 300,
            f"unison {m(mib(f'{n}.warm.unison'))}; rclone {m(mib(f'{n}.warm.rclone'))}")
for n in sizes:
    mem_row("peak memory, first pass (tree on both sides)", n, "first", 600,
            f"rclone --resync {m(mib(f'{n}.first.rclone'))}, {s(sec(f'{n}.first.rclone'))}; "
            f"unison {m(mib(f'{n}.first.unison'))}, {s(sec(f'{n}.first.unison'))}; ours took {sc(f'{n}.first.us')}")
if transfer:
    def rate(k): t = sec(k); return None if not t else transfer / t
    def r(x): return "—" if x is None else f"{x:,.0f} files/s"
    def served(k, ours=False):
        n, conns, per = requests(k)
        if n is None: return "—"
        c = cpu(k)
        mine = "" if not ours or c is None else f"CPU {c * 1000 / transfer:.2f} ms per file; "
        return (f"{mine}{n / transfer:.2f} requests per file on {conns:.0f} connection{'' if conns == 1 else 's'}; "
                f"stand-in {per * 1000:.0f} µs CPU per request")
    dn, get, same = rate("transfer.download.us"), rate("transfer.download.curl-get"), rate("transfer.download.curl-ours")
    table.append(f"| first download, 4 KiB{over} | {transfer:,} | {r(dn)} ({served('transfer.download.us', True)}) "
                 f"| curl GETs of the same addresses {r(get)} ({served('transfer.download.curl-get')}); "
                 f"curl doing our record request and GET per file {r(same)} ({served('transfer.download.curl-ours')}) "
                 f"| {ratio(dn, get)} / {ratio(dn, same)} | ≥ 0.5× curl doing the same requests"
                 f"{met(le(0.5, None if dn is None or not same else dn / same))} |")
    up, upc = rate("transfer.upload.us"), rate("transfer.upload.curl")
    table.append(f"| first upload, 4 KiB{over} | {transfer:,} | {r(up)} ({served('transfer.upload.us', True)}) "
                 f"| curl, save-metadata and the data per file kept alive, {r(upc)} ({served('transfer.upload.curl')}) "
                 f"| {ratio(up, upc)} | ≥ 0.5× curl doing the same requests"
                 f"{met(le(0.5, None if up is None or not upc else up / upc))} |")
print()
print("| what | files | us | peers | now | goal |")
print("|---|---|---|---|---|---|")
print("\n".join(table))
if failures:
    print("\nNot sound, the figures above that depend on these are not to be trusted:")
    for f in failures: print("  - " + f)
PY
