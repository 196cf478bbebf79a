#!/usr/bin/env bash
# Starts the real program on an X server of its own and drives it from outside with xdotool:
# the no-file message, the dialog on given files, its minimum size, and Alt+X.
# Usage: end_to_end.sh PATH/TO/tavrelin        (exit 77: Xvfb or xdotool is missing)
set -euo pipefail
program=$(realpath "$1")
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a command until it succeeds, for at most 20 seconds.
wait_for() {
  local deadline=$((SECONDS + 20))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

window_named() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n $(window_named "$1") ]]; }
ended() { ! kill -0 "$1" 2>/dev/null; }
focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
size_is() { xdotool getwindowgeometry "$1" | grep -q "Geometry: $2\$"; }

# Gives the window the keyboard (there is no window manager) and types the keys.
press() {
  local window=$1
  shift
  xdotool windowfocus "$window"
  wait_for focused "$window" || fail "window $window did not get the keyboard focus"
  xdotool key "$@"
}

# Waits for the program to end and checks that it ended well.
expect_end() {
  wait_for ended "$app_pid" || fail "$1: the program is still running"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  ((status == 0)) || fail "$1: exit status $status"
}

# The display number comes back once the server accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

title='^Advanced Tavrelin Sample$'

# Without a file: the message, never the dialog; Return closes it and the program ends.
"$program" &
app_pid=$!
wait_for has_window '^Sorry\.\.\.$' || fail "no-file message not shown"
has_window "$title" && fail "the dialog was shown without a file"
press "$(window_named '^Sorry\.\.\.$')" Return
expect_end "no-file message"

# With files, named relative to the current directory; names that look like options of the
# toolkit are files like any other.
cd "$work"
touch "a b.txt" 'say "hi".txt' "$(printf 'gr\303\274\303\237e.txt')"
"$program" "a b.txt" 'say "hi".txt' "$(printf 'gr\303\274\303\237e.txt')" -display bogus:99 &
app_pid=$!
wait_for has_window "$title" || fail "dialog not shown"
window=$(window_named "$title")
(($(xdotool search --name "$title" | wc -l) == 1)) || fail "more than one dialog window"

# Made too small from outside, it grows back to its minimum outer size (no frame here).
xdotool windowsize "$window" 100 100
wait_for size_is "$window" 200x240 || fail "minimum size not kept: $(xdotool getwindowgeometry "$window")"

press "$window" alt+x
expect_end "Alt+X"

# The whole flow: type the passphrase (p moves the focus to its box), press Enter, find the
# containers; start again on those, decrypt, compare.
mkdir "$work/flow" && cd "$work/flow"
head -c 300000 /dev/urandom >data.bin
printf 'Tavrelin end to end\n' >"note $(printf '\303\244').txt"
cp data.bin data.orig && cp "note $(printf '\303\244').txt" note.orig
run_flow() {  # files..., then waits for the named outputs
  local -a outputs=("${@: -2}")
  "$program" "${@:1:$#-2}" &
  app_pid=$!
  wait_for has_window "$title" || fail "dialog not shown for ${*:1:$#-2}"
  local w
  w=$(window_named "$title")
  press "$w" p
  xdotool type --delay 5 'Secret pass'
  xdotool key Return
  wait_for test -s "${outputs[0]}" -a -s "${outputs[1]}" || fail "no outputs ${outputs[*]}"
  press "$w" alt+x
  expect_end "Alt+X after the batch"
}
run_flow data.bin "note $(printf '\303\244').txt" data.bin.cypher "note $(printf '\303\244').txt.cypher"
(($(stat -c %s data.bin.cypher) == 300036)) || fail "container size $(stat -c %s data.bin.cypher)"
rm data.bin "note $(printf '\303\244').txt"
run_flow data.bin.cypher "note $(printf '\303\244').txt.cypher" data.bin "note $(printf '\303\244').txt"
cmp data.bin data.orig || fail "data.bin differs after the round trip"
cmp "note $(printf '\303\244').txt" note.orig || fail "note differs after the round trip"
echo "end-to-end: all passed"
