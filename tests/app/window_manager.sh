#!/usr/bin/env bash
# Starts the real program under a real window manager on an X server of its own, while another
# window is active (as a file manager is when it starts Tavrelin), and checks that the dialog
# comes up as a normal top-level window: on top, with the keyboard focus, in the window list,
# with a close box and neither minimise nor maximise.
# Usage: window_manager.sh PATH/TO/tavrelin mutter|openbox   (exit 77: a tool is missing)
set -euo pipefail
program=$(realpath "$1")
wm=$2
for tool in Xvfb xdotool xprop xmessage dbus-run-session "$wm"; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
# Runs on every exit and never stops half-way: everything started here is ended and waited for,
# the program first and the X server last.
cleanup() {
  set +e
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

fail() {
  echo "FAIL ($wm): $*" >&2
  tail -n 20 "$work/app.log" "$work/wm.log" "$work/xvfb.log" >&2 2>/dev/null
  exit 1
}

# Runs a command until it succeeds, for at most 60 seconds: window managers start slowly on a
# loaded machine, and nothing here depends on speed.
wait_for() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

server_ready() { xdotool getdisplaygeometry >/dev/null 2>&1; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
window_named() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n $(window_named "$1") ]]; }
# The windows a property of the root window names, as decimal ids (xdotool's form).
root_windows() {
  xprop -root "$1" 2>/dev/null | grep -o '0x[0-9a-f]*' | while read -r id; do
    printf '%d\n' "$id"
  done
}
# An atom-list property of a window, one atom a line.
atoms_of() { xprop -id "$1" "$2" 2>/dev/null | sed 's/^[^=]*= //' | tr -d ' ' | tr ',' '\n'; }

active_is() { [[ $(root_windows _NET_ACTIVE_WINDOW) == "$1" ]]; }
focus_is() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
listed() { root_windows _NET_CLIENT_LIST | grep -qx "$1"; }
on_top() { [[ $(root_windows _NET_CLIENT_LIST_STACKING | tail -n 1) == "$1" ]]; }
has_atom() { atoms_of "$1" "$2" | grep -qx "$3"; }
lacks_atom() { ! atoms_of "$1" "$2" | grep -qx "$3"; }
ended() { ! kill -0 "$1" 2>/dev/null; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
# The number is whole once its line ends (a part of it would name another server).
display_written() { [[ $(tail -c 1 "$work/display" 2>/dev/null | od -An -tx1) == *0a* ]]; }
wait_for display_written || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wait_for server_ready || fail "Xvfb on $DISPLAY accepts no client"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

case $wm in
  mutter) dbus-run-session -- mutter --x11 --replace --sm-disable >"$work/wm.log" 2>&1 & ;;
  openbox) openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
  *) fail "unknown window manager" ;;
esac
pids+=($!)
wait_for wm_ready || fail "the window manager did not start"

# Another program's window, active and just used, as the file manager is.
xmessage -name other -title other 'the file manager' >>"$work/app.log" 2>&1 &
pids+=($!)
wait_for has_window '^other$' || fail "the other window did not appear"
other=$(window_named '^other$')
xdotool windowactivate "$other" 2>/dev/null || true
wait_for active_is "$other" || fail "the other window is not active"
xdotool mousemove --window "$other" 5 5 click 1

touch "$work/a.txt"
"$program" "$work/a.txt" >>"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
title='^Advanced Tavrelin Sample$'
wait_for has_window "$title" || fail "the dialog did not appear"
dialog=$(window_named "$title")

wait_for listed "$dialog" || fail "the dialog is not in the window list"
wait_for active_is "$dialog" || fail "the dialog is not the active window"
wait_for focus_is "$dialog" || fail "the dialog does not have the keyboard focus"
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
