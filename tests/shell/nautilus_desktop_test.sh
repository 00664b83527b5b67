#!/usr/bin/env bash
# The Nautilus extension in a real desktop session: a private Xvfb, session bus and tray host, the
# tray program logged in at the stand-in service, and Nautilus 43 with the extension installed
# where it loads extensions (removed again at the end) showing the root folder. Shows that the
# module is loaded, that Nautilus asks about the root's files, that a file written during the test
# is asked about again once its state changes, and that "Get link", chosen through the real
# context menu, reaches the tray program and puts the link on the clipboard. The screen is saved
# as test-artifacts/nautilus-emblems.png. Installing needs write access to the extension folder (root, as in CI): without it the
# test is skipped (exit code 77).
#
# nautilus_desktop_test.sh <bin folder> <extension module> <extension folder> <data folder>
set -euo pipefail
bin=$1 module=$2 extension_dir=$3 data_dir=$4
artifacts=$(dirname "$bin")/test-artifacts
limit=${NAUTILUS_TEST_LIMIT_SECONDS:-180} # per condition; only ends a hung run
name=$(basename "$module")
mkdir -p "$artifacts"
if [ ! -w "$extension_dir" ]; then
  echo "SKIP: $extension_dir is not writable (the test installs the extension there)"
  exit 77
fi

work=$(mktemp -d /tmp/nautilus-desktop.XXXXXX)
pids=()
installed=""
cleanup() {
  local status=$?
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  local end=$((SECONDS + 30))
  for pid in "${pids[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$installed" ]; then
    rm -f "$installed"
    [ -e "$work/$name.before" ] && mv "$work/$name.before" "$installed"
  fi
  if [ "$status" -ne 0 ]; then
    for log in "$work"/*.out "$work/home/.config/Acme/Box/logs/applog.txt"; do
      [ -f "$log" ] && { echo "== $log"; tail -n 60 "$log"; }
    done
  fi
  [ -n "${NAUTILUS_TEST_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT
fail() { echo "FAIL: $*" >&2; exit 1; }
# wait_for <what> <command...>: polls the command until it succeeds.
wait_for() {
  local what=$1 end=$((SECONDS + limit))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what"
    sleep 0.1
  done
}
start() { # start <log name> <command...>: a background process ended by the clean-up
  local log=$1
  shift
  "$@" >"$work/$log.out" 2>&1 &
  pids+=($!)
}

# The session: its own home, runtime folder, display and bus.
home=$work/home
root=$home/Box
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime" "$work/standin"
chmod 700 "$home/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
export XDG_RUNTIME_DIR=$home/runtime XDG_DATA_DIRS=$data_dir:/usr/local/share:/usr/share
export GDK_BACKEND=x11 GSK_RENDERER=cairo NO_AT_BRIDGE=1 LANG=C.UTF-8 G_MESSAGES_DEBUG=BoxApp
unset NEMBRIK_PROGRAM_FILES NEMBRIK_REGISTRY_ROOT WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# X servers starting at once can pick the same number: starts take turns (as the window tests').
exec 9>/tmp/.xvfb-start.lock
flock 9
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 9>&- &
pids+=($!)
wait_for "Xvfb did not start" test -s "$work/display"
exec 9>&-
export DISPLAY=:$(head -n1 "$work/display")
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >"$work/dbus.out" 2>&1 &
pids+=($!)
wait_for "the session bus did not start" test -s "$work/bus"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
start trayer trayer --edge bottom --align right --widthtype request
wait_for "no tray host" sh -c "xdotool search --classname trayer >/dev/null"

# The stand-in service with its demo account, and the tray program logged in to it.
start standin "$bin/standin-service" --port 0 --data "$work/standin" --db "$work/standin/state.db" --demo
wait_for "the stand-in service did not start" grep -q '^listening on' "$work/standin.out"
url=http://$(sed -n 's/^listening on //p' "$work/standin.out" | head -n1)
account=$(grep -m1 '^demo account:' "$work/standin.out")
user=$(sed -n 's/^demo account: user "\([^"]*\)".*/\1/p' <<<"$account")
password=$(sed -n 's/^demo account: user "[^"]*" password "\([^"]*\)".*/\1/p' <<<"$account")
export ACME_BRAND_SERVER_URL=$url
"$bin/demo-login" "$url" "$user" "$password" "$root" >"$work/login.out" 2>&1 || fail "the demo login failed"
applog=$XDG_CONFIG_HOME/Acme/Box/logs/applog.txt
start deskapp "$bin/deskapp"
wait_for "the first sync pass did not end" grep -q "Refresh completed with status: Success" "$applog"

# The extension where Nautilus 43 loads extensions; one installed before steps aside meanwhile.
installed=$extension_dir/$name
[ -e "$installed" ] && mv "$installed" "$work/$name.before"
cp "$module" "$installed"

start nautilus nautilus --new-window --select "$root/Shopping list.txt"
nautilus=${pids[-1]}
wait_for "Nautilus did not load the extension" grep -q "$installed" "/proc/$nautilus/maps"
answered() { grep -q "state of $1: $2" "$work/nautilus.out"; }
for item in "Shopping list.txt" Documents Pictures Music; do
  wait_for "Nautilus did not ask about $item" answered "$root/$item" emblem-boxapp-in-sync
done

# A file written now: asked about while its upload waits at the service, asked again once in sync.
curl -sf -X POST "$url/standin/fault" \
  -d '{"kind":"delay","path":"/sapi/upload/*","action":"save","delay_ms":8000}' >/dev/null
echo "written during the test" >"$root/Written now.txt"
wait_for "Nautilus did not ask about the new file" grep -q "state of $root/Written now.txt: " "$work/nautilus.out"
wait_for "the new file's state did not change to in sync" answered "$root/Written now.txt" emblem-boxapp-in-sync
grep "state of $root/Written now.txt: " "$work/nautilus.out" | head -n1 | grep -vq emblem-boxapp-in-sync ||
  fail "the new file was in sync at the first question"

# "Get link" through the context menu of the selected file: open the menu, go up to the brand's
# submenu (just above "Properties"), open it and choose its first command. Keys that reach a menu
# not yet shown are lost, so the gesture is repeated until the tray program has the request.
selected="$root/Shopping list.txt"
asked() { grep -c "state of $selected: " "$work/nautilus.out" || true; }
asked_before=$(asked)
window=$(xdotool search --onlyvisible --class nautilus | head -n1)
visible() { xdotool search --onlyvisible --class nautilus | wc -l; }
got_link() { grep -q "Notify get link request status 0 for item" "$applog"; }
menu_shown() { [ "$(visible)" -gt "$1" ]; }
end=$((SECONDS + limit))
until got_link; do
  [ "$SECONDS" -lt "$end" ] || fail "Get link did not reach the tray program"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  before=$(visible)
  xdotool key --clearmodifiers shift+F10
  menu_end=$((SECONDS + 10))
  until menu_shown "$before" || [ "$SECONDS" -ge "$menu_end" ]; do sleep 0.1; done
  menu_shown "$before" || continue
  xdotool key --clearmodifiers Up Up Return
  xdotool key --clearmodifiers Down Return
  try_end=$((SECONDS + 10))
  until got_link || [ "$SECONDS" -ge "$try_end" ]; do sleep 0.1; done
  got_link || xdotool key --clearmodifiers Escape Escape Escape # closes what this try left open
done
wait_for "the link did not reach the clipboard" sh -c 'xclip -o -selection clipboard 2>/dev/null | grep -q "^http"'
# The application announces the item it shared, and Nautilus asks about it again.
asked_again() { [ "$(asked)" -gt "$asked_before" ]; }
wait_for "the shared file was not asked about again" asked_again

xdotool key --clearmodifiers Escape
"$bin/screen_shot" "$artifacts/nautilus-emblems.png" || fail "no screenshot"
echo "nautilus desktop test passed; screenshot: $artifacts/nautilus-emblems.png"
