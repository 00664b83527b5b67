#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ (or $FUZZ_BUILD_DIR).
#   bash scripts/fuzz.sh                    replays every target over its seed corpus (what CI runs)
#   bash scripts/fuzz.sh <target> <seconds> fuzzes one target (json, replies, oauth2, idtoken,
#                                           history, mountinfo, syncmetadata, tokenizer,
#                                           syncmessages, synctag, options, registry, peprobe,
#                                           remotechanges, update, weblogin); new inputs are kept
#                                           in build-fuzz/corpus/<target>/, findings in build-fuzz/findings/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
# Another clone (another path) builds from the same compiler cache, as in scripts/build.sh.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENABLE_FUZZING=ON \
  -DENABLE_BENCHMARKS=OFF -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
ninja -C "$build" ${NINJA_FLAGS:--j5} fuzz_targets

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ $# -ge 1 ]; then
  target=$1
  seconds=${2:-60}
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  exec "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" "$root/fuzz/corpus/$target"
fi

for corpus in "$root"/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  log="$build/replay-$target.log"
  if "$build/bin/fuzz_$target" "$corpus"* >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -c '^Executed' "$log") corpus inputs replayed"
  else
    cat "$log"
    echo "fuzz_$target failed on its corpus" >&2
    exit 1
  fi
done
