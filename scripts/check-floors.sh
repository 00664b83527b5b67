#!/usr/bin/env bash
# Checks that every include in the product code goes to its own floor or lower (see
# ARCHITECTURE.md, "Include floors") and is spelled from the nearest include root.
# Prints "<file>:<line>: <include>: <reason>" for each offence and fails if there is any.
# Every top folder of the repository has a floor or is named here as outside the product; an
# unknown top folder is an offence. Outside the product, tests, benchmarks, fuzz targets and
# tools may include anything of the product (only the spelling is checked); the stand-in service
# never includes the product. An include inside "#if 0" is no include.
# Usage: check-floors.sh [ROOT]   (default: the repository that holds this script)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
exec python3 - "$root" <<'PY'
import glob, os, re, subprocess, sys

root = sys.argv[1]
# Include search folders of syncsdk, nearest first: a header is spelled from the first one
# that holds it.
include_roots = ["src/cpp/common", "src/cpp", ""]
# Tests, benchmarks, fuzz targets and tools also see the test helpers.
outside_include_roots = ["tests/support"] + include_roots

# Product folder prefix -> (floor, room); the longest matching prefix wins. Rooms order the
# sync engine inside floor 3: a room includes only its own room, a lower room or a lower floor.
SYNC_ROOMS = ["items", "filters", "utils", "store", "scan", "validation", "reconcile",
              "propagation", "pass"]
sync_room_level = {"items": 0, "filters": 1, "utils": 1, "store": 2, "scan": 3, "validation": 3,
                   "reconcile": 4, "propagation": 5, "pass": 6}
floors = {
    "platform/": (0, 0), "src/cpp/common/utils/": (0, 0),
    "src/cpp/common/": (1, 0),
    # The server client lies in floor-1 folders but is built on the Qt transport and the login
    # handlers: the connection and the request manager sit on floor 2.
    "src/cpp/common/http/AbstractHttpConnection": (2, 0), "src/cpp/common/http/HttpConnection.": (2, 0),
    "src/cpp/common/dovaris/DVMediaRequestManager": (2, 0),
    "src/cpp/qt/": (2, 0), "src/cpp/sapi/": (2, 0), "src/cpp/auth/": (2, 0),
    "core/": (4, 0), "app/common/": (4, 0),
    "eventRelay/": (5, 0), "modules/": (5, 0), "components/": (5, 0), "widgets/": (5, 0),
    "syncproc/": (5, 0), "deskapp/": (5, 0), "shell/": (5, 0),
    # Stand-ins of outside libraries sit with the floor that uses them.
    "external/": (5, 0),
}
for room in SYNC_ROOMS:
    floors[f"src/cpp/sync/{room}/"] = (3, sync_room_level[room])
# Outside the product, by folder prefix (longest wins): "any" may include the product,
# "alone" includes nothing of it.
outside = {
    "tests/": "any", "benchmarks/": "any", "fuzz/": "any", "tools/": "any", "scripts/": "any",
    ".ci/": "any",
    "tools/standin-service/": "alone",
}
# The GUI side, by prefix: the tray program's parts, its platform stand-ins that need Qt Gui and the
# brand. Every other product file is on the sync side, which links no Qt Gui (the sync library, the
# sync process, the file-manager extensions): it includes no Qt Gui header and nothing of the GUI
# side.
gui_side = ["components/", "widgets/", "deskapp/", "platform/revealer/", "modules/brandLoader/StyleSheet",
            "external/brand/"]
GUI_MODULES = ["QtGui", "QtWidgets", "QtSvg", "QtOpenGL", "QtPrintSupport", "QtWebEngineWidgets"]
# The bare names of those modules' headers (<QPixmap>), from the system's Qt headers.
gui_headers = set()
for qt_root in glob.glob("/usr/include/*/qt5") + glob.glob("/usr/include/qt5"):
    for module in GUI_MODULES:
        if os.path.isdir(os.path.join(qt_root, module)):
            gui_headers.update(os.listdir(os.path.join(qt_root, module)))

def is_gui_header(name):
    return name.split("/")[0] in GUI_MODULES or name in gui_headers

# The top folders: each holds a floor or is outside (src/ holds floors 0 to 3).
known_tops = {p.split("/")[0] for p in list(floors) + list(outside)} | {"src"}

include_re = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
if_re = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)')
SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cpp", ".cc")

def longest(prefixes, rel):
    best = None
    for prefix in prefixes:
        if rel.startswith(prefix) and (best is None or len(prefix) > len(best)):
            best = prefix
    return best

def floor_of(rel):
    prefix = longest(floors, rel)
    return None if prefix is None else floors[prefix]

def outside_rule(rel):
    prefix = longest(outside, rel)
    return None if prefix is None else outside[prefix]

def floor_name(floor, rel):
    if floor[0] == 3:
        room = rel.split("/")[3]
        return f"floor 3 room {room} ({floor[1]})"
    return f"floor {floor[0]}"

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

def repository_files():
    """The tracked files and the untracked ones git does not ignore; without git, every file
    outside hidden folders and build folders."""
    if os.path.isdir(os.path.join(root, ".git")) or os.path.isfile(os.path.join(root, ".git")):
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard", "-z"],
                             check=True, capture_output=True).stdout.decode()
        return sorted(f for f in out.split("\0") if f and os.path.isfile(os.path.join(root, f)))
    found = []
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        found += [os.path.relpath(os.path.join(dirpath, f), root) for f in files]
    return sorted(found)

def includes(rel):
    """The live includes of a file: (line, name, quoted). Lines inside "#if 0" (up to its
    #else, #elif or #endif) and inside the #else of "#if 1" are skipped."""
    stack = []  # per open conditional: (dead before it, kind of its first branch)
    dead = False
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for lineno, line in enumerate(f, 1):
            m = if_re.match(line)
            if m:
                directive, rest = m.group(1), m.group(2).split("//")[0].strip()
                if directive in ("if", "ifdef", "ifndef"):
                    constant = rest if directive == "if" and rest in ("0", "1") else None
                    stack.append((dead, constant))
                    dead = dead or constant == "0"
                elif stack:
                    outer, constant = stack[-1]
                    if directive == "endif":
                        stack.pop()
                        dead = outer
                    elif directive == "else":
                        dead = outer or constant == "1"
                    else:  # elif: a live branch unless the first one was "#if 1"
                        dead = outer or constant == "1"
                continue
            if dead:
                continue
            m = include_re.match(line)
            if m:
                yield lineno, m.group(2), m.group(1) == '"'

offences = []
files = repository_files()
unknown_tops = sorted({f.split("/")[0] for f in files if "/" in f} - known_tops)
for top in unknown_tops:
    offences.append(f"{top}/: (folder): unknown top folder; give it a floor or name it outside the "
                    "product in ARCHITECTURE.md and this check")

for rel in files:
    if not rel.endswith(SOURCE_ENDINGS) or rel.split("/")[0] in unknown_tops:
        continue
    here = os.path.dirname(rel)
    own = floor_of(rel)
    rule = outside_rule(rel)
    if own is None and rule is None:
        offences.append(f"{rel}:1: (file): lies in no floor; add its folder to ARCHITECTURE.md and this check")
        continue
    roots = include_roots if own is not None else outside_include_roots
    sync_side = own is not None and longest(gui_side, rel) is None
    for lineno, name, quoted in includes(rel):
        target = resolve(here, name, quoted, roots)
        where = f"{rel}:{lineno}: {name}"
        if target is None:
            if name.startswith("../"):
                offences.append(f"{where}: no such file")
            elif sync_side and is_gui_header(name):
                offences.append(f"{where}: a Qt Gui header included from the sync side")
            continue  # a system or outside-library header
        target_floor = floor_of(target)
        if own is not None:
            if sync_side and longest(gui_side, target) is not None:
                offences.append(f"{where}: {target} is on the GUI side, included from the sync side")
            elif target_floor is None:
                offences.append(f"{where}: {target} is outside the product")
            elif target_floor > own:
                offences.append(f"{where}: {floor_name(target_floor, target)} included from "
                                f"{floor_name(own, rel)}")
            elif spelling(target, include_roots) != name:
                offences.append(f"{where}: spell it \"{spelling(target, include_roots)}\"")
            continue
        if target_floor is not None and rule == "alone":
            offences.append(f"{where}: the stand-in service never includes the product")
        elif target_floor is None and not target.startswith("tests/support/"):
            # A helper of one folder is included from that folder by its bare name; one shared
            # by several folders lives in tests/support and is spelled from there.
            if os.path.dirname(target) != here or name != os.path.basename(target):
                offences.append(f"{where}: a helper of other folders belongs in tests/support")
        elif spelling(target, outside_include_roots) != name:
            offences.append(f"{where}: spell it \"{spelling(target, outside_include_roots)}\"")

for o in offences:
    print(o)
if offences:
    print(f"check-floors: {len(offences)} offence(s)", file=sys.stderr)
    sys.exit(1)
print("check-floors: every include follows the floors")
PY
