#!/usr/bin/env bash
# Fails when a process of the given program (its full path) still runs: the tests' children end
# with their test process. Other builds' processes on the same machine are not counted. A process
# in its last moments gets 2 s to go.
set -uo pipefail
program=$(readlink -f "$1")
left() {
  local exe pids=()
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    [ "$exe" = "$program" ] && pids+=("${proc#/proc/}")
  done
  echo "${pids[@]:-}"
}
for _ in $(seq 20); do
  [ -z "$(left)" ] && exit 0
  sleep 0.1
done
echo "test processes left $(basename "$program") running: pids $(left)" >&2
ps -o pid,ppid,etime,args -p "$(left | tr ' ' ',')" >&2
exit 1
