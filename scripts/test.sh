#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
echo "== include floors"
bash "$root/scripts/check-floors.sh"
BUILD_DIR="$build" bash "$root/scripts/build.sh"

# Every number, date and weekday written to files, URLs or JSON must not depend on the locale:
# run the unit tests once under a decimal-comma locale, then the whole suite through CTest.
echo "== unit tests under LC_ALL=de_DE.UTF-8"
LC_ALL=de_DE.UTF-8 "$build/bin/unit_tests" --gtest_brief=1

# The fuzz targets replay their seed corpora (seconds); they need clang, which setup installs.
if command -v clang++-14 >/dev/null || command -v clang++ >/dev/null; then
  echo "== fuzz targets over their corpora"
  bash "$root/scripts/fuzz.sh"
fi

echo "== all tests"
# A test that fails is run once more (CTest prints both runs): one display connection refused by
# a loaded X server must not fail the whole run, while a real fault fails twice. The names of the
# tests that passed only on their second run are printed at the end, so flakiness is seen.
cd "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run=(ctest -j"$(nproc)" --output-on-failure --timeout 600 --repeat until-pass:2)
if command -v xvfb-run >/dev/null; then
  run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
rc=0
"${run[@]}" 2>&1 | tee "$log" || rc=$?
bash "$root/scripts/ctest-reruns.sh" "$log"
# The tests' children end with them: no stand-in service of this build may be left running.
bash "$root/scripts/check-leftovers.sh" "$build/bin/standin-service" || exit 1
exit "$rc"
