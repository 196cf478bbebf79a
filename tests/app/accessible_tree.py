"""Reads the running dialog's accessible tree over AT-SPI, as a screen reader does, and checks
that the top-level is announced as a dialog with its caption and that every control has its name
and role. Waits up to 60 seconds for the program to appear on the bus.
Usage: accessible_tree.py PROGRAM-NAME"""
import sys
import time

import pyatspi

EXPECTED = [  # (role, name), in tab order after the form itself
    (pyatspi.ROLE_LIST, "Dateien"),
    (pyatspi.ROLE_LABEL, "Passphrase"),
    (pyatspi.ROLE_PASSWORD_TEXT, "Passphrase"),
    (pyatspi.ROLE_PUSH_BUTTON, "Action"),
    (pyatspi.ROLE_PUSH_BUTTON, "Exit"),
]


def find_form(program):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == program and app.childCount > 0:
            return app[0]
    return None


def main():
    program = sys.argv[1]
    deadline = time.monotonic() + 60
    form = None
    while form is None:
        form = find_form(program)
        if form is None:
            if time.monotonic() > deadline:
                sys.exit(f"FAIL: {program} is not on the accessibility bus")
            time.sleep(0.2)
    problems = []
    if form.getRole() != pyatspi.ROLE_DIALOG:
        problems.append(f"the form's role is {form.getRoleName()}, not dialog")
    if form.name != "Advanced Tavrelin Sample":
        problems.append(f"the form's name is {form.name!r}")
    if not form.description:
        problems.append("the form has no description")
    found = [(child.getRole(), child.name) for child in form]
    for role, name in EXPECTED:
        if (role, name) not in found:
            problems.append(f"no control of role {role} named {name!r}: {found}")
    for child in form:
        if not child.name:
            problems.append(f"a {child.getRoleName()} without a name")
    if problems:
        sys.exit("FAIL: " + "; ".join(problems))
    print("ok: dialog with", len(found), "named controls")


main()
