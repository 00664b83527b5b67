#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the main job against the local stand-in service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"

port=${STANDIN_PORT:-8480}
data=${STANDIN_DATA:-$HOME/.local/share/deskclient-standin}
mkdir -p "$data"
echo "Starting the stand-in service on 127.0.0.1:$port (data in $data)"
exec "$build/bin/standin-service" --port "$port" --data "$data" --db "$data/state.db" --demo
