#!/usr/bin/env bash
# Runs the tray program in the user's desktop session against a stand-in service that scripts/run.sh
# has started, with the demo login stored (HOME and XDG folders as run.sh exported them).
# Exit code 3 without a display or a system tray: run.sh then runs one sync pass instead.
set -uo pipefail
build=${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display available: running one sync pass instead of the tray program"
  exit 3
fi
echo "Starting the tray program; quit it from its tray menu (log: $XDG_CONFIG_HOME/Acme/Box/logs/applog.txt)"
"$build/bin/deskapp"
status=$?
[ "$status" -eq 1 ] && echo "The tray program could not start (no system tray?): running one sync pass instead" && exit 3
exit "$status"
