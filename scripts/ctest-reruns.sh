#!/usr/bin/env bash
# Reads the output of a CTest run with "--repeat until-pass:2" and prints the names of the tests
# that failed a run and passed the next one.
# Usage: ctest-reruns.sh LOG
set -euo pipefail
log=$1
# A result line: "  12/345 Test  #67: Suite.Name ........   Passed    0.10 sec"; any result but
# "Passed" or a skip is a failed run.
failed_once=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$log" \
  | grep -vE '[.] +Passed +[0-9.]+ sec|[*]{3}Skipped|Not Run' \
  | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .*$/\1/' | sort -u || true)
failed_twice=$(sed -n '/^The following tests FAILED:/,$p' "$log" \
  | sed -nE 's/^[[:space:]]+[0-9]+ - ([^ ]+) .*$/\1/p' | sort -u || true)
needed=$(comm -23 <(printf '%s\n' "$failed_once" | sed '/^$/d') <(printf '%s\n' "$failed_twice" | sed '/^$/d'))
if [ -z "$needed" ]; then
  echo "== tests that needed the second run: none"
else
  echo "== tests that needed the second run ($(wc -l <<<"$needed")):"
  sed 's/^/   /' <<<"$needed"
fi
