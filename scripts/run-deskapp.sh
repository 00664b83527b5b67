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
# The file manager shows the sync state: the Nautilus extension is installed (as root or through
# sudo) and the root folder opens in a Nautilus of the demo's own session bus, so that it runs in the
# demo's HOME, XDG and runtime folders; it closes with the tray program.
files=""
if [ -n "${DEMO_ROOT:-}" ] && command -v nautilus >/dev/null && command -v dbus-run-session >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  if $SUDO cmake --install "$build" --component nautilus >/dev/null; then
    echo "Nautilus extension installed (remove it with: sudo xargs rm -f < $build/install_manifest_nautilus.txt)"
    setsid dbus-run-session -- nautilus --new-window "$DEMO_ROOT" >"$HOME/nautilus.out" 2>&1 &
    files=$!
  else
    echo "The Nautilus extension could not be installed: the root folder is not opened in Nautilus"
  fi
fi
echo "Starting the tray program; quit it from its tray menu (log: $XDG_CONFIG_HOME/Acme/Box/logs/applog.txt)"
"$build/bin/deskapp"
status=$?
[ -n "$files" ] && kill -- "-$files" 2>/dev/null
[ "$status" -eq 1 ] && echo "The tray program could not start (no system tray?): running one sync pass instead" && exit 3
exit "$status"
