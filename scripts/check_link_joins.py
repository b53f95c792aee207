#!/usr/bin/env python3
"""No folder of src/ is joined at link time to a folder above it.

  scripts/check_link_joins.py [build-dir]      (default: build)

Reads the object files of the program's targets (bw_platform, bw_core, the
program, and on Windows the self-check) with nm (x86_64-w64-mingw32-nm for a
Windows build, or $NM):
every function or object of namespace bw that a folder's objects use must be
defined in that folder or in a lower one (the layer order of
scripts/check_includes.py). A use that only a higher folder defines is a
declaration made in one folder and kept by another, which the include check
cannot see; a use that no folder defines is one left to a weak stand-in or to
whatever links last. Inline functions and templates, which each object using
them defines for itself, count as defined where they are used. Exits 1 and
lists each such use, else prints a summary.
"""
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_includes import LAYERS  # noqa: E402

TARGETS = ("bw_platform", "bw_core", "brindleway", "brindleway-check")


def folder_of(object_file: pathlib.Path, library_dir: pathlib.Path) -> str | None:
    parts = object_file.relative_to(library_dir).parts
    # <library>.dir/src/<folder>/...; the empty.cpp placeholder has no folder.
    if len(parts) < 3 or parts[0] != "src":
        return None
    return parts[1]


def symbols(nm: str, object_file: pathlib.Path) -> tuple[set[str], set[str]]:
    """The bw:: names the object defines and the ones it uses from elsewhere."""
    listing = subprocess.run([nm, "-C", str(object_file)], check=True, capture_output=True, text=True).stdout
    defined: set[str] = set()
    used: set[str] = set()
    for line in listing.splitlines():
        fields = line.split(None, 2) if not line.startswith(" ") else ["", *line.split(None, 1)]
        if len(fields) < 3:
            continue
        kind, name = fields[1], fields[2]
        if not name.startswith("bw::"):
            continue
        if kind == "U":
            used.add(name)
        elif kind not in ("N", "n"):
            defined.add(name)
    return defined, used


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    rank = {name: index for index, name in enumerate(LAYERS)}
    definers: dict[str, set[str]] = {}
    uses: list[tuple[str, pathlib.Path, set[str]]] = []
    objects = 0
    windows = any((build / "CMakeFiles" / "bw_core.dir").rglob("*.obj"))
    nm = os.environ.get("NM", "x86_64-w64-mingw32-nm" if windows else "nm")
    for target in TARGETS:
        library_dir = build / "CMakeFiles" / f"{target}.dir"
        for object_file in sorted(library_dir.rglob("*.o")) + sorted(library_dir.rglob("*.obj")):
            folder = folder_of(object_file, library_dir)
            if folder is None:
                continue
            objects += 1
            defined, used = symbols(nm, object_file)
            for name in defined:
                definers.setdefault(name, set()).add(folder)
            uses.append((folder, object_file.relative_to(library_dir), used))
    if objects == 0:
        print(f"check_link_joins: no object files under {build}/CMakeFiles: build first", file=sys.stderr)
        return 1
    faults: list[str] = []
    for folder, object_file, used in uses:
        for name in sorted(used):
            where = definers.get(name, set())
            if not where:
                faults.append(f"{object_file}: uses {name}, which no folder defines")
            elif all(rank.get(other, len(rank)) > rank.get(folder, -1) for other in where):
                faults.append(f"{object_file}: uses {name}, defined only above it in {', '.join(sorted(where))}/")
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_link_joins: {len(faults)} use(s) across folders joined at link time")
        return 1
    print(f"check_link_joins: {objects} objects, every use defined in its own folder or a lower one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
