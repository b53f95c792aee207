#!/usr/bin/env python3
"""The include graph of src/: every folder includes only its own and lower ones.

  scripts/check_includes.py [src-dir]

Reads every #include "folder/..." of every file under src/ and fails when a
file includes a folder above its own in the layer order below, or when the
folders include each other in a circle (which the order alone would already
forbid, but a folder missing from the order must not hide one). A file's
folder is the first path part under src/; platform/common, platform/posix and
platform/win32 count as platform. Generated headers (no folder) and system
headers are not looked at. Exits 1 and lists each fault, else prints a summary.
"""
import pathlib
import re
import sys

# Lowest first. Keep in step with BW_SUBSYSTEMS in CMakeLists.txt and the
# layout section of README.md.
LAYERS = ["platform", "console", "transport", "tls", "http", "log", "upload", "offer", "server", "app", "check"]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".cpp", ".in", ".rc"}


def folder_of(relative: pathlib.PurePath) -> str | None:
    return relative.parts[0] if len(relative.parts) > 1 else None


def find_cycle(edges: dict[str, set[str]]) -> list[str] | None:
    """A circle of folders, as the list of folders on it, or None."""
    state: dict[str, int] = {}  # 1: on the current path, 2: done
    path: list[str] = []

    def visit(node: str) -> list[str] | None:
        state[node] = 1
        path.append(node)
        for target in sorted(edges.get(node, ())):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "src"
    rank = {name: index for index, name in enumerate(LAYERS)}
    faults: list[str] = []
    edges: dict[str, set[str]] = {}
    files = 0
    for path in sorted(src.rglob("*")):
        if not path.is_file() or path.suffix not in SOURCE_SUFFIXES:
            continue
        relative = path.relative_to(src)
        own = folder_of(relative)
        if own is None:
            continue
        files += 1
        if own not in rank:
            faults.append(f"{relative}: folder {own}/ is not in the layer order")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            included = pathlib.PurePosixPath(match.group(1))
            target = folder_of(included)
            if target is None or target == own:
                continue
            line = text.count("\n", 0, match.start()) + 1
            if target not in rank:
                faults.append(f"{relative}:{line}: includes {included}, whose folder is not in the layer order")
                continue
            edges.setdefault(own, set()).add(target)
            if rank[target] > rank[own]:
                faults.append(f"{relative}:{line}: {own}/ includes {included}, a folder above it")
    cycle = find_cycle(edges)
    if cycle:
        faults.append("folders include each other in a circle: " + " -> ".join(cycle))
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_includes: {len(faults)} fault(s); the order, lowest first: {' < '.join(LAYERS)}")
        return 1
    print(f"check_includes: {files} files, no include upward, no circle ({' < '.join(LAYERS)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
