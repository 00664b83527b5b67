#!/usr/bin/env bash
# Runs a command on an X server of its own. Window tests run in parallel; on one shared display a
# window another test activates takes the keyboard focus (there is no window manager to keep it),
# and windows that close on focus loss then close under a test. Without Xvfb the command runs on
# the display it was given.
set -u
xvfb=$(command -v Xvfb) || exec "$@"
dir=$(mktemp -d)
mkfifo "$dir/display"
# Two X servers starting at once can pick the same free number, the later one removing the
# first one's socket: starts take turns (the desktop test's script takes the same lock).
exec 9>/tmp/.xvfb-start.lock
flock 9
# Xvfb writes its display number to the descriptor once it accepts connections.
"$xvfb" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" 9>&- &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap 'stop; exit 143' TERM INT HUP
if ! read -r number <"$dir/display"; then
  exec 9>&-
  cat "$dir/xvfb.log" >&2
  stop
  echo "own-display: Xvfb did not start" >&2
  exit 1
fi
exec 9>&-
DISPLAY=":$number" "$@" &
child=$!
trap 'kill "$child" 2>/dev/null; wait "$child"; stop; exit 143' TERM INT HUP
wait "$child"
rc=$?
stop
exit "$rc"
