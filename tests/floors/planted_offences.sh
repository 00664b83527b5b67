#!/usr/bin/env bash
# Plants one offence at a time in a copy of the repository and checks that check-floors.sh fails
# on it with the expected reason; an include inside "#if 0" must pass.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
git -C "$repo" ls-files -co --exclude-standard -z | (cd "$repo" && xargs -0 cp --parents -t "$copy" 2>/dev/null || true)
check="$copy/scripts/check-floors.sh"
failures=0

expect() {  # expect pass|fail TEXT: runs the check on the copy
    local want=$1 text=$2 out rc=0
    out=$(bash "$check" "$copy" 2>&1) || rc=$?
    if [ "$want" = fail ] && { [ $rc -eq 0 ] || ! grep -qF -- "$text" <<<"$out"; }; then
        echo "FAIL: expected an offence \"$text\", got (rc=$rc):"; echo "$out"; failures=$((failures + 1))
    elif [ "$want" = pass ] && [ $rc -ne 0 ]; then
        echo "FAIL: expected a pass ($text), got:"; echo "$out"; failures=$((failures + 1))
    else
        echo "ok ($want): $text"; [ "$want" = fail ] && sed 's/^/    /' <<<"$out"
    fi
    return 0
}

expect pass "the clean copy"

mkdir "$copy/newtop" && echo '#include "utils/Logging.h"' >"$copy/newtop/a.cpp"
expect fail "newtop/: (folder): unknown top folder"
rm -r "$copy/newtop"

echo '#include "utils/Logging.h"' >"$copy/tools/standin-service/src/Planted.cpp"
expect fail "the stand-in service never includes the product"
rm "$copy/tools/standin-service/src/Planted.cpp"

echo '#include "unit/sync/pass/nothing.h"' >"$copy/tests/unit/sync/pass/nothing.h"
echo '#include "../tests/unit/sync/pass/nothing.h"' >"$copy/fuzz/planted_fuzz.cpp"
expect fail "a helper of other folders belongs in tests/support"
echo '#include "common/utils/Logging.h"' >"$copy/fuzz/planted_fuzz.cpp"
expect fail "spell it \"utils/Logging.h\""
rm "$copy/fuzz/planted_fuzz.cpp" "$copy/tests/unit/sync/pass/nothing.h"

echo '#include "fuzz/FuzzSupport.h"' >>"$copy/src/cpp/sync/items/SyncConstants.cpp"
expect fail "fuzz/FuzzSupport.h is outside the product"
cp "$repo/src/cpp/sync/items/SyncConstants.cpp" "$copy/src/cpp/sync/items/SyncConstants.cpp"

scan="$copy/src/cpp/sync/scan/LocalScanner.cpp"
echo '#include "sync/pass/FileSystemSync.h"' >>"$scan"
expect fail "floor 3 room pass (6) included from floor 3 room scan (3)"
cp "$repo/src/cpp/sync/scan/LocalScanner.cpp" "$scan"

printf '#if 0\n#include "sync/pass/FileSystemSync.h"\n#endif\n' >>"$scan"
expect pass "an include inside #if 0"
printf '#if 0\n#else\n#include "sync/pass/FileSystemSync.h"\n#endif\n' >>"$scan"
expect fail "floor 3 room pass (6) included from floor 3 room scan (3)"
cp "$repo/src/cpp/sync/scan/LocalScanner.cpp" "$scan"

main="$copy/syncproc/main.cpp"
echo '#include <QPixmap>' >>"$main"
expect fail "syncproc/main.cpp:$(wc -l <"$main"): QPixmap: a Qt Gui header included from the sync side"
cp "$repo/syncproc/main.cpp" "$main"
echo '#include "platform/revealer/FileRevealer.h"' >>"$main"
expect fail "platform/revealer/FileRevealer.h is on the GUI side, included from the sync side"
cp "$repo/syncproc/main.cpp" "$main"

echo '#include "utils/Logging.h"' >"$copy/src/cpp/sync/Loose.cpp"
expect fail "src/cpp/sync/Loose.cpp:1: (file): lies in no floor"
rm "$copy/src/cpp/sync/Loose.cpp"

echo "$failures planted case(s) misjudged"
[ "$failures" -eq 0 ]
