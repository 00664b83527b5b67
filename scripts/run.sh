#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the main job: the stand-in service with a demo account,
# a login stored as the desktop application stores it, and one sync pass over a demo root folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"

port=${STANDIN_PORT:-8480}
demo=${DEMO_HOME:-$build/demo-home}
data=${STANDIN_DATA:-$demo/standin}
syncroot=${DEMO_ROOT:-$demo/Box}
mkdir -p "$data" "$demo/.config" "$demo/.local/share" "$demo/.cache" "$demo/runtime"
chmod 700 "$demo/runtime"
# The programs keep their configuration, caches and sockets under the demo home.
export HOME="$demo" XDG_CONFIG_HOME="$demo/.config" XDG_DATA_HOME="$demo/.local/share" \
       XDG_CACHE_HOME="$demo/.cache" XDG_RUNTIME_DIR="$demo/runtime"

echo "Starting the stand-in service on 127.0.0.1:$port (data in $data)"
"$build/bin/standin-service" --port "$port" --data "$data" --db "$data/state.db" --demo >"$demo/standin.out" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$demo/standin.out" 2>/dev/null && break
  kill -0 "$service" 2>/dev/null || { cat "$demo/standin.out"; exit 1; }
  sleep 0.1
done
cat "$demo/standin.out"

# The demo account is the one the service prints from its seed file.
account=$(grep -m1 '^demo account:' "$demo/standin.out")
user=$(printf '%s\n' "$account" | sed -n 's/^demo account: user "\([^"]*\)" password "\([^"]*\)".*/\1/p')
password=$(printf '%s\n' "$account" | sed -n 's/^demo account: user "\([^"]*\)" password "\([^"]*\)".*/\2/p')
"$build/bin/demo-login" "http://127.0.0.1:$port" "$user" "$password" "$syncroot"
# In a desktop session the tray program keeps the folder in sync; without a display, one pass.
set +e; BUILD_DIR="$build" DEMO_ROOT="$syncroot" bash "$root/scripts/run-deskapp.sh"; app=$?; set -e
[ "$app" -ne 3 ] && exit "$app"
echo "Running a sync pass over $syncroot"
set +e
"$build/bin/deskapp-sync" --refresh
status=$?
set -e
echo "Sync pass ended with status $status (1 = success); log: $XDG_CONFIG_HOME/Acme/Box/logs/synclog.txt"
find "$syncroot" | sed "s|^$syncroot|  |" | sort
[ "$status" -eq 1 ]
