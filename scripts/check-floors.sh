#!/usr/bin/env bash
# Checks that every include in the product code goes to its own floor or lower (see
# ARCHITECTURE.md, "Include floors") and is spelled from the nearest include root.
# Prints "<file>:<line>: <include>: <reason>" for each offence and fails if there is any.
# Tests and benchmarks may include anything: only the spelling of their includes is checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 - "$root" <<'PY'
import os, re, sys

root = sys.argv[1]
# Include search folders of syncsdk, nearest first: a header is spelled from the first one
# that holds it.
include_roots = ["src/cpp/common", "src/cpp", ""]
# Tests and benchmarks also see the test helpers.
test_include_roots = ["tests/support"] + include_roots
# Folder prefix -> floor; the longest matching prefix wins.
floors = {
    "platform/": 0, "src/cpp/common/utils/": 0,
    "src/cpp/common/": 1,
    # The server client lies in floor-1 folders but is built on the Qt transport and the login
    # handlers: the connection and the request manager sit on floor 2.
    "src/cpp/common/http/AbstractHttpConnection": 2, "src/cpp/common/http/HttpConnection.": 2,
    "src/cpp/common/dovaris/DVMediaRequestManager": 2,
    "src/cpp/qt/": 2, "src/cpp/sapi/": 2, "src/cpp/auth/": 2,
    "src/cpp/sync/": 3,
    "core/": 4, "app/common/": 4,
    "eventRelay/": 5, "modules/": 5, "components/": 5, "widgets/": 5, "syncproc/": 5,
    "deskapp/": 5, "app/": 5, "shell/": 5,
    # Stand-ins of outside libraries sit with the floor that uses them.
    "external/": 5,
}
scanned = ["src", "core", "app", "platform", "external", "eventRelay", "modules", "components",
           "widgets", "syncproc", "deskapp", "shell"]
include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

def floor_of(rel):
    best = None
    for prefix, floor in floors.items():
        if rel.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, floor)
    return None if best is None else best[1]

def resolve(including_dir, name, quoted, roots):
    candidates = ([including_dir] if quoted else []) + roots
    for base in candidates:
        path = os.path.normpath(os.path.join(base, name))
        if not path.startswith("..") and os.path.isfile(os.path.join(root, path)):
            return path
    return None

def spelling(path, roots):
    for base in roots:
        prefix = base + "/" if base else ""
        if path.startswith(prefix):
            return path[len(prefix):]
    return path

def sources(tops):
    for top in tops:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for fname in sorted(files):
                if fname.endswith((".h", ".hpp", ".c", ".cpp", ".cc")):
                    yield os.path.relpath(os.path.join(dirpath, fname), root)

def includes(rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            m = include_re.match(line)
            if m:
                yield lineno, m.group(2), m.group(1) == '"'

offences = []
# A test's own helper header is included from its folder by its bare name; a helper shared by
# tests of several folders lives in tests/support and is spelled from there.
for rel in sources(["tests", "benchmarks"]):
    here = os.path.dirname(rel)
    for lineno, name, quoted in includes(rel):
        target = resolve(here, name, quoted, test_include_roots)
        if target is None:
            if name.startswith("../"):
                offences.append(f"{rel}:{lineno}: {name}: no such file")
            continue
        if target.startswith("tests/") and not target.startswith("tests/support/"):
            if os.path.dirname(target) != here or name != os.path.basename(target):
                offences.append(f"{rel}:{lineno}: {name}: a helper of other folders' tests belongs in tests/support")
        elif spelling(target, test_include_roots) != name:
            offences.append(f"{rel}:{lineno}: {name}: spell it \"{spelling(target, test_include_roots)}\"")

for rel in sources(scanned):
    own = floor_of(rel)
    if own is None:
        offences.append(f"{rel}:1: (file): lies in no floor; add its folder to ARCHITECTURE.md and this check")
        continue
    for lineno, name, quoted in includes(rel):
        target = resolve(os.path.dirname(rel), name, quoted, include_roots)
        if target is None:
            continue  # a system or outside-library header
        target_floor = floor_of(target)
        if target_floor is not None and target_floor > own:
            offences.append(f"{rel}:{lineno}: {name}: floor {target_floor} included from floor {own}")
        elif spelling(target, include_roots) != name:
            offences.append(f"{rel}:{lineno}: {name}: spell it \"{spelling(target, include_roots)}\"")

for o in offences:
    print(o)
if offences:
    print(f"check-floors: {len(offences)} offending include(s)", file=sys.stderr)
    sys.exit(1)
print("check-floors: every include follows the floors")
PY
