#!/usr/bin/env python3
"""The include rules of the tree, checked on every file under version control.

1. A header of the project is named from the top of the tree ("platform/Files.h"), never by its
   bare name through some target's include folders, so that two headers of one name cannot be
   confused and every include says which module it reaches into.
2. An include never goes up a layer or across to a sibling: the engine does not know a front end,
   the cipher does not know files, one toolkit's dialog does not know the other's; and a front end
   sees of the engine only its public headers (batch/include/).

  check_includes.py ROOT             check (exit 1 with one line per fault)
  check_includes.py ROOT --rewrite   qualify the bare includes in place first
"""
import pathlib
import re
import subprocess
import sys

# What each module may include besides itself. Tests, benchmarks and fuzz targets may include
# anything; a module's own sub-folders (app/qt, platform/posix) belong to it.
ALLOWED = {
    "common": set(),
    "codepage": {"common"},
    "digest": {"common"},
    "random": {"common"},
    "cipher": {"common", "codepage", "digest", "random"},
    "platform": {"common"},
    "batch": {"common", "codepage", "digest", "random", "cipher", "platform"},
    "app": {"common", "codepage", "batch"},
    "app/qt": {"common", "batch", "app", "platform"},
    "app/win32": {"common", "batch", "app", "platform"},
    "cli": {"common", "batch", "platform"},
    "web": {"common", "batch", "app", "cipher", "codepage", "digest", "random", "platform"},
}
FREE = ("tests", "bench", "fuzz", "script")
# What a module shows the modules above it; the rest is its own.
PUBLIC = {"batch": "batch/include/"}
# A module's seams for its tests (FooTesting.h, FooTesting.cpp) reach below it on the tests' behalf.
TEST_SEAM_SUFFIX = "Testing"
SOURCES = ("*.h", "*.cpp", "*.inc")
INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"', re.M)
# Headers made by the build, found in the build folder.
GENERATED = {"Version.h", "TavrelinVersion.h"}
GENERATED_SUFFIXES = (".moc",)


def module_of(path: str) -> str:
    parts = path.split("/")
    if parts[0] == "app" and len(parts) > 2 and parts[1] in ("qt", "win32"):
        return "app/" + parts[1]
    return parts[0]


def tracked(root: pathlib.Path):
    out = subprocess.run(["git", "-C", str(root), "ls-files", "--", *SOURCES],
                         capture_output=True, text=True, check=True).stdout
    return [p for p in out.split("\n") if p]


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    rewrite = "--rewrite" in sys.argv[2:]
    files = tracked(root)
    headers = {}
    for f in files:
        headers.setdefault(pathlib.PurePosixPath(f).name, []).append(f)
    faults = []
    for f in files:
        path = root / f
        text = path.read_text(encoding="utf-8", errors="surrogateescape")
        here = str(pathlib.PurePosixPath(f).parent)

        def qualify(m):
            name = m.group(2)
            if ("/" in name and (root / name).exists() or name in GENERATED
                    or name.endswith(GENERATED_SUFFIXES)):
                return m.group(0)
            local = f"{here}/{name}" if here != "." else name
            if (root / local).exists():
                return f'{m.group(1)}"{local}"'
            found = headers.get(pathlib.PurePosixPath(name).name, [])
            if len(found) > 1 and f.startswith("tests/app/"):
                found = [c for c in found if c.startswith("app/qt/")]
            if len(found) == 1:
                return f'{m.group(1)}"{found[0]}"'
            return m.group(0)

        if rewrite:
            new = INCLUDE.sub(qualify, text)
            if new != text:
                path.write_text(new, encoding="utf-8", errors="surrogateescape")
                text = new
        mine = module_of(f)
        for lineno, line in enumerate(text.split("\n"), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(2)
            if name in GENERATED or name.endswith(GENERATED_SUFFIXES):
                continue
            if "/" not in name or not (root / name).is_file():
                faults.append(f"{f}:{lineno}: \"{name}\" is not named from the top of the tree")
                continue
            theirs = module_of(name)
            if mine in FREE or pathlib.PurePosixPath(f).stem.endswith(TEST_SEAM_SUFFIX) or theirs == mine:
                continue
            if theirs in ALLOWED.get(mine, set()) and name.startswith(PUBLIC.get(theirs, "")):
                continue
            faults.append(f"{f}:{lineno}: {mine} may not include {name} ({theirs})")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"includes: {len(files)} files, every include named from the top and within its layer")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
