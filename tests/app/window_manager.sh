#!/usr/bin/env bash
# Starts the real program under a real window manager on an X server of its own, while another
# window is active (as a file manager is when it starts Tavrelin), and checks that the dialog
# comes up as a normal top-level window: on top, with the keyboard focus, in the window list,
# with a close box and neither minimise nor maximise.
# Usage: window_manager.sh PATH/TO/tavrelin mutter|openbox   (exit 77: a tool is missing)
set -euo pipefail
program=$(realpath "$1")
wm=$2
for tool in Xvfb xdotool xprop xmessage dbus-daemon "$wm"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

here=$(cd "$(dirname "$0")" && pwd)
source "$here/x_session.sh"
# Window managers start slowly on a loaded machine, and nothing here depends on speed.
wait_seconds=60 wait_step=0.1 fail_tag=$wm
x_session_begin

# The windows a property of the root window names, as decimal ids (xdotool's form).
root_windows() {
  xprop -root "$1" 2>/dev/null | grep -o '0x[0-9a-f]*' | while read -r id; do
    printf '%d\n' "$id"
  done
}
# An atom-list property of a window, one atom a line.
atoms_of() { xprop -id "$1" "$2" 2>/dev/null | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n'; }

active_is() { [[ $(root_windows _NET_ACTIVE_WINDOW) == "$1" ]]; }
listed() { root_windows _NET_CLIENT_LIST | grep -qx "$1"; }
on_top() { [[ $(root_windows _NET_CLIENT_LIST_STACKING | tail -n 1) == "$1" ]]; }
has_atom() { atoms_of "$1" "$2" | grep -qx "$3"; }
lacks_atom() { ! atoms_of "$1" "$2" | grep -qx "$3"; }

x_start_xvfb
x_start_wm "$wm"

# Another program's window, active and just used, as the file manager is.
x_spawn app xmessage -name other -title other 'the file manager'
wait_for has_window '^other$' || fail "the other window did not appear"
other=$(window_named '^other$')
xdotool windowactivate "$other" 2>/dev/null || true
wait_for active_is "$other" || fail "the other window is not active"
xdotool mousemove --window "$other" 5 5 click 1

touch "$work/a.txt"
x_spawn app "$program" "$work/a.txt"
app_pid=$x_pid
title='^Advanced Tavrelin Sample$'
wait_for has_window "$title" || fail "the dialog did not appear"
dialog=$(window_named "$title")

wait_for listed "$dialog" || fail "the dialog is not in the window list"
wait_for active_is "$dialog" || fail "the dialog is not the active window"
wait_for focused "$dialog" || fail "the dialog does not have the keyboard focus"
wait_for on_top "$dialog" || fail "the dialog is not on top"
has_atom "$dialog" _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL ||
  fail "window type $(atoms_of "$dialog" _NET_WM_WINDOW_TYPE)"
lacks_atom "$dialog" _NET_WM_STATE _NET_WM_STATE_SKIP_TASKBAR || fail "left out of the task bar"
# The program asks for a title and a close box and for neither minimise nor maximise (Motif
# hints: flags, functions, decorations).
read -r flags functions decorations < <(xprop -id "$dialog" _MOTIF_WM_HINTS |
  sed 's/^[^=]*= //' | tr -d ',' | awk '{ print $1, $2, $3 }')
((flags & 3)) || fail "no Motif hints: $flags"
((functions & 0x20)) || fail "no close function: $functions"
((functions & 0x18)) && fail "minimise or maximise function asked for: $functions"
((decorations & 0x60)) && fail "minimise or maximise button asked for: $decorations"
wait_for has_atom "$dialog" _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_CLOSE || fail "no close box"
# mutter takes the functions as they are; openbox keeps minimising and maximising in its window
# menu whatever a program asks, and leaves only the buttons out.
if [[ $wm == mutter ]]; then
  for action in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT; do
    lacks_atom "$dialog" _NET_WM_ALLOWED_ACTIONS "$action" || fail "the window manager offers $action"
  done
fi

# The keys typed next reach the dialog: Alt+X ends it.
xdotool key alt+x
wait_for ended "$app_pid" || fail "Alt+X typed at once did not reach the dialog"
echo "ok ($wm)"
