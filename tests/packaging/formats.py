#!/usr/bin/env python3
"""Checks the installed files that have no validator of their own in Debian.

  formats.py nemo FILE     a Nemo action: its one group, its keys and their values, as Nemo reads them
  formats.py dep5 FILE     a copyright file in the machine-readable format (copyright-format 1.0)
  formats.py nemo-argv FILE PATH...
                           prints, one a line, the arguments Nemo starts the action with for PATHs

Exits 1 with a message on the first fault.
"""
import re
import shlex
import sys

NEMO_KEYS = {
    "Active", "Name", "Comment", "Exec", "Icon-Name", "Stock-Id", "Selection", "Extensions",
    "Mimetypes", "Separator", "Quote", "Dependencies", "Conditions", "EscapeSpaces",
    "DoubleEscapeQuotes", "Terminal", "UriScheme", "Files", "Locations",
}
NEMO_LOCALIZED = {"Name", "Comment"}
NEMO_LISTS = {"Extensions", "Mimetypes", "Dependencies", "Conditions", "Files", "Locations"}
DEP5_FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def nemo_entries(path):
    """The key file's entries; GKeyFile's grammar: comments, one [group], Key[locale]=Value."""
    groups = []
    entries = {}
    for number, line in enumerate(open(path, encoding="utf-8").read().splitlines(), 1):
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("["):
            if not line.endswith("]"):
                fail(f"{path}:{number}: broken group line")
            groups.append(line[1:-1])
            continue
        match = re.fullmatch(r"([A-Za-z0-9-]+)(\[[A-Za-z_@.]+\])?\s*=\s*(.*)", line)
        if not match:
            fail(f"{path}:{number}: not a key=value line: {line!r}")
        if not groups:
            fail(f"{path}:{number}: a key before the first group")
        key, locale, value = match.groups()
        if key not in NEMO_KEYS:
            fail(f"{path}:{number}: Nemo knows no key {key}")
        if locale and key not in NEMO_LOCALIZED:
            fail(f"{path}:{number}: {key} takes no locale")
        if (key + (locale or "")) in entries:
            fail(f"{path}:{number}: {key} given twice")
        entries[key + (locale or "")] = value
    if groups != ["Nemo Action"]:
        fail(f"{path}: groups {groups}, not the one group [Nemo Action]")
    return entries


def check_nemo(path):
    entries = nemo_entries(path)
    for key in ("Name", "Exec", "Selection"):
        if not entries.get(key):
            fail(f"{path}: Nemo ignores an action without {key}")
    if "Extensions" not in entries and "Mimetypes" not in entries:
        fail(f"{path}: Nemo ignores an action without Extensions or Mimetypes")
    selection = entries["Selection"].lower()
    if selection not in {"s", "m", "any", "none", "notnone"} and not selection.isdigit():
        fail(f"{path}: Selection={entries['Selection']} is not a selection Nemo knows")
    if entries.get("Quote", "single") not in {"single", "double", "backtick"}:
        fail(f"{path}: Quote={entries['Quote']}")
    for key in NEMO_LISTS & entries.keys():
        if not entries[key].endswith(";"):
            fail(f"{path}: the list {key} must end with a semicolon")
    if entries.get("Active", "true") not in {"true", "false"}:
        fail(f"{path}: Active={entries['Active']}")


def nemo_argv(path, files):
    """Nemo puts the quoted paths in place of %F, joined by blanks, then splits the line as a
    shell would (GLib's g_shell_parse_argv) and starts the program without a shell."""
    entries = nemo_entries(path)
    quote = {"single": "'", "double": '"', "backtick": "`"}.get(entries.get("Quote"), "")
    listed = " ".join(quote + f + quote for f in files)
    return shlex.split(entries["Exec"].replace("%F", listed, 1))


def check_dep5(path):
    text = open(path, encoding="utf-8").read()
    paragraphs = []
    for block in re.split(r"\n[ \t]*\n", text.strip("\n")):
        fields = {}
        last = None
        for line in block.split("\n"):
            if line[:1] in (" ", "\t"):
                if last is None:
                    fail(f"{path}: a continuation line before any field: {line!r}")
                fields[last] += "\n" + line
                continue
            match = re.fullmatch(r"([!-9;-~][!-9;-~]*):(.*)", line)
            if not match:
                fail(f"{path}: not a field: {line!r}")
            last = match.group(1)
            if last in fields:
                fail(f"{path}: {last} twice in one paragraph")
            fields[last] = match.group(2).strip()
        paragraphs.append(fields)
    header, rest = paragraphs[0], paragraphs[1:]
    if header.get("Format") != DEP5_FORMAT:
        fail(f"{path}: the header's Format is {header.get('Format')!r}, not {DEP5_FORMAT}")
    files = [p for p in rest if "Files" in p]
    if not files or not any(p["Files"].split() == ["*"] for p in files):
        fail(f"{path}: no Files: * paragraph")
    texts = {p["License"].split("\n")[0].strip(): p["License"] for p in rest if "Files" not in p}
    for p in rest:
        if "License" not in p:
            fail(f"{path}: a paragraph without License: {p}")
    for p in files:
        if not p.get("Copyright"):
            fail(f"{path}: Files: {p['Files']} has no Copyright")
        name, _, own_text = p["License"].partition("\n")
        if not own_text.strip() and "\n" not in texts.get(name.strip(), ""):
            fail(f"{path}: no text for the licence {name.strip()}")


def main(argv):
    if len(argv) >= 3 and argv[1] == "nemo":
        check_nemo(argv[2])
    elif len(argv) >= 3 and argv[1] == "nemo-argv":
        print("\n".join(nemo_argv(argv[2], argv[3:])))
    elif len(argv) == 3 and argv[1] == "dep5":
        check_dep5(argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
